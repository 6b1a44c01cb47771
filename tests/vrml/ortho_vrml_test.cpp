/*
 * Runs MakeOrthoVrml on a hand-made ortho and checks what it leaves in the vrml folder, which
 * messages it sends and that it releases the elevation grid. KeptOrtho hands over the TIFF path,
 * rows, elevations and progress bar; StopAtStep can raise a stop from within a progress step. The
 * tests differ in when things go wrong: before any tile is made an earlier world stays, but once
 * tiling has begun both the earlier world and the new tiles must go.
 */
#include "vrml/ortho_vrml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bil/elevation.h"
#include "geo/projection.h"
#include "logdata/base_doc.h"
#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "support/recording_message_sink.h"
#include "support/recording_status_bar.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "vrml/vrml_fixtures.h"

namespace cg {
namespace {

using testing::ElementsAre;

// Lets a "Stop Processing" post through at the n-th progress step, as the window's pump does.
class StopAtStep final : public MessagePump {
 public:
  void PumpOneMessage() override {
    // Steps count from 1, so a stop_at of 0 is never met, and any other value is met once.
    if (++steps_ == stop_at && on_stop) on_stop();
  }
  int stop_at = 0;  // 0: never
  std::function<void()> on_stop;

 private:
  int steps_ = 0;
};

// The ortho of the hand-made frame used by the golden world, kept as an Ortho step keeps it.
class KeptOrtho final : public OrthoResult {
 public:
  KeptOrtho(std::string tiff, const test::MemoryNed& ned, StatusBar* status, MessagePump& pump)
      : tiff_(std::move(tiff)),
        img_bil_(test::ImageryFrame(500000.0, 5000000.0, 5.0, 0.0)),
        ned_(ned),
        progress_(status, pump) {
    // Starts under another label, so that a test can see the tiling take the bar over.
    progress_.Create("Rectifying", 50, 100, true, 0);
  }
  void RequestAbort() override { abort_ = true; }
  bool AbortRequested() const override { return abort_; }
  const std::string& ProductPath() const override { return tiff_; }
  const Georeference& Georef() const override { return georef_; }
  const BilHeader& ImgBil() const override { return img_bil_; }
  // Both ends count: rows 100 to 357 are 258 rows, the height of the fixture's TIFF.
  int VrmlTopRow() const override { return 100; }
  int VrmlEndRow() const override { return 357; }
  int ImageryTopRow() const override { return 150; }
  int ImageryEndRow() const override { return 330; }
  double LowestElevation() const override { return 1000.5; }
  // After the release a default raster is returned, so a later caller no longer gets the grid.
  ElevationRaster Elevation() const override {
    return released_ ? ElevationRaster{} : ElevationRaster{&ned_.header, ned_.data()};
  }
  void ReleaseElevation() override { released_ = true; }
  CProgressBar& Progress() override { return progress_; }
  bool Released() const { return released_; }

 private:
  bool abort_ = false;
  bool released_ = false;
  // The grid the Ortho step fixed.
  const Georeference georef_ = Georeference::AboutMeridian(-120, kDatumGrs80);
  std::string tiff_;
  BilHeader img_bil_;
  // Held by reference: the grid must outlive this object.
  const test::MemoryNed& ned_;
  CProgressBar progress_;
};

class OrthoVrml : public testing::Test {
 protected:
  OrthoVrml() {
    std::filesystem::create_directories(program_ / "resources");
    test::WritePng(program_ / "resources/Varn_Logo.png", 200, 100, {200, 30, 30});
    test::WritePng(program_ / "resources/Brisa_Logo.png", 200, 100, {30, 30, 200});
    // The grey levels differ from the picture behind the golden world. That does not matter to the
    // .wrl comparison, as the world names its tile files and holds none of their pixels.
    test::WriteGreyTiff(tiff_, 260, 258, [](int x, int y) { return (x + y) % 256; });
  }

  ProductContext Context() {
    return ProductContext{.output_dir = out_.path() + "/",
                          .program_dir = program_.path(),
                          .stop_requested = stop_,
                          .doc = doc_,
                          .messages = messages_,
                          .status_bar = status_,
                          .pump = pump_};
  }
  std::string Vrml(const std::string& name) const { return out_ / ("vrml/" + name); }
  // Leaves a world and a tile from an earlier run, with content that shows whether they were kept,
  // replaced or removed.
  void WriteEarlierWorld() {
    std::filesystem::create_directories(out_ / "vrml");
    out_.WriteFile("vrml/A_1_ortho.wrl", "earlier");
    out_.WriteFile("vrml/A_1_ortho_r1c1.jpg", "earlier");
  }

