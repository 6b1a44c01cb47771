// The Ortho step end to end on small synthetic flights: its files, the results it keeps for
// the VRML step, its progress, its failures with their messages, and stopping in each phase.
#include "ortho/ortho_product.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "logdata/base_doc.h"
#include "ortho/ortho_files.h"
#include "platform/message_pump.h"
#include "support/recording_message_sink.h"
#include "support/recording_status_bar.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/unique_file.h"

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::FlightLogShape;
using test::OrthoPicture;
using test::RasterShape;

constexpr char kGroup[] = "250101_1200_Test";
constexpr char kTitle[] = "250101_1200_Test_1";

// Sets the stop request after a number of pumped messages, as a "Stop" post handled inside a
// progress step would.
class StoppingPump final : public MessagePump {
 public:
  StoppingPump(bool& stop, CCindralBaseDoc& doc, int after)
      : stop_(stop), doc_(doc), after_(after) {}
  void PumpOneMessage() override {
    if (++calls_ == after_) {
      stop_ = true;
      doc_.Abort();
    }
  }

 private:
  bool& stop_;
  CCindralBaseDoc& doc_;
  int after_;
  int calls_ = 0;
};

class OrthoProduct : public ::testing::Test {
 protected:
  OrthoProduct() {
    fs::create_directories(disc_);
    fs::create_directories(out_);
  }

  // The log first, then its raster, so that the raster is the newer file.
  void MakeMission(const FlightLogShape& flight, const RasterShape& raster = {}) {
    test::WriteFlightLog(LogPath(), flight);
    test::WriteElevationRaster(disc_ + "/" + kGroup, raster);
  }
  std::string LogPath() const { return disc_ + "/" + kTitle + ".plf"; }
  std::string Out(const std::string& name) const { return out_ + name; }

  std::unique_ptr<OrthoResult> Run(const OrthoOptions& options = {}, MessagePump* pump = nullptr) {
    const ProductContext context{.output_dir = out_,
                                 .program_dir = CG_BINARY_DIR,
                                 .stop_requested = stop_,
                                 .doc = doc_,
                                 .messages = messages_,
                                 .status_bar = bar_,
                                 .pump = pump != nullptr ? *pump : no_pump_};
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, LogPath(), kept, options);
    return kept;
  }

  // Every file the step left in the output directory, relative to it.
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(out_)) {
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), out_).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (const ProgressState& s : bar_.published) {
      if (labels.empty() || labels.back() != s.label) labels.push_back(s.label);
    }
    return labels;
  }

  test::TempDir tmp_;
  const std::string disc_ = tmp_ / "disc";
  const std::string out_ = tmp_ / "out/";
  bool stop_ = false;
  CCindralBaseDoc doc_;
  RecordingMessageSink messages_;
  test::RecordingStatusBar bar_;
  NullMessagePump no_pump_;
};

const std::vector<std::string> kAllFiles = {std::string(kTitle) + "_ortho.tif",
                                            std::string("jpeg/") + kTitle + "_color.jpg",
                                            std::string("jpeg/") + kTitle + "_ortho.jpg"};

