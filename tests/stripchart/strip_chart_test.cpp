/*
 * Drives a whole strip chart with made-up log records and checks the finished TIFF byte by byte.
 * ChartRun sets the paths, builds the chart and marks the first line; Feed then passes lines in
 * rising order, and its Finish ends the run, destroys the chart and reads the file back. Small
 * helpers find the row count and rows in those bytes. The picture is stored with the newest line
 * on top, so data rows are counted from the bottom of the file. The label phase lives in a state
 * object outside the chart, which lets it pass from one chart to the next.
 */
#include "stripchart/strip_chart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "geo/projection.h"
#include "imageio/bmp.h"
#include "logdata/base_doc.h"
#include "logdata/data_source.h"
#include "stripchart/strip_line.h"
#include "support/le_bytes.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

// Replaces just the speed and the start time. The speed is a public field, so a test can set it
// apart from the speed in the records.
class FakeSource final : public CDataSource {
 public:
  explicit FakeSource(MessageSink& messages) : CDataSource(messages) {}
  float GetSpeed() override { return speed; }
  std::time_t GetLogStartTime() override { return 1058907840; }
  float speed = 60.0f;
};

// Only the index and, if asked, the speed differ between records. The position stays fixed, so
// movement of the grid in these tests comes from the number of lines, not from the coordinates.
LogRec Line(std::uint32_t index, std::uint16_t speed_hundredths = 6000) {
  LogRec rec{};
  rec.LineIndex = index;
  rec.Gain = 1.0f;
  rec.Latitude = static_cast<std::int32_t>(34.2 * 3600000);
  rec.Longitude = static_cast<std::int32_t>(-118.6 * 3600000);
  rec.Altitude = 300000;  // 3000 m
  rec.Speed = static_cast<std::int16_t>(speed_hundredths);
  rec.Track = 0;
  rec.ImageLine.fill(60);
  return rec;
}

std::string ProgramDir() { return std::string(CG_SOURCE_DIR) + "/resources"; }

struct ChartRun {
  test::TempDir dir;
  RecordingMessageSink messages;
  FakeSource source{messages};
  CCindralBaseDoc doc;
  StripChartProcessState state;
  // Declared last so that it is destroyed first: its destructor may still finish the file, and
  // needs the document, source, messages and directory for that.
  std::unique_ptr<CStripChart> chart;

  explicit ChartRun(const std::string& log_name = "030722_2104_Test_3.plf") {
    doc.SetLogPath(dir / log_name);
    doc.SetOutputDir(dir.path() + "/");
    chart = std::make_unique<CStripChart>(&doc, source, messages, ProgramDir(), state);
    chart->SetFirstLine(true);
  }
  // Both ends are included, and successive calls must continue the numbering.
  void Feed(int from, int to) {
    for (int i = from; i <= to; ++i) chart->ProcessLine(Line(static_cast<std::uint32_t>(i)));
  }
  // Finishes the run and returns the final picture's bytes.
  std::string Finish() {
    // The order matters: FinishRun writes the rows still waiting, the destructor then completes
    // the file, and only after that can it be read. The name is fixed, so this works just for the
    // default log name.
    chart->FinishRun();
    chart.reset();
    return test::ReadFileBytes(dir / "030722_2104_Test_3_clean.tif");
  }
};

using test::U16;
using test::U32;

int EntryCount(const std::string& b) { return U16(b, U32(b, 4)); }
// Bytes 4 to 7 of a TIFF give the offset of its directory: a 2-byte count, then entries of 12
// bytes with the value at byte 8. This relies on the image height being the second entry.
int Rows(const std::string& b) { return static_cast<int>(U32(b, U32(b, 4) + 2 + 12 + 8)); }
// Pixel data starts right after the 8-byte header, uncompressed, 1728 bytes to a row. The result
// points into b, which must outlive it.
std::string_view Row(const std::string& b, int r) {
  return std::string_view(b).substr(8 + static_cast<std::size_t>(r) * 1728, 1728);
}

