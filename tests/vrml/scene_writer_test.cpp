/*
 * Drives VrmlSceneWriter over small synthetic orthos and checks the tiles, the world text and the
 * files left behind. MakeWriter sets up folder, raster, rows and elevations; a test then calls
 * TileImage, and after it SceneText or WriteScene, which describe the scene that the tiling laid
 * out. Expected values are worked out from the pixel padding, the map frame and the elevation
 * formula, apart from one world compared byte for byte with a stored file. The later tests cover
 * missing logos, an unwritable world, a failing tile and a stop.
 */
#include "vrml/scene_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "support/recording_message_sink.h"
#include "support/recording_status_bar.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"
#include "util/files.h"
#include "vrml/vrml_fixtures.h"

namespace cg {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr float kFloor = 1000.5f;  // lowest elevation of the hand-made ortho, metres

// The hand-made ortho: 5 m cells, north-up, its TIFF 260 x 258 pixels (a 33-pixel margin, then
// imagery) whose first row is imagery-raster row 100; scanned imagery between rows 150 and 330.
struct OrthoSetUp {
  // Both ends count: 100 to 357 are the 258 rows of the TIFF.
  int vrml_top = 100, vrml_end = 357, imagery_top = 150, imagery_end = 330;
  double rotation = 0.0;
  bool mosaic = false;
};

// Dark rows above row 129 and bright ones below; red columns left of 130 and blue ones right.
Image PatternImage(int width, int height) {
  Image image = *Image::Create24(width, height, Rgb{});
  for (int y = 0; y < height; ++y) {
    std::span<std::uint8_t> row = image.MutableRow(y);
    // Each quadrant gets its own colour, for instance (230, 40, 40) at the top left and (220, 220,
    // 230) at the bottom right. A flip or a shift of a tile then shows in a few sampled pixels.
    const std::uint8_t level = y < 129 ? 40 : 220;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = x < 130 ? 230 : level;
      row[3 * x + 1] = level;
      row[3 * x + 2] = x < 130 ? level : 230;
    }
  }
  return image;
}

class SceneWriter : public testing::Test {
 protected:
  SceneWriter() {
    test::WritePng(logos_ / "Varn_Logo.png", 200, 100, {200, 30, 30});
    test::WritePng(logos_ / "Brisa_Logo.png", 200, 100, {30, 30, 200});
    // A PNG in the logo folder that is not one of the logos: it must not turn up beside the world.
    logos_.WriteFile("notes.png", "not a logo");
  }

  std::unique_ptr<VrmlSceneWriter> MakeWriter(const OrthoSetUp& setup, const std::string& logos) {
    // The writer is left ready for TileImage; a test that needs other elevations sets them again
    // before tiling.
    auto writer = std::make_unique<VrmlSceneWriter>(messages_, logos, georef_);
    writer->PrepareVrmlFolder(out_ / "A_1_ortho.tif", setup.mosaic);
    writer->SetImageryRaster(test::ImageryFrame(500000.0, 5000000.0, 5.0, setup.rotation));
    writer->SetRowRanges(setup.vrml_top, setup.vrml_end, setup.imagery_top, setup.imagery_end);
    writer->SetElevationSource(ned_.data(), ned_.header, kFloor);
    return writer;
  }
  std::unique_ptr<VrmlSceneWriter> MakeWriter(const OrthoSetUp& setup = {}) {
    return MakeWriter(setup, logos_.path());
  }

  std::string Vrml(const std::string& name) const { return out_ / ("vrml/" + name); }

  test::TempDir out_;
  test::TempDir logos_;
  const Georeference georef_ = Georeference::AboutMeridian(-120, kDatumGrs80);
  // 1234 m everywhere between 45.0 and 45.2 N, 120.05 and 119.9 W.
  test::MemoryNed ned_ =
      test::MakeNed(-120.05, 45.2, 0.001, 150, 200, [](double, double) { return 1234.0; });
  RecordingMessageSink messages_;
  test::RecordingStatusBar status_;
  NullMessagePump pump_;
  // Takes the status bar and the pump on construction, so it is declared after both.
  CProgressBar bar_{&status_, pump_};
};