TEST_F(OrthoProduct, MakesTheTiffBothJpegsAndKeepsItsResultsForTheVrmlStep) {
  MakeMission({});
  const std::unique_ptr<OrthoResult> kept = Run();
  ASSERT_TRUE(kept);
  EXPECT_TRUE(messages_.messages.empty()) << messages_.messages.front();
  EXPECT_EQ(OutputFiles(), kAllFiles);
  EXPECT_EQ(kept->ProductPath(), Out(std::string(kTitle) + "_ortho.tif"));
  EXPECT_FALSE(kept->AbortRequested());

  const OrthoPicture picture = test::ReadOrthoPicture(kept->ProductPath());
  ASSERT_EQ(picture.width, 1728);
  // Picture row t is grid row VrmlTopRow + t: the end band (609 lines) above the imagery,
  // the start band (119 lines) below it.
  EXPECT_EQ(kept->ImageryTopRow() - kept->VrmlTopRow(), 609);
  EXPECT_NEAR(kept->VrmlTopRow() + picture.height - 1, kept->VrmlEndRow(), 2);
  EXPECT_EQ(kept->VrmlEndRow() - kept->ImageryEndRow(), 119);
  EXPECT_EQ(kept->ImgBil().x, 1600);
  EXPECT_EQ(kept->ImgBil().rotation, 0.0);  // flown north
  EXPECT_EQ(kept->LowestElevation(), 500.0);
  ASSERT_NE(kept->Elevation().data, nullptr);
  EXPECT_EQ(kept->Elevation().header->x, 120);
  // The result's georeference is the one the file records.
  const UniqueFile file = OpenFile(kept->ProductPath(), "rb");
  OrthoGeoHeader header;
  ASSERT_TRUE(ReadOrthoGeoHeader(file.get(), kept->ProductPath(), header, messages_));
  const Georeference& georef = kept->Georef();
  EXPECT_EQ(header.M, georef.central_meridian_deg);
  EXPECT_EQ(georef.datum, kDatumGrs80);
  EXPECT_EQ((std::vector<double>{header.A, header.B, header.C, header.D, header.E, header.F}),
            (std::vector<double>{georef.transform.a, georef.transform.b, georef.transform.c,
                                 georef.transform.d, georef.transform.e, georef.transform.f}));

  const std::vector<std::string> labels = Labels();
  ASSERT_GE(labels.size(), 5u);
  EXPECT_EQ(labels[0], "Initializing (1/2)");
  EXPECT_EQ(labels[1], "Initializing (2/2)");
  EXPECT_EQ(labels[2], "Preparing Grid");
  EXPECT_EQ(labels[3], "Rectifying 300 (mm:ss)");
  EXPECT_EQ(labels[4], "Rectifying 299 (00:00)");
  EXPECT_EQ(labels.back(), "Rectifying 0 (00:00)");
  EXPECT_FALSE(bar_.published.back().visible);  // hidden when the step ends
}

TEST_F(OrthoProduct, TheFlightRunsUpwardAndCellsWithoutDataAreRed) {
  // Hot pixels at nadir in lines 40 and 260; the pixels of line 150 have no data.
  FlightLogShape flight;
  flight.edit = [](int line, LogRec& rec) {
    if (line == 40 || line == 260) {
      for (int p = 835; p < 845; ++p) rec.Samples[kPixelsPerScan + p] = 4000;
    }
    if (line == 150) rec.ImageLine.fill(255);
  };
  MakeMission(flight);
  const std::unique_ptr<OrthoResult> kept = Run();
  const OrthoPicture picture = test::ReadOrthoPicture(kept->ProductPath());
  const test::ImageryRows rows = test::FindImageryRows(picture);
  ASSERT_LT(rows.first, rows.last);
  std::vector<int> hot_rows;
  int red_rows = 0;
  for (int r = rows.first; r <= rows.last; ++r) {
    bool hot = false, red = false;
    for (int q = 0; q < 4; ++q) {
      bool quarter_red = false;
      for (int c = 33 + 400 * q; c < 33 + 400 * (q + 1); ++c) {
        hot = hot || picture.at(c, r) == 254;
        quarter_red = quarter_red || picture.at(c, r) == 255;
      }
      // The quarter's marker bar shows whether it holds cells without data.
      const int bar[] = {0, 13, 1640, 1653};
      EXPECT_EQ(picture.at(bar[q], r), quarter_red ? 253 : 0) << r << " quarter " << q;
      red = red || quarter_red;
    }
    if (hot) hot_rows.push_back(r);
    red_rows += red;
  }
  ASSERT_FALSE(hot_rows.empty());
  // Line 260 is nearer the top (the end of the flight) than line 40.
  EXPECT_LT(hot_rows.front(), rows.first + (rows.last - rows.first) / 3);
  EXPECT_GT(hot_rows.back(), rows.last - (rows.last - rows.first) / 3);
  EXPECT_GE(red_rows, 1);
  EXPECT_LE(red_rows, 3);
}

