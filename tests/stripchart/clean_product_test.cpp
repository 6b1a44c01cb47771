#include "stripchart/clean_product.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logdata/base_doc.h"
#include "logdata/log_rec.h"
#include "logdata/log_writer.h"
#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "platform/status_bar.h"
#include "support/le_bytes.h"
#include "support/outside_tool.h"
#include "support/recording_message_sink.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

struct LogShape {
  int lines = 400;
  double latitude = 34.2;
  double longitude = -118.6;
  std::uint16_t speed = 6000;  // hundredths
  bool no_data = false;
};

// A version 1 log of a northbound aircraft at 3000 m; the samples vary across and along the
// line, with a few pixels missing.
std::string WriteLog(const std::string& path, const LogShape& shape) {
  LogFileWriter writer;
  EXPECT_TRUE(writer.Open(path, 1));
  auto rec = std::make_unique<LogRec>();
  for (int i = 0; i < shape.lines; ++i) {
    *rec = LogRec{};
    rec->LineIndex = static_cast<std::uint32_t>(i + 1);
    rec->VhInterval = 1;
    rec->Gain = 1.0f;
    rec->Latitude = static_cast<std::int32_t>((shape.latitude + i * 0.00005) * 3600000);
    rec->Longitude = static_cast<std::int32_t>(shape.longitude * 3600000);
    rec->Altitude = 300000;
    rec->Speed = static_cast<std::int16_t>(shape.speed);
    rec->ScanTiming = 6000;
    for (int p = 0; p < 1680; ++p) {
      rec->Samples[p] = 5;
      rec->Samples[1680 + p] = 1000 + static_cast<int>(200 * std::sin(p * 0.01 + i * 0.05));
      rec->ImageLine[1679 - p] = shape.no_data || (p == 700 && i % 50 == 0) ? 255 : 10;
    }
    EXPECT_TRUE(writer.Append(*rec));
  }
  EXPECT_TRUE(writer.Close());
  return path;
}

// Sets the stop flag after a number of pumped messages, like a "Stop" post arriving.
class StoppingPump final : public MessagePump {
 public:
  StoppingPump(bool& stop, int after) : stop_(stop), after_(after) {}
  void PumpOneMessage() override {
    if (++calls_ >= after_) stop_ = true;
  }

 private:
  bool& stop_;
  int after_;
  int calls_ = 0;
};

// Keeps what the progress bars showed: the labels in the order they appeared and the ranges.
class RecordingStatusBar final : public StatusBar {
 public:
  std::string PaneText(int pane) const override { return panes[pane]; }
  void SetPaneText(int pane, std::string_view text) override { panes[pane] = text; }
  PaneRect PaneRectangle(int) const override { return {0, 0, 400, 20}; }
  int TextWidth(std::string_view text) const override { return 6 * static_cast<int>(text.size()); }
  void PublishProgress(int, const ProgressState& state) override {
    ++published;
    if (labels.empty() || labels.back() != state.label) labels.push_back(state.label);
    if (state.label == "Reading") reading_upper = state.upper;
  }
  void RemoveProgress(int) override {}

  std::string panes[2] = {"busy", ""};
  std::vector<std::string> labels;
  int reading_upper = -1;
  int published = 0;
};

struct CleanRun {
  test::TempDir dir;
  RecordingMessageSink messages;
  NullMessagePump null_pump;
  RecordingStatusBar status_bar;
  CCindralBaseDoc doc;
  bool stop = false;
  std::string out;

  CleanRun() : out(dir / "out/") { MakeDirectory(dir / "out"); }
  ProductContext Context(MessagePump* pump = nullptr) {
    return ProductContext{.output_dir = out,
                          .program_dir = std::string(CG_SOURCE_DIR) + "/resources",
                          .stop_requested = stop,
                          .doc = doc,
                          .messages = messages,
                          .status_bar = status_bar,
                          .pump = pump ? *pump : null_pump};
  }
  std::string Log(const LogShape& shape = {}) {
    // The run number comes from the log's name; the tests' logs are all run 2.
    return WriteLog(dir / "030722_2104_Test_2.plf", shape);
  }
  std::string Tif() const { return out + "030722_2104_Test_2_clean.tif"; }
  std::string Jpg() const { return out + "jpeg/030722_2104_Test_2_clean.jpg"; }
  bool OutputEmpty() const { return MatchingFiles(out + "*").empty(); }
};

// The central meridian the picture records (the first GeoDoubleParams value); NaN without one.
double RecordedMeridian(const std::string& tif) {
  const std::string b = test::ReadFileBytes(tif);
  const std::uint32_t directory = test::U32(b, 4);
  for (std::uint32_t e = directory + 2; e < directory + 2 + 12u * test::U16(b, directory);
       e += 12) {
    if (test::U16(b, e) != 34736) continue;
    double meridian = 0;
    std::memcpy(&meridian, b.data() + test::U32(b, e + 8), sizeof meridian);
    return meridian;
  }
  return std::nan("");
}

// Output of a command with its error stream; empty when the tool is missing.
std::string Capture(const std::string& command) { return test::RunShellCommand(command).out; }