TEST_F(SceneWriter, GoldenOrthoWorld) {
  bar_.Create("Initializing", 50, 100, true, 0);
  auto writer = MakeWriter();
  ASSERT_EQ(writer->TileImage(PatternImage(260, 258), bar_), TilingResult::kDone);
  ASSERT_TRUE(writer->WriteScene());
  EXPECT_TRUE(messages_.messages.empty());

  const std::string actual = test::ReadFileBytes(Vrml("A_1_ortho.wrl"));
  const std::string golden =
      test::ReadFileBytes(std::string(CG_SOURCE_DIR) + "/tests/vrml/data/golden_ortho.wrl");
  // Keeps the differing world in the build tree, where it can be compared with the stored one.
  if (actual != golden) {
    std::ofstream(std::string(CG_BINARY_DIR) + "/golden_ortho.actual.wrl") << actual;
  }
  // EXPECT_TRUE on the comparison keeps two whole worlds out of the failure message.
  EXPECT_TRUE(actual == golden) << "differs from tests/vrml/data/golden_ortho.wrl; see "
                                << CG_BINARY_DIR << "/golden_ortho.actual.wrl";

  // Four tiles (one of each kind), the two logos that exist, and nothing else.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(out_ / "vrml")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, testing::UnorderedElementsAre("A_1_ortho.wrl", "A_1_ortho_views.json",
                                                   "A_1_ortho_r1c1.jpg", "A_1_ortho_r1c2.jpg",
                                                   "A_1_ortho_r2c1.jpg", "A_1_ortho_r2c2.jpg",
                                                   "Varn_Logo.png", "Brisa_Logo.png"));
  // The world's viewpoints for the window's viewer, beside it.
  EXPECT_EQ(writer->Views().views.size(), 15u);
  EXPECT_EQ(test::ReadFileBytes(Vrml("A_1_ortho_views.json")), SceneViewsJson(writer->Views()));
  EXPECT_EQ(test::ReadFileBytes(Vrml("Varn_Logo.png")),
            test::ReadFileBytes(logos_ / "Varn_Logo.png"));

  // Two progress steps per tile row of full tiles.
  const ProgressState& last = status_.published.back();
  EXPECT_EQ(last.label, "Tiling Vrml");
  EXPECT_EQ(last.lower, 0);
  // The 258 rows are padded to 272, which hold one row of full 256-pixel tiles: 1 x 2 steps. The
  // narrow row of tiles below adds none.
  EXPECT_EQ(last.upper, 2);
  EXPECT_EQ(last.pos, 2);
}