  test::TempDir out_;
  test::TempDir program_;
  // Initialised from out_, which must therefore be declared before it.
  std::string tiff_ = out_ / "A_1_ortho.tif";
  test::MemoryNed ned_ =
      test::MakeNed(-120.05, 45.2, 0.001, 150, 200, [](double, double) { return 1234.0; });
  bool stop_ = false;
  CCindralBaseDoc doc_;
  RecordingMessageSink messages_;
  test::RecordingStatusBar status_;
  StopAtStep pump_;
};

TEST_F(OrthoVrml, DrapesTheKeptOrthoAndReleasesTheElevationMapping) {
  KeptOrtho ortho(tiff_, ned_, &status_, pump_);
  MakeOrthoVrml(Context(), ortho);
  EXPECT_TRUE(messages_.messages.empty());
  // The same frame, rows, terrain and logos as the golden world: the same bytes.
  EXPECT_EQ(test::ReadFileBytes(Vrml("A_1_ortho.wrl")),
            test::ReadFileBytes(std::string(CG_SOURCE_DIR) + "/tests/vrml/data/golden_ortho.wrl"));
  EXPECT_TRUE(Exists(Vrml("A_1_ortho_r2c2.jpg")));
  EXPECT_TRUE(Exists(Vrml("Varn_Logo.png")));
  // The elevations must be released on every route, so each test ends its run with this check.
  EXPECT_TRUE(ortho.Released());
  EXPECT_EQ(ortho.Progress().State().label, "Tiling Vrml");
}

TEST_F(OrthoVrml, NothingIsMadeForAnAbortedOrMissingOrtho) {
  struct Case {
    const char* what;
    bool abort;
    std::string tiff;
    std::vector<std::string> messages;
  };
  // Only the third case has a message: an abort, or a step that made no ortho, is no error of this
  // step.
  const Case cases[] = {
      {"aborted", true, tiff_, {}},
      {"no ortho made", false, "", {}},
      {"ortho removed",
       false,
       out_ / "gone_ortho.tif",
       {"Unable to read the ortho image for the VRML world:\n" + (out_ / "gone_ortho.tif")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteEarlierWorld();
    // The sink is shared by the cases, so the last one's messages must go first.
    messages_.messages.clear();
    KeptOrtho ortho(c.tiff, ned_, &status_, pump_);
    if (c.abort) ortho.RequestAbort();
    MakeOrthoVrml(Context(), ortho);
    // Fatal on a mismatch, because the loop below indexes both lists by the expected count.
    ASSERT_EQ(messages_.messages.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_THAT(messages_.messages[i], testing::StartsWith(c.messages[i]));
    }
    // The earlier world stays only if the ortho is opened before the folder is prepared, since
    // preparing it deletes earlier tiles.
    EXPECT_EQ(test::ReadFileBytes(Vrml("A_1_ortho.wrl")), "earlier");
    EXPECT_EQ(test::ReadFileBytes(Vrml("A_1_ortho_r1c1.jpg")), "earlier");
    EXPECT_TRUE(ortho.Released());
  }
}

// Points the strip of row `y` of a libtiff-written, one-row-per-strip little-endian TIFF past
// the end of the file.
void LoseRow(const std::string& path, int y) {
  std::string bytes = test::ReadFileBytes(path);
  // Copied out byte by byte, since a directory may lie at an offset not aligned for a 32-bit read.
  // The value comes in the machine's own byte order, so this works on little-endian machines.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // Bytes 4 to 7 of a TIFF header hold the offset of the first directory.
  const std::uint32_t directory = u32(4);
  std::uint16_t entries = 0;
  std::memcpy(&entries, bytes.data() + directory, 2);
  // A directory is a 2-byte count followed by entries of 12 bytes: tag, type, count and value.
  for (std::size_t e = directory + 2; e < directory + 2 + 12u * entries; e += 12) {
    std::uint16_t tag = 0;
    std::memcpy(&tag, bytes.data() + e, 2);
    if (tag != 273) continue;  // StripOffsets
    const std::uint32_t beyond = 0x7FFFFF00;
    // With many strips the value field at e + 8 holds the offset of an array of 32-bit strip
    // offsets. Row 200 is thus patched 800 bytes into that array.
    std::memcpy(bytes.data() + u32(e + 8) + 4 * static_cast<std::size_t>(y), &beyond, 4);
  }
  // The unnamed stream closes at the end of the statement, so the file is complete when the caller
  // opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(OrthoVrml, ARowUnreadablePartWayLeavesNoWorldAndSaysWhy) {
  // The header and the other rows stay intact: the TIFF opens, and the failure comes only when row
  // 200 is read.
  LoseRow(tiff_, 200);
  WriteEarlierWorld();
  KeptOrtho ortho(tiff_, ned_, &status_, pump_);
  MakeOrthoVrml(Context(), ortho);
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_THAT(messages_.messages[0],
              testing::StartsWith("Unable to read the ortho image for the VRML world:\n" + tiff_ +
                                  "\nTIFF file " + tiff_ + ": row 200 cannot be read"));
  EXPECT_FALSE(Exists(Vrml("A_1_ortho.wrl")));
  // The pattern also takes in tiles and the views file, so neither old nor half-made parts may
  // remain.
  EXPECT_TRUE(MatchingFiles(out_ / "vrml/A_1_ortho*").empty());
  EXPECT_TRUE(ortho.Released());
}

TEST_F(OrthoVrml, StopDuringTheTilingLeavesNoWorld) {
  // 900 rows need several rows of 256-pixel tiles, so the stop can come when some tiles are
  // already on disk.
  test::WriteGreyTiff(tiff_, 1728, 900, [](int x, int y) { return (x * y) % 256; });
  WriteEarlierWorld();
  KeptOrtho ortho(tiff_, ned_, &status_, pump_);
  // The Stop post reaches the kept ortho during the second tile row.
  pump_.stop_at = 3;
  // Refers to the local ortho, so it must not run once the test body has ended.
  pump_.on_stop = [&] {
    stop_ = true;
    ortho.RequestAbort();
  };
  MakeOrthoVrml(Context(), ortho);
  // A stop the user asked for is not reported as an error.
  EXPECT_TRUE(messages_.messages.empty());
  EXPECT_FALSE(Exists(Vrml("A_1_ortho.wrl")));
  EXPECT_TRUE(MatchingFiles(out_ / "vrml/A_1_ortho*").empty());
  EXPECT_TRUE(ortho.Released());
}

}  // namespace
}  // namespace cg
