/*
 * Checks the totals that SummarizeLog collects over a whole log and the text that LogSummaryText
 * makes of them. The first test writes a small log whose repeated, skipped and position-less lines
 * each affect a different count. The second goes through a missing, an unsupported and an empty
 * log, which must still give a usable summary.
 */
#include "logdata/log_summary.h"

#include <gtest/gtest.h>

#include "support/log_fixtures.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

using test::MakeLine;
using test::TempDir;

TEST(LogSummary, CountsRangesAndMeanTrackOfTheHandedOutLines) {
  TempDir dir;
  std::vector<LogRec> lines = {MakeLine(1), MakeLine(2), MakeLine(2), MakeLine(4), MakeLine(5)};
  lines[0].Track = 35900;  // 359 and 1 degrees average to north, not south
  lines[1].Track = 100;
  lines[1].Latitude += 3600;  // 0.001 degree north
  lines[3].Altitude = 310000;
  lines[3].Track = 0;
  lines[4].StatusFlags = kStatusNoNavData;
  // If this line entered the position ranges despite its flag, the minimum latitude would be 0
  // instead of 39.
  lines[4].Latitude = 0;
  const std::string path = test::WriteLog(dir / "031231_2359_x_1.plf", lines, 3);
  RecordingMessageSink messages;
  const LogSummary s = SummarizeLog(path, messages);
  EXPECT_TRUE(s.Readable());
  EXPECT_EQ(s.file_version, 3);
  EXPECT_EQ(s.records, 5u);
  EXPECT_EQ(s.image_lines, 4u);
  EXPECT_EQ(s.first_line_index, 1u);
  EXPECT_EQ(s.last_line_index, 5u);
  EXPECT_EQ(s.missing_data_lines, 2u);  // the first line and 4
  EXPECT_EQ(s.no_nav_lines, 1u);
  EXPECT_EQ(s.nav_lines, 3u);
  EXPECT_DOUBLE_EQ(s.min_latitude, 39.0);
  // The maximum comes from lines[1], so the first record of the repeated index must be the one
  // that counts.
  EXPECT_NEAR(s.max_latitude, 39.001, 1e-12);
  EXPECT_NEAR(s.min_altitude, 3000.0, 1e-3);
  EXPECT_NEAR(s.max_altitude, 3100.0, 1e-3);
  // The plain average of 359, 1 and 0 would be 120. The true mean may come out just below 360, so
  // the upper half is folded to negative values before comparing with 0.
  EXPECT_NEAR(s.mean_track < 180 ? s.mean_track : s.mean_track - 360, 0.0, 1e-3);

  const std::string text = LogSummaryText(s);
  EXPECT_NE(text.find("  version: 3 (8544-byte records)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  image lines: 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  line index: 1 .. 5\n"), std::string::npos) << text;
  // The start time comes from the file name, 031231_2359.
  EXPECT_NE(text.find("  start time: 2003-12-31 23:59:00 "), std::string::npos) << text;
  EXPECT_NE(text.find("  latitude: 39.000000 .. 39.001000 deg\n"), std::string::npos) << text;
  EXPECT_TRUE(messages.messages.empty());
}

TEST(LogSummary, UnreadableLogs) {
  TempDir dir;
  RecordingMessageSink messages;
  const LogSummary missing = SummarizeLog(dir / "none.plf", messages);
  EXPECT_FALSE(missing.Readable());
  EXPECT_EQ(LogSummaryText(missing), "  not opened\n");

  const LogSummary odd = SummarizeLog(dir.WriteSizedFile("odd.plf", 8553), messages);
  EXPECT_FALSE(odd.Readable());
  EXPECT_NE(LogSummaryText(odd).find("unsupported record size (8553 bytes"), std::string::npos);

  const LogSummary empty = SummarizeLog(dir.WriteFile("empty.plf", ""), messages);
  // Size 0 fits version 1, so an empty log is readable and simply has no lines.
  EXPECT_TRUE(empty.Readable());
  const std::string empty_text = LogSummaryText(empty);
  EXPECT_NE(empty_text.find("position: no navigation data"), std::string::npos) << empty_text;
  EXPECT_NE(empty_text.find("(the name does not start with YYMMDD_HHMM)"), std::string::npos);
  EXPECT_EQ(messages.messages.size(), 2u);
}

}  // namespace
}  // namespace cg