TEST_F(SceneWriter, TilesAreUpsideDownCutsOfThePaddedImage) {
  auto writer = MakeWriter();
  ASSERT_EQ(writer->TileImage(PatternImage(260, 258), bar_), TilingResult::kDone);
  struct Size {
    const char* name;
    int width, height;
  };
  // The 260 x 258 image is padded to 272 x 272. Neighbouring tiles share their edge pixels, so the
  // second tile starts 255 pixels on and has 272 - 255 = 17 left.
  for (const Size& s : {Size{"A_1_ortho_r1c1.jpg", 256, 256}, Size{"A_1_ortho_r1c2.jpg", 17, 256},
                        Size{"A_1_ortho_r2c1.jpg", 256, 17}, Size{"A_1_ortho_r2c2.jpg", 17, 17}}) {
    const std::optional<Image> tile = test::DecodeJpeg(Vrml(s.name));
    ASSERT_TRUE(tile) << s.name;
    EXPECT_EQ(tile->Width(), s.width) << s.name;
    EXPECT_EQ(tile->Height(), s.height) << s.name;
  }
  // Tile r1c1 covers image rows -7..248 and columns -6..249; its picture row k is image row
  // 248 - k.
  const Image tile = *test::DecodeJpeg(Vrml("A_1_ortho_r1c1.jpg"));
  const auto pixel = [&](int x, int y) {
    const auto row = tile.Row(y);
    return Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  };
  // JPEG is lossy, so colours are compared with some slack, still far less than the gaps between
  // the pattern's levels.
  const auto near = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) < 16 && std::abs(a.g - b.g) < 16 && std::abs(a.b - b.b) < 16;
  };
  // Picture column x is image column x - 6: 200 gives 194, right of the change at 130, and 20
  // gives 14, left of it. Rows run backwards, so picture row 10 is image row 248 - 10 = 238.
  EXPECT_TRUE(near(pixel(200, 10), Rgb{220, 220, 230}));   // image row 238: bright, blue side
  EXPECT_TRUE(near(pixel(20, 200), Rgb{230, 40, 40}));     // image row 48: dark, red side
  EXPECT_TRUE(near(pixel(128, 253), Rgb{255, 255, 255}));  // image row -5: top padding
  EXPECT_TRUE(near(pixel(2, 100), Rgb{255, 255, 255}));    // image column -4: left padding
  // The last row's tile starts at image row 248 and ends in the bottom padding (rows 258..).
  const Image bottom = *test::DecodeJpeg(Vrml("A_1_ortho_r2c1.jpg"));
  const auto bottom_row = bottom.Row(0);  // image row 264
  // Picture column 100 is image column 94, where the pattern's red is 230. Only the white padding
  // can exceed 240.
  EXPECT_GT(bottom_row[3 * 100], 240);
  const auto top_row = bottom.Row(16);  // image row 248
  // The shared row 248 is bright, so its green is 220. With the tile the right way up, this
  // picture row would lie in the padding.
  EXPECT_LT(std::abs(top_row[3 * 200 + 1] - 220), 16);
}

// The heights of one patch, as written.
std::vector<double> PatchHeights(const std::string& text, const std::string& tile_name) {
  // Relies on a patch's texture address coming before its heights, and on the tile being named in
  // the text: the search for the heights starts at the address.
  const std::size_t url = text.find("url [\"" + tile_name + "\"]");
  // 9 is the length of "height [" with its line end, so reading starts at the first number.
  const std::size_t begin = text.find("height [\n", url) + 9;
  const std::size_t end = text.find("]   #end height", begin);
  std::istringstream in(text.substr(begin, end - begin));
  std::vector<double> heights;
  // Reads until the numbers run out; they come row by row, west to east within a row.
  for (double h; in >> h;) heights.push_back(h);
  return heights;
}