TEST(CleanProduct, WritesTifAndJpegThatTheReadersAccept) {
  CleanRun run;
  const std::string log = run.Log();
  MakeCleanProduct(run.Context(), log);
  EXPECT_TRUE(run.messages.messages.empty());
  ASSERT_TRUE(Exists(run.Tif()));
  EXPECT_TRUE(Exists(run.Jpg()));
  EXPECT_FALSE(Exists(run.out + "030722_2104_Test_2_clean.tmp"));
  EXPECT_EQ(RecordedMeridian(run.Tif()), -119) << "fixed from the run's mean longitude";
  EXPECT_EQ(run.status_bar.labels,
            (std::vector<std::string>{"Initializing", "Reading", "Finishing"}));
  EXPECT_EQ(run.status_bar.reading_upper, 400) << "one step per image line";
  EXPECT_EQ(run.status_bar.panes[0], kIdleMessage) << "the bar is gone";

  CG_REQUIRE_TOOL("tiffinfo");
  CG_REQUIRE_TOOL("tiffdump");
  CG_REQUIRE_TOOL("gdalinfo");
  const std::string tiffinfo = Capture("tiffinfo '" + run.Tif() + "'");
  EXPECT_NE(tiffinfo.find("Image Width: 1728"), std::string::npos) << tiffinfo;
  EXPECT_NE(tiffinfo.find("palette color"), std::string::npos) << tiffinfo;
  // Plain libtiff knows no GeoTIFF tags and notes each of the three once; nothing else.
  std::size_t warnings = 0;
  for (std::size_t at = tiffinfo.find("Warning"); at != std::string::npos;
       at = tiffinfo.find("Warning", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 3u) << tiffinfo;
  EXPECT_NE(tiffinfo.find("Unknown field with tag 34736"), std::string::npos) << tiffinfo;
  EXPECT_EQ(tiffinfo.find("rror"), std::string::npos) << tiffinfo;
  const std::string tiffdump = Capture("tiffdump '" + run.Tif() + "'");
  EXPECT_NE(tiffdump.find("34736 (0x87b0) DOUBLE (12) 5<-119 0 500000 0 0.999601>"),
            std::string::npos)
      << tiffdump;
  EXPECT_EQ(tiffdump.find("rror"), std::string::npos) << tiffdump;

  const std::string gdal = Capture("gdalinfo '" + run.Tif() + "'");
  EXPECT_NE(gdal.find("Size is 1728, "), std::string::npos) << gdal;
  EXPECT_NE(gdal.find("Color Table"), std::string::npos) << gdal;
  EXPECT_NE(gdal.find("METHOD[\"Transverse Mercator\""), std::string::npos) << gdal;
  EXPECT_NE(gdal.find("\"Longitude of natural origin\",-119"), std::string::npos) << gdal;
  EXPECT_NE(gdal.find("\"Scale factor at natural origin\",0.9996013"), std::string::npos) << gdal;
  // The transform is fitted to where the lines were seen, so it is general (GDAL prints it
  // whole); where it puts the picture is checked against the flight in the next test.
  EXPECT_NE(gdal.find("GeoTransform ="), std::string::npos) << gdal;
  EXPECT_EQ(gdal.find("Warning"), std::string::npos) << gdal;
  EXPECT_EQ(gdal.find("ERROR"), std::string::npos) << gdal;
}

// GDAL reads the picture back onto the ground where the aircraft flew, in every hemisphere.
TEST(CleanProduct, GeoreferenceInEveryHemisphere) {
  CG_REQUIRE_TOOL("gdaltransform");
  const struct {
    double latitude;
    double longitude;
  } places[] = {{34.2, -118.6}, {-33.9, 151.2}, {-45.0, -69.3}, {38.0, 23.7}};
  for (const auto& place : places) {
    SCOPED_TRACE(std::to_string(place.latitude) + ", " + std::to_string(place.longitude));
    CleanRun run;
    LogShape shape;
    shape.latitude = place.latitude;
    shape.longitude = place.longitude;
    MakeCleanProduct(run.Context(), run.Log(shape));
    ASSERT_TRUE(Exists(run.Tif()));
    // The middle of the strip: a data row, half-way across the swath.
    const std::string out = Capture(
        "echo 864 300 | gdaltransform -t_srs '+proj=longlat "
        "+datum=WGS84' '" +
        run.Tif() + "'");
    double longitude = 0, latitude = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &longitude, &latitude), 2) << out;
    EXPECT_NEAR(latitude, place.latitude + 0.02, 0.03) << out;
    EXPECT_NEAR(longitude, place.longitude, 0.02) << out;
  }
}

