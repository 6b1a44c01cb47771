/*
 * Writes small logs with known records, replays them through CindralDspLog and checks which lines
 * come out, how they are flagged, and what reaches the message and caption sinks. Opening a log
 * already reads up to its first line, so new lines can be asked for at once. Each DoNextFwdCycle
 * then reads on, and GetNumNewImageLines says how many stored lines GetPriorImageLine can fetch,
 * age 0 being the newest. Further tests cover start times and elevation files derived from log
 * names, and the answers of the base class CDataSource.
 */
#include "logdata/cindral_dsp_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/log_fixtures.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

using test::MakeLine;
using test::PassLine;
using test::ReplayPass;
using test::TempDir;

class RecordingCaptionSink final : public CaptionSink {
 public:
  // Copies the text, since a string_view may not outlive the call.
  void SetCaption(std::string_view text) override { captions.emplace_back(text); }
  std::vector<std::string> captions;
};

class ReplayTest : public ::testing::Test {
 protected:
  // The name is fixed, so a second Write in one test replaces the first log, and the matching
  // elevation file is 030722_2104_Test.bil.
  std::string Write(std::vector<LogRec> records, int version = 1) {
    return test::WriteLog(dir_ / "030722_2104_Test_1.plf", records, version);
  }
  CindralDspLog& Open(const std::string& path) {
    log_.OnFileOpen(path);
    return log_;
  }
  static LogRec Skip(std::uint32_t index, std::int32_t scan_timing) {
    LogRec rec = MakeLine(index);
    rec.SkipMarker = 1;
    rec.ScanTiming = scan_timing;
    return rec;
  }

  TempDir dir_;
  RecordingMessageSink messages_;
  RecordingCaptionSink caption_;
  // Declared last so that both sinks, which it goes on reporting to, are built before it and
  // destroyed after it.
  CindralDspLog log_{messages_, caption_};
};