TEST_F(SceneWriter, TerrainFollowsTheElevationsUnderEachGridPoint) {
  // A tilted plane: 3 m per 0.001 degree of longitude eastward, 2 m per 0.001 degree of
  // latitude northward, whole metres on the cell corners (the raster's corner lies half a cell
  // beyond its reference point), so bilinear samples lie on it too.
  const auto plane = [](double lon, double lat) {
    return 1200.0 + 3000.0 * (lon + 120.0505) + 2000.0 * (lat - 44.9995);
  };
  ned_ = test::MakeNed(-120.05, 45.2, 0.001, 150, 200, plane);
  struct Case {
    bool mosaic;
    int vrml_top;
  };
  // The mosaic case has no margin and no row limits, so all of its points take the terrain. The
  // ortho case is shifted within the raster and limited to the scanned rows.
  for (const Case c : {Case{false, 100}, Case{true, 0}}) {
    SCOPED_TRACE(c.mosaic ? "mosaic" : "ortho");
    OrthoSetUp setup;
    setup.mosaic = c.mosaic;
    setup.vrml_top = c.vrml_top;
    // 8.5 x 8 - 7 + 100 = 161, the limit itself. A point must lie beyond it to take the terrain,
    // so this whole grid row is expected on the floor.
    setup.imagery_top = 160;  // grid row 8 of the first tile lies exactly on row 161
    auto writer = MakeWriter(setup);
    ASSERT_EQ(writer->TileImage(PatternImage(260, 258), bar_), TilingResult::kDone);
    const std::string text = writer->SceneText();
    const std::vector<double> heights = PatchHeights(text, "A_1_ortho_r1c1.jpg");
    // 31 points span 30 steps of 8.5 pixels, which is 255 pixels, from the first pixel of a
    // 256-pixel tile to its last.
    ASSERT_EQ(heights.size(), 31u * 31u);
    int on_terrain = 0;
    for (int zi = 0; zi < 31; ++zi) {
      for (int xi = 0; xi < 31; ++xi) {
        // Tile r1c1 starts 6 pixels left of and 7 above the image; an ortho's imagery raster
        // starts 33 pixels into the TIFF and at raster row 100. The frame's pixel (0, 0) is
        // centred on (500000, 5000000).
        double column = 8.5 * xi - 6, row = 8.5 * zi - 7;
        bool inside = true;
        if (!c.mosaic) {
          column -= 33;
          row += 100;
          // The limits lie one row inside the scanned rows 160 and 330, and the comparison is
          // strict. Points outside them stay on the floor even where elevations exist.
          inside = 161 < row && row < 329 && 1 < column && column < 1598;
        }
        double expected = kFloor;
        if (inside) {
          // Columns count from the pixel's outer edge, half a cell before its centre: column 0 is
          // 499997.5 east. Rows run south, so row 0 is 5000002.5 north and the northing falls by 5
          // m a row.
          const double easting = 500000.0 - 2.5 + 5.0 * column;
          const double northing = 5000000.0 + 2.5 - 5.0 * row;
          double lat = 0, lon = 0;
          CProjection reference;
          reference.SetCentralMeridian(-120);
          reference.TmToGeo(northing, easting, 0, lat, lon, kDatumGrs80);
          // Terrain below the floor is lifted to it.
          expected = std::max(plane(lon, lat), double{kFloor});
          ++on_terrain;
        }
        EXPECT_NEAR(heights[zi * 31 + xi], expected, 0.06) << "point " << xi << ", " << zi;
      }
    }
    // Guards against a pass with nearly everything on the floor. The ortho case has grid rows 9 to
    // 27 and columns 5 to 30 inside, 19 x 26 = 494 points; the mosaic has all 961.
    EXPECT_GT(on_terrain, 400);
  }
}

TEST_F(SceneWriter, WithoutElevationDataEveryPointLiesOnTheFloor) {
  auto writer = MakeWriter();
  // Replaces the grid that MakeWriter set, before the tiling.
  writer->SetElevationSource(nullptr, BilHeader{}, kFloor);
  ASSERT_EQ(writer->TileImage(PatternImage(260, 258), bar_), TilingResult::kDone);
  const std::string text = writer->SceneText();
  // Exact equality works because 1000.5 has an exact binary form.
  for (const double h : PatchHeights(text, "A_1_ortho_r1c1.jpg")) EXPECT_EQ(h, 1000.5);
  EXPECT_FLOAT_EQ(writer->MaxElevation(), kFloor);
}