TEST_F(OrthoProduct, ALongFlightScrollsTheGridWithoutGaps) {
  FlightLogShape flight;
  flight.lines = 1500;
  flight.metres_per_line = 2.0;
  RasterShape raster;
  raster.north = 45.08;
  MakeMission(flight, raster);
  const std::unique_ptr<OrthoResult> kept = Run();
  ASSERT_FALSE(kept->ProductPath().empty());
  const std::vector<std::string> labels = Labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Updating"), labels.end());
  // The frame moved forward: its final rows are those of a grid that scrolled.
  EXPECT_GT(kept->ImageryEndRow(), 1600);
  const OrthoPicture picture = test::ReadOrthoPicture(kept->ProductPath());
  const test::ImageryRows rows = test::FindImageryRows(picture);
  int empty_rows = 0;
  for (int r = rows.first; r <= rows.last; ++r) {
    int empty = 0;
    for (int c = 433; c < 1233; ++c) empty += picture.at(c, r) == 100;
    empty_rows += empty == 800;
  }
  EXPECT_EQ(empty_rows, 0);
  EXPECT_GT(rows.last - rows.first, 1300);
}

TEST_F(OrthoProduct, ElevationDataMissingOrOlderThanTheLog) {
  test::WriteFlightLog(LogPath(), {});
  const std::unique_ptr<OrthoResult> kept = Run();
  EXPECT_EQ(messages_.messages,
            (std::vector<std::string>{"No NED data available.",
                                      "Unable to load NED data for rectification:\n" + disc_ + "/" +
                                          kGroup + "\ncannot open file " + disc_ + "/" + kGroup +
                                          ".hdr: No such file or directory"}));
  EXPECT_TRUE(OutputFiles().empty());
  ASSERT_TRUE(kept);  // kept all the same, for the VRML step to find nothing to drape
  EXPECT_TRUE(kept->ProductPath().empty());

  // A raster older than the log is only a warning: the ortho is made from it.
  test::WriteElevationRaster(disc_ + "/" + kGroup, {});
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(disc_ + "/" + kGroup + ".bil", now - std::chrono::hours(1));
  fs::last_write_time(LogPath(), now);
  messages_.messages.clear();
  Run();
  EXPECT_EQ(messages_.messages, std::vector<std::string>{"No NED data available."});
  EXPECT_EQ(OutputFiles(), kAllFiles);
}