TEST(StripChart, EdgeLabelTimingAndSharedPhase) {
  ChartRun run;
  run.state.label_phase = 1;  // left over from an earlier run
  run.Feed(1, 1);
  EXPECT_EQ(run.chart->EdgeTextCountdown(), 158);
  EXPECT_EQ(run.state.label_phase, 1) << "position block first, then flipped";
  run.Feed(2, 101);
  EXPECT_EQ(run.chart->RowsWritten(), 119) << "no data rows before 101 lines are pending";
  run.Feed(102, 102);
  EXPECT_EQ(run.chart->EdgeTextCountdown(), 157);
  run.Feed(103, 260);
  EXPECT_EQ(run.chart->EdgeTextCountdown(), -1) << "first block rides on 159 output lines";
  run.Feed(261, 602);
  EXPECT_EQ(run.chart->LabelCountdown(), -1);
  EXPECT_EQ(run.chart->EdgeTextCountdown(), -1);
  run.Feed(603, 603);
  EXPECT_EQ(run.chart->EdgeTextCountdown(), 157) << "second block after 501 more lines";
  EXPECT_EQ(run.state.label_phase, 0);

  const std::string tif = run.Finish();
  ASSERT_FALSE(tif.empty());
  EXPECT_TRUE(run.messages.messages.empty());
  // 502 rows emitted while the lines came, 158 more flushing the pending block.
  constexpr int kDataRows = 660;
  const int rows = Rows(tif);
  // Row k = 0 is the oldest data row; below it in the file lie the 119 rows of start band and
  // banner.
  const auto data_row = [&](int k) { return Row(tif, rows - 1 - (119 + k)); };
  const auto margin_ink = [&](int k) {
    int ink = 0;
    for (char c : data_row(k).substr(1673)) ink += static_cast<std::uint8_t>(c) == 254;
    return ink;
  };
  int first = 0, between = 0, second = 0;
  // The blocks take rows 0 to 158 and 501 to 659, 159 rows each; the rows between must have an
  // empty right margin.
  for (int k = 0; k < kDataRows; ++k) {
    (k < 159 ? first : k < 501 ? between : second) += margin_ink(k);
  }
  EXPECT_GT(first, 100);
  EXPECT_EQ(between, 0);
  EXPECT_GT(second, 100);
  EXPECT_EQ(static_cast<std::uint8_t>(data_row(0)[33 + 800]), 60);
  // The flush needs 158 rows for the label block, but only 603 - 502 = 101 lines are still
  // waiting.
  EXPECT_EQ(static_cast<std::uint8_t>(data_row(kDataRows - 1)[33 + 800]), kGridFill)
      << "the flush runs into rows no line reached";
}

TEST(StripChart, FramePictureTopToBottom) {
  ChartRun run;
  run.Feed(1, 300);
  const std::string tif = run.Finish();
  ASSERT_FALSE(tif.empty());
  std::string error;
  const std::optional<Image> logo_a = LoadBmp(ProgramDir() + "/" + kLogoAFile, error);
  const std::optional<Image> logo_b = LoadBmp(ProgramDir() + "/" + kLogoBFile, error);
  ASSERT_TRUE(logo_a && logo_b) << error;
  // The logos stand side by side, so the taller one sets the height.
  const int logo_rows = std::max(logo_a->Height(), logo_b->Height());
  const int data_rows = 299;  // every line but the last; no label block pending at the end
  const int rows = Rows(tif);
  ASSERT_EQ(rows, 60 + 59 + data_rows + 59 + 28 + logo_rows + 28 + 60);
  EXPECT_EQ(EntryCount(tif), 20);

  const auto all = [](std::string_view row, std::uint8_t v) {
    return row.find_first_not_of(static_cast<char>(v)) == std::string_view::npos;
  };
  // Top: end banner, 28 blank lines, logos, version line, end band with its solid line first.
  const int end_band = 60 + 28 + logo_rows + 28;
  EXPECT_TRUE(all(Row(tif, 60), 0));
  EXPECT_TRUE(all(Row(tif, end_band + 14), 254));
  // Ticks stand at the edges of the margin fields and at the quarter borders of the grid, 33 + 400
  // * q, giving 33, 433, 833, 1233 and 1633.
  std::string_view tick = Row(tif, end_band + 15);
  for (int c = 0; c < 1728; ++c) {
    const bool want = c == 0 || c == 13 || c == 26 || c == 33 || c == 433 || c == 833 ||
                      c == 1233 || c == 1633 || c == 1640 || c == 1653 || c == 1666 || c == 1673 ||
                      c == 1727;
    ASSERT_EQ(static_cast<std::uint8_t>(tick[c]), want ? 254 : 0) << c;
  }
  EXPECT_EQ(static_cast<std::uint8_t>(Row(tif, end_band + 30)[13]), 0);
  // Bottom: start band with its solid line last, then the start banner.
  EXPECT_TRUE(all(Row(tif, rows - 1 - 74), 254));
  EXPECT_EQ(static_cast<std::uint8_t>(Row(tif, rows - 1 - 75)[433]), 254);
  EXPECT_EQ(static_cast<std::uint8_t>(Row(tif, rows - 1 - 90)[433]), 0);
  int banner_ink = 0;
  for (int r = rows - 60; r < rows; ++r) {
    for (char c : Row(tif, r)) banner_ink += static_cast<std::uint8_t>(c) == 254;
  }
  EXPECT_GT(banner_ink, 1000) << "start banner text";
  // Logo rows: white background between the logos, no byte 255 (no-data red).
  const std::string_view logo_row = Row(tif, 60 + 28 + logo_rows / 2);
  EXPECT_EQ(static_cast<std::uint8_t>(logo_row[0]), 0);
  EXPECT_EQ(logo_row.find(static_cast<char>(255)), std::string_view::npos);
}