TEST_F(ReplayTest, HandsOutLinesOldestFirstAndFlagsGaps) {
  // After 2 the reader expects 3, so 5 is flagged; 6 follows 5 and is not.
  const std::string path = Write({MakeLine(1), MakeLine(2), MakeLine(5), MakeLine(6)});
  CindralDspLog& log = Open(path);
  ASSERT_TRUE(log.IsOpen);
  EXPECT_EQ(log.GetLogPath(), path);
  EXPECT_EQ(caption_.captions, std::vector<std::string>{path});
  EXPECT_EQ(log.GetFireThreshold(), 700);
  EXPECT_EQ(log.FileVersion(), 1);
  // The first line is compared with an empty slot, so it always carries "Missing data".
  const std::vector<PassLine> expected = {{1, true}, {2, false}, {5, true}, {6, false}};
  EXPECT_EQ(ReplayPass(log), expected);
  EXPECT_TRUE(log.DoNextFwdCycle(0));  // stays at the end
  EXPECT_EQ(log.GetNumNewImageLines(), 0);
  EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(ReplayTest, OverrideStepDecidesTheExpectedIndex) {
  LogRec first = MakeLine(10);
  first.VhOverrideOn = 1;
  first.VhOverride = 3;
  LogRec second = MakeLine(13);
  second.VhInterval = 2;
  // Each line sets the step to the next one: the override gives 10 + 3 = 13 and the interval gives
  // 13 + 2 = 15, both as found, but 15 steps by 1, so 17 arrives where 16 was due.
  const std::vector<PassLine> expected = {{10, true}, {13, false}, {15, false}, {17, true}};
  EXPECT_EQ(ReplayPass(Open(Write({first, second, MakeLine(15), MakeLine(17)}))), expected);
}

TEST_F(ReplayTest, LinesOfEveryVersionReplayAlike) {
  for (int version = 1; version <= 3; ++version) {
    SCOPED_TRACE(version);
    CindralDspLog log(messages_, caption_);
    log.OnFileOpen(test::WriteLog(dir_ / ("v" + std::to_string(version) + ".plf"),
                                  std::vector{MakeLine(1), MakeLine(2)}, version));
    EXPECT_EQ(log.FileVersion(), version);
    EXPECT_EQ(ReplayPass(log), (std::vector<PassLine>{{1, true}, {2, false}}));
  }
}

TEST_F(ReplayTest, RepeatedLineIsDroppedAndItsAdvanceReportsNoNewLines) {
  CindralDspLog& log = Open(Write({MakeLine(1), MakeLine(2), MakeLine(2), MakeLine(3)}));
  EXPECT_EQ(log.GetNumNewImageLines(), 1);
  EXPECT_FALSE(log.DoNextFwdCycle(0));
  EXPECT_EQ(log.GetNumNewImageLines(), 1);
  EXPECT_FALSE(log.DoNextFwdCycle(0));  // read only the repeat: not the end, yet nothing new
  EXPECT_EQ(log.GetNumNewImageLines(), 0);
  EXPECT_FALSE(log.DoNextFwdCycle(0));
  EXPECT_EQ(log.GetNumNewImageLines(), 1);
  LogRec line{};
  log.GetPriorImageLine(0, line);
  EXPECT_EQ(line.LineIndex, 3u);
  EXPECT_EQ(line.StatusFlags & kStatusMissingData, 0);
  EXPECT_TRUE(log.DoNextFwdCycle(0));
}

TEST_F(ReplayTest, SkipMarkedRecordsAreStoredOnlyWhenLongTimed) {
  // Of the three markers only the one timed 6000 is kept; 5000 is still too short.
  CindralDspLog& log =
      Open(Write({MakeLine(1), Skip(2, 5000), Skip(3, 6000), Skip(4, 4000), MakeLine(5)}));
  EXPECT_EQ(log.GetNumNewImageLines(), 1);
  EXPECT_FALSE(log.DoNextFwdCycle(0));  // the whole run of markers in one advance
  ASSERT_EQ(log.GetNumNewImageLines(), 2);
  LogRec line{};
  log.GetPriorImageLine(1, line);
  EXPECT_EQ(line.LineIndex, 3u);
  EXPECT_EQ(line.ScanTiming, 6000);
  EXPECT_NE(line.StatusFlags & kStatusMissingData, 0);  // 2 was expected
  log.GetPriorImageLine(0, line);
  EXPECT_EQ(line.LineIndex, 5u);
  EXPECT_EQ(line.StatusFlags & kStatusMissingData, kStatusMissingData);  // 4 was expected
  EXPECT_TRUE(log.DoNextFwdCycle(0));
}

TEST_F(ReplayTest, LogEndingInMarkersStillStoresTheLongTimedOnes) {
  CindralDspLog& log = Open(Write({MakeLine(1), Skip(2, 6000)}));
  // This advance reports the end and still delivers a line, so a caller must fetch the new lines
  // before it stops on a true return.
  EXPECT_TRUE(log.DoNextFwdCycle(0));
  EXPECT_EQ(log.GetNumNewImageLines(), 1);
}

TEST_F(ReplayTest, FirstLineWithIndexZeroIsLost) {
  const std::vector<PassLine> expected = {{1, true}, {2, false}};
  EXPECT_EQ(ReplayPass(Open(Write({MakeLine(0), MakeLine(1), MakeLine(2)}))), expected);
}

TEST_F(ReplayTest, RewindKeepsTheHistory) {
  CindralDspLog& log = Open(Write({MakeLine(1), MakeLine(2), MakeLine(3)}));
  ReplayPass(log);
  EXPECT_EQ(log.History().head(), 3);
  ASSERT_TRUE(log.Rewind());
  EXPECT_EQ(log.History().head(), 4);  // line 1 stored again after line 3, flagged
  EXPECT_EQ(log.GetNumNewImageLines(), 1);
  LogRec line{};
  log.GetPriorImageLine(1, line);  // the last line of the first pass is still there
  EXPECT_EQ(line.LineIndex, 3u);
  const std::vector<PassLine> expected = {{1, true}, {2, false}, {3, false}};
  EXPECT_EQ(ReplayPass(log), expected);
}

TEST_F(ReplayTest, SingleLineLogYieldsNothingOnTheSecondPass) {
  CindralDspLog& log = Open(Write({MakeLine(7)}));
  EXPECT_EQ(ReplayPass(log).size(), 1u);
  log.Rewind();
  EXPECT_TRUE(ReplayPass(log).empty());
}

TEST_F(ReplayTest, UnsupportedSizeShowsTheMessageAndYieldsNoLines) {
  // One byte more than a version 2 record, and a multiple of none of the three record sizes.
  CindralDspLog& log = Open(dir_.WriteSizedFile("x.plf", 8553));
  // IsOpen stays true here; only the version of 0 tells a caller that the size could not be read.
  EXPECT_TRUE(log.IsOpen);
  EXPECT_EQ(log.FileVersion(), 0);
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].find("This file has a record size that Cindral no longer "
                                       "supports.\n" +
                                       (dir_ / "x.plf")),
            0u)
      << messages_.messages[0];
  EXPECT_EQ(log.GetNumNewImageLines(), 0);
  EXPECT_TRUE(log.DoNextFwdCycle(0));
  EXPECT_EQ(messages_.messages.size(), 1u);
}