TEST_F(SceneWriter, GridLinesFrameTheSceneWithAMargin) {
  // An unrotated scene of 1000 x 500 m on a floor of 834.5 m: 272 x 102 padded pixels.
  auto writer = std::make_unique<VrmlSceneWriter>(messages_, logos_.path(), georef_);
  writer->PrepareVrmlFolder(out_ / "A_1_ortho.tif", true);
  BilHeader frame = test::ImageryFrame(500000.0, 5000000.0, 1.0, 0.0);
  BilGeoref georef = get_hdr_georef(frame);
  // The pixel sizes are chosen so that the padded 272 x 102 pixels measure 1000 x 500 m, which
  // gives round coordinates.
  georef.pix_siz_x = 1000.0 / 272;
  georef.pix_siz_y = 500.0 / 102;
  // georef is a copy, so the changed sizes have to be put back into the header.
  set_hdr_georef(georef, frame);
  writer->SetImageryRaster(frame);
  writer->SetElevationSource(nullptr, BilHeader{}, 834.5);
  ASSERT_EQ(writer->TileImage(PatternImage(260, 100), bar_), TilingResult::kDone);
  const std::string text = writer->SceneText();
  // The margin is a twentieth of each side, 50 m and 25 m. Four equal steps per side then give
  // 1100 / 4 = 275 m across and 550 / 4 = 137.5 m down. Fractions are dropped, so -25 + 137.5 =
  // 112.5 is written as 112 and 387.5 as 387.
  EXPECT_THAT(text, HasSubstr("\t\t\tpoint [\n"
                              "\t\t\t\t-50 734 -25 #nw\n"
                              "\t\t\t\t-50 734 112\n"
                              "\t\t\t\t-50 734 250\n"
                              "\t\t\t\t-50 734 387\n"
                              "\t\t\t\t-50 734 525 #sw\n"
                              "\t\t\t\t225 734 525\n"
                              "\t\t\t\t500 734 525\n"
                              "\t\t\t\t775 734 525\n"
                              "\t\t\t\t1050 734 525 #se\n"
                              "\t\t\t\t1050 734 387\n"
                              "\t\t\t\t1050 734 250\n"
                              "\t\t\t\t1050 734 112\n"
                              "\t\t\t\t1050 734 -25 #se\n"
                              "\t\t\t\t775 734 -25\n"
                              "\t\t\t\t500 734 -25\n"
                              "\t\t\t\t225 734 -25\n"
                              "\t\t\t] #end point\n"));
}