TEST_F(OrthoProduct, FailuresOfTheRectificationAndTheirMessages) {
  struct Case {
    const char* name;
    FlightLogShape flight;
    std::function<void(OrthoOptions&)> set_up;
    std::vector<std::string> messages;
    std::vector<std::string> files;
  };
  FlightLogShape no_lines;
  no_lines.lines = 0;
  const auto no_set_up = [](OrthoOptions&) {};
  const std::string tmp_name = std::string(kTitle) + "_ortho.tmp";
  const Case cases[] = {
      {"no lines", no_lines, no_set_up, {"ERROR - no lines found in log file."}, {}},
      {"output directory missing",
       {},
       [this](OrthoOptions&) { fs::remove_all(out_); },
       {"Unable to open TIFF file for strip chart output."},
       {}},
      {"colour picture not creatable",
       {},
       [this](OrthoOptions& o) { o.scratch_dir = tmp_ / "nowhere"; },
       {"Unable to create color image file."},
       {kAllFiles[0], kAllFiles[2]}},
      {"no node grid",
       {},
       [](OrthoOptions& o) { o.allocate_grid = [] { return nullptr; }; },
       {"Unable to create NodeGrid"},
       kAllFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    fs::create_directories(out_);
    messages_.messages.clear();
    MakeMission(c.flight);
    OrthoOptions options;
    c.set_up(options);
    const std::unique_ptr<OrthoResult> kept = Run(options);
    EXPECT_EQ(messages_.messages, c.messages);
    if (fs::exists(out_)) {
      EXPECT_EQ(OutputFiles(), c.files);
    }
    if (c.files.empty()) {
      EXPECT_TRUE(kept->ProductPath().empty());
    }
  }
  // Without a grid the picture holds only its two bands.
  EXPECT_EQ(test::ReadOrthoPicture(Out(kAllFiles[0])).height, 119 + 609);
}

TEST_F(OrthoProduct, AFullDiskIsReportedAndLeavesNoProduct) {
  MakeMission({});
  // Writes past 1 MB fail as on a full disk (the ortho needs more than 3 MB).
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::unique_ptr<OrthoResult> kept = Run();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  // The colour picture's rows could not be kept either (EFBIG: the file size limit).
  EXPECT_EQ(messages_.messages,
            (std::vector<std::string>{"Error " + std::to_string(EFBIG) + " saving color jpg image.",
                                      "Unable to write TIFF file for ortho output:\n" +
                                          Out(std::string(kTitle) + "_ortho.tmp")}));
  EXPECT_TRUE(kept->ProductPath().empty());
  const std::vector<std::string> files = OutputFiles();
  EXPECT_EQ(std::count(files.begin(), files.end(), kAllFiles[0]), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), std::string(kTitle) + "_ortho.tmp"), 0);
}

TEST_F(OrthoProduct, AFlightTooLongForOneTiffIsRefusedBeforeItsImageryIsWritten) {
  // 100 m above the ground the grid's cells are 0.22 m: 600 km of flight are millions of rows.
  FlightLogShape flight;
  flight.lines = 600;
  flight.metres_per_line = 1000.0;
  flight.altitude = 600.0;
  MakeMission(flight);
  const std::unique_ptr<OrthoResult> kept = Run();
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_NE(messages_.messages[0].find("more than one TIFF file can hold"), std::string::npos)
      << messages_.messages[0];
  EXPECT_NE(messages_.messages[0].find(LogPath()), std::string::npos);
  EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(OrthoProduct, StopInEachPhaseLeavesNoFileBehind) {
  // Progress steps: 1600 clearing the grid, then a line each in the scan, twice in the grid
  // preparation and once in the output pass (300 lines).
  const struct {
    const char* phase;
    int after;
  } stops[] = {
      {"clearing the grid", 10},
      {"scanning the log", 1600 + 10},
      {"preparing the grid", 1600 + 300 + 10},
      {"output pass", 1600 + 900 + 100},
  };
  MakeMission({});
  for (const auto& s : stops) {
    SCOPED_TRACE(s.phase);
    fs::remove_all(out_);
    fs::create_directories(out_);
    stop_ = false;
    doc_.ClearAbort();
    StoppingPump pump(stop_, doc_, s.after);
    const std::unique_ptr<OrthoResult> kept = Run({}, &pump);
    EXPECT_TRUE(stop_);
    EXPECT_TRUE(messages_.messages.empty());
    EXPECT_TRUE(kept->ProductPath().empty());
    // Not even the working file, which the window would list and serve.
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
  }
}

TEST(OrthoJpegCopy, AnUnreadableTiffIsReported) {
  test::TempDir tmp;
  const std::string tif = tmp.WriteFile("A_1_ortho.tif", "not a TIFF at all");
  RecordingMessageSink messages;
  MakeOrthoJpegCopy(tif, messages);
  EXPECT_EQ(messages.messages,
            std::vector<std::string>{"Error reading tif image for conversion to jpeg."});
  EXPECT_FALSE(Exists(tmp / "jpeg/A_1_ortho.jpg"));
}

}  // namespace
}  // namespace cg