TEST(CleanProduct, ParkedAircraftGivesNoGeoreference) {
  CleanRun run;
  LogShape shape;
  shape.speed = 1000;  // 10.0: not moving
  MakeCleanProduct(run.Context(), run.Log(shape));
  ASSERT_TRUE(Exists(run.Tif()));
  CG_REQUIRE_TOOL("tiffdump");
  CG_REQUIRE_TOOL("tiffinfo");
  const std::string tiffdump = Capture("tiffdump '" + run.Tif() + "'");
  EXPECT_EQ(tiffdump.find("34264"), std::string::npos) << tiffdump;
  EXPECT_NE(tiffdump.find("Copyright (33432)"), std::string::npos) << tiffdump;
  const std::string tiffinfo = Capture("tiffinfo '" + run.Tif() + "'");
  EXPECT_EQ(tiffinfo.find("Warning"), std::string::npos) << tiffinfo;
  EXPECT_EQ(tiffinfo.find("rror"), std::string::npos) << tiffinfo;
}

TEST(CleanProduct, EachRunFixesItsOwnCentralMeridian) {
  for (const double longitude : {-121.4, -118.6}) {
    CleanRun run;
    LogShape shape;
    shape.lines = 150;
    shape.longitude = longitude;
    MakeCleanProduct(run.Context(), run.Log(shape));
    ASSERT_TRUE(Exists(run.Tif()));
    EXPECT_EQ(RecordedMeridian(run.Tif()), longitude < -120 ? -121 : -119);
  }
}

TEST(CleanProduct, StopInEitherPassLeavesNoFiles) {
  {
    CleanRun run;
    const std::string log = run.Log();
    run.stop = true;  // before the first data source step of the statistics pass
    MakeCleanProduct(run.Context(), log);
    EXPECT_TRUE(run.OutputEmpty());
  }
  {
    // A stop arriving during the statistics pass is taken there, not at the line pass.
    CleanRun run;
    const std::string log = run.Log();
    StoppingPump pump(run.stop, 1);
    MakeCleanProduct(run.Context(&pump), log);
    EXPECT_TRUE(run.stop);
    EXPECT_EQ(run.status_bar.labels, std::vector<std::string>{"Initializing"});
    EXPECT_TRUE(run.OutputEmpty());
  }
  {
    CleanRun run;
    const std::string log = run.Log();
    StoppingPump pump(run.stop, 250);  // during the line pass, after rows were written
    MakeCleanProduct(run.Context(&pump), log);
    EXPECT_TRUE(run.stop);
    EXPECT_TRUE(run.OutputEmpty());
    EXPECT_TRUE(run.messages.messages.empty());
  }
}

TEST(CleanProduct, EachLogsPictureIsNamedAfterThatLog) {
  // Logs without a run number, or with one written otherwise, never share a name.
  CleanRun run;
  const std::vector<std::string> titles = {"alpha", "beta", "030722_2104_Test_02"};
  for (const std::string& title : titles) {
    MakeCleanProduct(run.Context(), WriteLog(run.dir / (title + ".plf"), {}));
  }
  EXPECT_TRUE(run.messages.messages.empty());
  for (const std::string& title : titles) {
    EXPECT_TRUE(Exists(run.out + title + "_clean.tif")) << title;
    EXPECT_TRUE(Exists(run.out + "jpeg/" + title + "_clean.jpg")) << title;
  }
  EXPECT_EQ(MatchingFiles(run.out + "*_clean.tif").size(), titles.size());
}

TEST(CleanProduct, NothingForNoDataOrUnreadableLog) {
  {
    CleanRun run;
    LogShape shape;
    shape.no_data = true;
    MakeCleanProduct(run.Context(), run.Log(shape));
    EXPECT_TRUE(run.OutputEmpty());
    EXPECT_TRUE(run.messages.messages.empty());
  }
  {
    CleanRun run;
    MakeCleanProduct(run.Context(), run.dir / "030722_2104_Missing_1.plf");
    EXPECT_TRUE(run.OutputEmpty());
    EXPECT_EQ(run.status_bar.published, 0) << "no progress bar for a log that did not open";
    EXPECT_EQ(run.messages.messages, std::vector<std::string>{"Error opening selected log file."});
  }
}

// The chart is made with or without the mission's elevation data; a raster that is there and
// cannot be used is named with the reason, as the ortho names it, and a missing one is no news.
TEST(CleanProduct, SaysWhenTheElevationDataBesideTheLogCannotBeUsed) {
  const struct {
    const char* what;
    const char* header;  // the group's .hdr; null: no elevation files at all
  } cases[] = {
      {"no elevation data", nullptr},
      {"a header that is no header", "NROWS abc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CleanRun run;
    const std::string log = run.Log();
    if (c.header != nullptr) run.dir.WriteFile("030722_2104_Test.hdr", c.header);
    MakeCleanProduct(run.Context(), log);
    EXPECT_TRUE(Exists(run.Tif()));
    if (c.header == nullptr) {
      EXPECT_TRUE(run.messages.messages.empty());
      continue;
    }
    ASSERT_EQ(run.messages.messages.size(), 1u);
    const std::string& message = run.messages.messages[0];
    EXPECT_NE(message.find(run.dir / "030722_2104_Test"), std::string::npos) << message;
    EXPECT_NE(message.find("nrows"), std::string::npos) << message;
    EXPECT_NE(message.find("sea level"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace cg