TEST_F(SceneWriter, RotationTurnsTheSceneAboutItsCentre) {
  // The ortho above is 272 x 272 padded pixels of 5 m; a 260 x 100 one is 272 x 102.
  struct Case {
    double rotation;
    const char* line;
    float width, depth;
  };
  // The text gives the angle in radians, and in its remark in whole degrees with the sign turned:
  // 30.7 becomes 0.536 and -30. Width and depth are those of the upright box around the turned
  // scene, such as 1360 cos + 510 sin. At 90 degrees the two sides simply change places, and for
  // -37 the sine counts without its sign.
  const Case cases[] = {
      {0.0, "Transform {rotation 0 1 0  0.000\t#0 deg\n", 1360, 510},
      {30.7, "Transform {rotation 0 1 0  0.536\t#-30 deg\n", 1360 * 0.85985f + 510 * 0.51060f,
       1360 * 0.51060f + 510 * 0.85985f},
      {90.0, "Transform {rotation 0 1 0  1.571\t#-90 deg\n", 510, 1360},
      {-37.0, "Transform {rotation 0 1 0 -0.646\t#37 deg\n", 1360 * 0.79864f + 510 * 0.60182f,
       1360 * 0.60182f + 510 * 0.79864f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    OrthoSetUp setup;
    setup.rotation = c.rotation;
    auto writer = MakeWriter(setup);
    ASSERT_EQ(writer->TileImage(PatternImage(260, 100), bar_), TilingResult::kDone);
    const std::string text = writer->SceneText();
    // Nested transforms act from the inside out: the scene's centre moves to the origin, the scene
    // turns there, and then it moves back. The centre is half of 1360 x 510 m, that is 680 and
    // 255.
    EXPECT_THAT(text, HasSubstr("Transform {translation  680.0 0  255.0\nchildren [\n" +
                                std::string(c.line) +
                                "children [\nTransform {translation -680.0 0 -255.0\n"));
    EXPECT_NEAR(writer->SceneWidth(), c.width, 0.1);
    EXPECT_NEAR(writer->SceneDepth(), c.depth, 0.1);
  }
}

// The world without its logo blocks.
std::string WithoutLogos(std::string text) {
  // A logo with no block in the text is skipped, so the same function serves whichever logos were
  // found.
  for (const char* comment : {"#VARN logo\n", "#TOLMER logo\n", "#QUESK logo\n", "#BRISA logo\n"}) {
    const std::size_t begin = text.find(comment);
    if (begin == std::string::npos) continue;
    // Cuts up to and including the first closing line after the remark; that line is 13 characters
    // long with its line end.
    const std::size_t end = text.find("} #Transform\n", begin) + 13;
    text.erase(begin, end - begin);
  }
  return text;
}

TEST_F(SceneWriter, MissingLogosAreLeftOutAndTheRestIsUnchanged) {
  test::TempDir no_logos;
  // An existing but empty logo folder, so each logo is missing.
  auto plain = MakeWriter({}, no_logos.path());
  ASSERT_EQ(plain->TileImage(PatternImage(260, 258), bar_), TilingResult::kDone);
  ASSERT_TRUE(plain->WriteScene());
  const std::string without = test::ReadFileBytes(Vrml("A_1_ortho.wrl"));
  EXPECT_THAT(without, Not(HasSubstr("_Logo.png")));
  EXPECT_TRUE(MatchingFiles(out_ / "vrml/*.png").empty());

  auto with = MakeWriter();
  ASSERT_EQ(with->TileImage(PatternImage(260, 258), bar_), TilingResult::kDone);
  const std::string text = with->SceneText();
  EXPECT_THAT(text, HasSubstr("#VARN logo\n"));
  // The fixture supplies two of the four logos; a missing one leaves no block behind while the
  // others are still written.
  EXPECT_THAT(text, Not(HasSubstr("#TOLMER logo\n")));
  // Taking the blocks out must give the logo-free world exactly, which shows that logos shift
  // nothing else in the text.
  EXPECT_EQ(WithoutLogos(text), without);
}

TEST_F(SceneWriter, AWorldThatCannotBeWrittenIsReportedAndLeavesNoFile) {
  // A directory under the world's own name cannot be replaced by a file, so the write fails
  // although the folder accepts new files.
  std::filesystem::create_directories(out_ / "vrml/A_1_ortho.wrl");  // in the world's way
  auto writer = MakeWriter();
  ASSERT_EQ(writer->TileImage(PatternImage(260, 258), bar_), TilingResult::kDone);
  EXPECT_FALSE(writer->WriteScene());
  EXPECT_THAT(messages_.messages, testing::ElementsAre("Unable to open vrml file for output:\n" +
                                                       Vrml("A_1_ortho.wrl")));
  // The temporary must be gone too, not only the final name left alone.
  for (const auto& entry : std::filesystem::directory_iterator(out_ / "vrml")) {
    EXPECT_FALSE(IsPartialFileName(entry.path().filename().string())) << entry.path();
  }
  EXPECT_TRUE(MatchingFiles(out_ / "vrml/*.png").empty());  // logos are not copied
  EXPECT_TRUE(Exists(Vrml("A_1_ortho_r1c1.jpg")));          // the tiles stay
}

// Refuses tiles of one given size and leaves the others to the base class. The four kinds of tile
// in a 260 x 258 image all differ in size, so a size picks out one place where the tiling can
// fail.
class FailingTileWriter : public VrmlSceneWriter {
 public:
  FailingTileWriter(MessageSink& messages, const Georeference& georef, int failing_width,
                    int failing_height)
      : VrmlSceneWriter(messages, "", georef),
        failing_width_(failing_width),
        failing_height_(failing_height) {}

 protected:
  std::optional<Image> CreateTileImage(int width, int height) override {
    if (width == failing_width_ && height == failing_height_) return std::nullopt;
    return VrmlSceneWriter::CreateTileImage(width, height);
  }

 private:
  int failing_width_, failing_height_;
};

TEST_F(SceneWriter, ATileImageThatCannotBeMadeEndsTheTilingWithItsMessage) {
  struct Case {
    int width, height;
    const char* message;
  };
  // In order: the full tile, the right edge, the bottom edge and the corner, each with its own
  // message.
  for (const Case& c : {Case{256, 256, "Error creating 1st new CxImage tile."},
                        Case{17, 256, "Error creating 2nd new CxImage tile."},
                        Case{256, 17, "Error creating 3rd new CxImage tile."},
                        Case{17, 17, "Error creating 4th new CxImage tile."}}) {
    SCOPED_TRACE(c.message);
    messages_.messages.clear();
    FailingTileWriter writer(messages_, georef_, c.width, c.height);
    writer.PrepareVrmlFolder(out_ / "A_1_ortho.tif", false);
    // Row ranges and elevations are not set here; the tiling and the world's text do without them.
    writer.SetImageryRaster(test::ImageryFrame(500000.0, 5000000.0, 5.0, 0.0));
    EXPECT_EQ(writer.TileImage(PatternImage(260, 258), bar_), TilingResult::kTileFailed);
    EXPECT_THAT(messages_.messages, testing::ElementsAre(c.message));
    // The caller goes on: the world is still written.
    EXPECT_TRUE(writer.WriteScene());
  }
}

TEST_F(SceneWriter, StopDuringTilingLeavesNoWorldAndSparesTheNeighbours) {
  std::filesystem::create_directories(out_ / "vrml");
  // Tile r9c9 lies outside what this image can produce, so only a clean-up by name can remove it.
  const char* earlier[] = {"A_1_ortho.wrl", "A_1_ortho_views.json", "A_1_ortho_r9c9.jpg"};
  // Names close to the world's own: a longer base name, a file that is no tile despite the shared
  // beginning, and a logo that other worlds in the folder may use. A clean-up with too wide a
  // pattern would take them.
  const char* neighbours[] = {"A_1_ortho2.wrl", "A_1_ortho2_r1c1.jpg", "A_1_ortho_notes.jpg",
                              "A_10_ortho_r1c1.jpg", "Varn_Logo.png"};
  for (const char* name : earlier) out_.WriteFile(std::string("vrml/") + name, "old");
  for (const char* name : neighbours) out_.WriteFile(std::string("vrml/") + name, "keep");

  auto writer = MakeWriter();
  EXPECT_FALSE(Exists(Vrml("A_1_ortho_r9c9.jpg")));  // earlier tiles go when the folder is set up
  // The callback says stop the first time it is asked.
  EXPECT_EQ(writer->TileImage(PatternImage(600, 600), bar_, [] { return true; }),
            TilingResult::kStopped);
  // After a stop the writer must refuse the world, or a later call would bring back a scene whose
  // tiles are gone.
  EXPECT_FALSE(writer->WriteScene());
  for (const char* name : earlier) EXPECT_FALSE(Exists(Vrml(name))) << name;
  EXPECT_TRUE(MatchingFiles(out_ / "vrml/A_1_ortho_r*").empty());
  for (const char* name : neighbours) {
    EXPECT_EQ(test::ReadFileBytes(Vrml(name)), "keep") << name;
  }
  EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(SceneWriter, TheFolderAndNameComeFromTheSourcePath) {
  VrmlSceneWriter ortho(messages_, "", georef_);
  ortho.PrepareVrmlFolder(out_ / "A_1_ortho.tif", false);
  // The folder is vrml beside the source file, and the base name is the source's name without its
  // extension.
  EXPECT_EQ(ortho.VrmlFolder(), out_ / "vrml");
  EXPECT_EQ(ortho.BaseName(), "A_1_ortho");
  EXPECT_EQ(ortho.WorldPath(), out_ / "vrml/A_1_ortho.wrl");
  EXPECT_TRUE(IsDirectory(out_ / "vrml"));

  // The mosaic names its world after a source file that does not exist.
  VrmlSceneWriter mosaic(messages_, "", georef_);
  mosaic.PrepareVrmlFolder(out_ / "030722_2104_VadavirEzovo_mosaic.plf", true);
  EXPECT_EQ(mosaic.WorldPath(), out_ / "vrml/030722_2104_VadavirEzovo_mosaic.wrl");
}

}  // namespace
}  // namespace cg