TEST_F(ReplayTest, EmptyLogOpensAndYieldsNoLines) {
  CindralDspLog& log = Open(dir_.WriteFile("e.plf", ""));
  EXPECT_TRUE(log.IsOpen);
  EXPECT_EQ(log.FileVersion(), 1);
  EXPECT_TRUE(ReplayPass(log).empty());
  EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(ReplayTest, MissingLogReportsAndStaysClosed) {
  const std::string path = dir_ / "nothing.plf";
  CindralDspLog& log = Open(path);
  EXPECT_FALSE(log.IsOpen);
  EXPECT_EQ(messages_.messages, std::vector<std::string>{"Error opening selected log file."});
  // The caption is set even when opening fails, while GetLogPath stays empty.
  EXPECT_EQ(caption_.captions, std::vector<std::string>{path});
  EXPECT_EQ(log.GetLogPath(), "");
  // Reporting the end at once lets a replay loop stop on a closed log.
  EXPECT_TRUE(log.DoNextFwdCycle(0));
  EXPECT_FALSE(log.Rewind());
  EXPECT_EQ(log.GetNumNewImageLines(), 0);
}

TEST_F(ReplayTest, NavigationAnswersComeFromTheLastRecordRead) {
  LogRec a = MakeLine(1);
  a.Track = 4500;
  a.Level = 9000;  // outside -8192..8191
  // A value of 2 still counts as on, so the flag is not simply compared with 1.
  a.VhOverrideOn = 2;
  a.VhOverride = 1;
  a.VhInterval = 4;
  a.Word12 = 12;
  a.Word16 = 16;
  CindralDspLog& log = Open(Write({a, MakeLine(5)}));
  EXPECT_FLOAT_EQ(log.GetAltitude(), 3000.0f);
  EXPECT_FLOAT_EQ(log.GetHeading(), 90.0f);
  EXPECT_FLOAT_EQ(log.GetTrack(), 45.0f);
  EXPECT_EQ(log.GetLineIndex(), 1);
  EXPECT_EQ(log.GetLevel(), 0);
  int interval = 0, step = 0;
  bool on = false;
  log.GetVOverH(interval, on, step);
  EXPECT_EQ(interval, 4);
  EXPECT_TRUE(on);
  EXPECT_EQ(step, 1);
  int w12 = 0, w16 = 0;
  log.GetWord12Pair(w12, w16);
  EXPECT_EQ(w12 + w16, 28);
  double lat = 0, lon = 0;
  log.GetPosition(lat, lon);
  EXPECT_DOUBLE_EQ(lat, 39.0);
  EXPECT_DOUBLE_EQ(lon, -120.0);
  float flat = 0, flon = 0;
  log.GetPosition(flat, flon);
  EXPECT_FLOAT_EQ(flat, 39.0f);
  EXPECT_FLOAT_EQ(flon, -120.0f);
  float line_rate = 0, pixel_rate = 0;
  EXPECT_EQ(log.GetScanRates(line_rate, pixel_rate), 4000);
  // With a timing of 4000 this comes to 1.008 / 4000 * 20000000 = 5040.
  EXPECT_FLOAT_EQ(line_rate, 1.008f / 4000 * 20000000);
  EXPECT_EQ(log.SetFireThreshold(99), 99);
  EXPECT_EQ(log.GetFireThreshold(), 99);
  EXPECT_FALSE(log.IsEarlyLog());
  log.DoNextFwdCycle(0);
  // The advance moves the answers to the second record, whose level of 100 is in range and so is
  // returned unchanged.
  EXPECT_FLOAT_EQ(log.GetTrack(), 91.0f);
  EXPECT_EQ(log.GetLevel(), 100);
  EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(ReplayTest, LineCountWithTheFineStep) {
  std::vector<LogRec> lines;
  for (std::uint32_t i = 10; i <= 14; ++i) {
    LogRec rec = MakeLine(i);
    rec.VhInterval = 2;
    rec.VhOverride = 1;
    rec.VhOverrideOn = 1;
    lines.push_back(rec);
  }
  CindralDspLog& log = Open(Write(lines));
  ReplayPass(log);
  // The five lines sit 1 apart but are counted at the interval of 2, giving 3 rather than 5.
  EXPECT_EQ(log.GetNumNewLinesUsingVh(0, 5), 3);   // 10, 12, 14
  EXPECT_EQ(log.GetNumNewLinesUsingVh(11, 5), 2);  // 11 and 13 are not stored at 11+
  // Without the override in force the count falls back to the new-line count.
  EXPECT_EQ(log.History().CountUsingVh(0, 6), -1);  // the slot before line 10 is empty
  // Looking back 6 slots reaches the empty one, so the raw count of -1 is replaced by the new-line
  // count.
  EXPECT_EQ(log.GetNumNewLinesUsingVh(0, 6), log.GetNumNewImageLines());
  // Any count stays inside the ring.
  EXPECT_GE(log.GetNumNewLinesUsingVh(0, 0), -1);
  EXPECT_GE(log.GetNumNewLinesUsingVh(0, 100000), -1);
  LogRec line{};
  // Ages outside the ring only have to return; the contents of line are not checked.
  log.GetPriorImageLine(-5, line);
  log.GetPriorImageLine(1 << 30, line);
}

TEST(LogNames, StartTimeFromTheName) {
  const struct {
    const char* path;
    int year, month, day, hour, minute;
  } cases[] = {
      {"/logs/030722_2104_VadavirEzovo_1.plf", 2003, 7, 22, 21, 4},
      {"031231_2359_x_1.plf", 2003, 12, 31, 23, 59},
      {"/a/0312xx_07_y.plf", 2003, 12, 0, 7, 0},  // missing fields count as 0
  };
  // Read on the clocks of Los Angeles, whatever the machine's zone: 7 hours behind UTC in
  // summer, 8 in winter.
  std::string error;
  const std::optional<TimeZone> zone = TimeZone::Named("America/Los_Angeles", error);
  ASSERT_TRUE(zone) << error;
  for (const auto& c : cases) {
    // timegm reads the fields as UTC, so adding the zone's offset gives the expected instant:
    // 21:04 on 22 July becomes 04:04 UTC on the 23rd. Day 0 of December is normalised to 30
    // November, which is also on winter time.
    std::tm when{};
    when.tm_year = c.year - 1900;
    when.tm_mon = c.month - 1;
    when.tm_mday = c.day;
    when.tm_hour = c.hour;
    when.tm_min = c.minute;
    const std::time_t utc = timegm(&when);
    EXPECT_EQ(LogStartTimeFromName(c.path, *zone), utc + (c.month == 7 ? 7 : 8) * 3600) << c.path;
  }
}

TEST(LogNames, ElevationFileBesideTheLog) {
  // The last underscore and what follows it give way to .bil. A file name with no underscore
  // leaves nothing before the extension, and an underscore in the directory does not count.
  EXPECT_EQ(ElevationPathForLog("/logs/030722_2104_VadavirEzovo_1.plf"),
            "/logs/030722_2104_VadavirEzovo.bil");
  EXPECT_EQ(ElevationPathForLog("plain.plf"), ".bil");
  EXPECT_EQ(ElevationPathForLog("/my_logs/plain.plf"), "/my_logs/.bil");
}

TEST_F(ReplayTest, ElevationFileMustBeAtLeastAsNewAsTheLog) {
  const std::string log_path = Write({MakeLine(1)});
  const std::string bil = dir_.WriteFile("030722_2104_Test.bil", "x");
  CindralDspLog& log = Open(log_path);
  // Times are set explicitly so the result does not hang on how quickly the two files were
  // written. Equal times count as current.
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(log_path, now);
  std::filesystem::last_write_time(bil, now - std::chrono::hours(1));
  EXPECT_FALSE(log.HasCurrentBil());
  std::filesystem::last_write_time(bil, now);
  EXPECT_TRUE(log.HasCurrentBil());
  std::filesystem::remove(bil);
  // The answer follows the disk on each call, without the log being reopened.
  EXPECT_FALSE(log.HasCurrentBil());
}

TEST(DataSourceDefaults, UnprovidedOperationsReportAProgrammingError) {
  RecordingMessageSink messages;
  CDataSource source(messages);
  float f1 = 0, f2 = 0;
  double d1 = 0, d2 = 0, d3 = 0, d4 = 0;
  int i1 = 0, i2 = 0;
  bool b = false;
  LogRec line{};
  EXPECT_FALSE(source.DoNextFwdCycle(0));
  EXPECT_EQ(source.GetNumNewImageLines(), -1);
  EXPECT_EQ(source.GetRoll(), 0.0f);
  source.GetPosition(f1, f2);
  source.GetPosition(d1, d2);
  source.GetVOverH(i1, b, i2);
  EXPECT_FALSE(source.GetBoundingAreaOfLog(d1, d2, d3, d4));
  source.GetPriorImageLine(0, line);
  source.OnFileOpen("x");
  EXPECT_FALSE(source.IsOpen);
  // Compared as a whole list, so the messages must match the calls above in order and number.
  const std::vector<std::string> expected = {
      "PROGRAMMING ERROR: CDataSource::DoNextFwdCycle should never execute.",
      "PROGRAMMING ERROR: CDataSource::GetNumNewImageLines should never execute.",
      "PROGRAMMING ERROR: CDataSource::GetRoll should never execute.",
      "PROGRAMMING ERROR: CDataSource::GetPosition (float) should never execute.",
      "PROGRAMMING ERROR: CDataSource::GetPosition (double) should never execute.",
      "PROGRAMMING ERROR: CDataSource::GetVOverH (interval, flag, override) should never execute.",
      "PROGRAMMING ERROR: CDataSource::GetBoundingAreaOfLog should never execute.",
      "PROGRAMMING ERROR: CDataSource::GetPriorImageLine should never execute.",
      "PROGRAMMING ERROR: CDataSource::OnFileOpen(CString) should never execute.",
  };
  EXPECT_EQ(messages.messages, expected);
  // The silent defaults.
  messages.messages.clear();
  EXPECT_FALSE(source.Rewind());
  EXPECT_FALSE(source.IsEarlyLog());
  EXPECT_FALSE(source.HasCurrentBil());
  EXPECT_EQ(source.GetLogPath(), "");
  // The base class answers 0 whatever is passed, whereas CindralDspLog returns the value just set.
  EXPECT_EQ(source.SetFireThreshold(5), 0);
  EXPECT_EQ(source.GetScanRates(f1, f2), 0);
  EXPECT_TRUE(messages.messages.empty());
}

TEST(DataSourceDefaults, ReplaySourceAnswersTheBoundingAreaSilently) {
  RecordingMessageSink messages;
  NullCaptionSink caption;
  CindralDspLog log(messages, caption);
  // Starting from 1 shows that the call writes zeros rather than leaving its arguments alone.
  double w = 1, s = 1, e = 1, n = 1;
  EXPECT_FALSE(log.GetBoundingAreaOfLog(w, s, e, n));
  EXPECT_EQ(w + s + e + n, 0.0);
  EXPECT_TRUE(messages.messages.empty());
}

}  // namespace
}  // namespace cg