TEST(StripChart, SpeedOfTenMeansNoGeographicTags) {
  // The limit itself counts as not moving. The records still say 60.00, so it is the source's
  // speed that decides; without it the three geographic entries go, 20 - 3 = 17.
  for (const float speed : {10.0f, 10.01f}) {
    ChartRun run;
    run.source.speed = speed;
    run.Feed(1, 150);
    const std::string tif = run.Finish();
    ASSERT_FALSE(tif.empty());
    EXPECT_EQ(EntryCount(tif), speed > 10.0f ? 20 : 17) << speed;
  }
}

TEST(StripChart, GeoreferenceFollowsTheGrid) {
  const Georeference georef = Georeference::AboutMeridian(-119, kDatumWgs84);
  ChartRun run;
  run.chart->SetGeoreference(georef);
  run.Feed(1, 1500);  // scrolls once
  const float s = run.chart->PixelSize();
  // The swath reaches 60 degrees to either side, whose tangent is 1.732: 2 * 3000 * 1.732 / 1600 =
  // 6.495 m for each of the 1600 columns.
  EXPECT_FLOAT_EQ(s, static_cast<float>(2 * 3000 * 1.7320508075688772 / 1600));
  const BilHeader& grid = run.chart->GridHeader();
  EXPECT_DOUBLE_EQ(grid.rotation, -0.0);
  EXPECT_EQ(grid.coord_type, 2);
  // The grid's rows advance one pixel along the track per line (the first line lies one pixel
  // ahead of the aircraft), and scrolling keeps the rows where they were on the ground.
  double n = 0, e = 0;
  // GeoToTm gives northing before easting, while pix_2_world gives x, the easting, first; hence x
  // is compared with e and y with n.
  georef.GeoToTm(34.2, -118.6, n, e, kDatumWgs84);
  double x = 0, y = 0;
  pix_2_world(800.5, run.chart->WriteRow() + 0.5, x, y, grid);
  EXPECT_NEAR(x, e, 0.01);
  EXPECT_NEAR(y, n + 1500.0 * s, 0.01);
}

// Finish() completes the file while the chart still lives, once; the destructor finishes only
// a chart nobody finished; a cancelled chart's Finish() deletes its temporary file.
TEST(StripChart, FinishCompletesTheFileOnce) {
  const std::string tif = "030722_2104_Test_3_clean.tif";
  const std::string jpg = "jpeg/030722_2104_Test_3_clean.jpg";
  {
    ChartRun run;
    run.Feed(1, 200);
    run.chart->FinishRun();
    EXPECT_TRUE(run.chart->Finish());
    EXPECT_TRUE(IsRegularFile(run.dir / tif));
    EXPECT_TRUE(IsRegularFile(run.dir / jpg));
    EXPECT_FALSE(Exists(run.dir / "030722_2104_Test_3_clean.tmp"));
    // With the file removed, a second writing by Finish or by the destructor would show as a new
    // file.
    ASSERT_TRUE(std::filesystem::remove(run.dir / tif));
    EXPECT_TRUE(run.chart->Finish()) << "the same answer";
    run.chart.reset();
    EXPECT_FALSE(Exists(run.dir / tif)) << "nothing written again";
  }
  {
    ChartRun run;
    run.Feed(1, 200);
    run.chart->FinishRun();
    run.chart.reset();  // nobody finished it
    EXPECT_TRUE(IsRegularFile(run.dir / tif));
  }
  {
    ChartRun run;
    run.Feed(1, 200);
    // Cancel takes the place of FinishRun here. Even the jpeg directory must not appear, and
    // giving up on purpose is not reported as an error.
    run.chart->Cancel();
    EXPECT_FALSE(run.chart->Finish());
    EXPECT_FALSE(Exists(run.dir / "030722_2104_Test_3_clean.tmp"));
    EXPECT_FALSE(Exists(run.dir / tif));
    EXPECT_FALSE(Exists(run.dir / "jpeg"));
    run.chart.reset();
    EXPECT_TRUE(run.messages.messages.empty());
  }
}

// The chart still accepts every call of a normal run but writes nothing, not even a temporary
// file, and gives no message.
TEST(StripChart, NegativeRunNumberDisablesTheChart) {
  ChartRun run("030722_2104_Test_-2.plf");
  run.Feed(1, 200);
  run.chart->FinishRun();
  run.chart.reset();
  EXPECT_TRUE(run.messages.messages.empty());
  EXPECT_TRUE(MatchingFiles(run.dir.path() + "/*").empty());
}

TEST(StripChart, UnexpectedConditionShownOncePerProcess) {
  StripChartProcessState state;
  RecordingMessageSink messages;
  FakeSource source(messages);
  CCindralBaseDoc doc;
  {
    CStripChart chart(&doc, source, messages, ProgramDir(), state);  // no line yet: no grid
    EXPECT_FALSE(chart.OutputNextLine(true));
    EXPECT_FALSE(chart.OutputNextLine(true));
  }
  // The second chart gets the same state object, so three failed calls over two charts give a
  // single message.
  CStripChart next(&doc, source, messages, ProgramDir(), state);
  EXPECT_FALSE(next.OutputNextLine(true));
  EXPECT_EQ(messages.messages, std::vector<std::string>{kUnexpectedOutputMessage});
}

}  // namespace
}  // namespace cg
