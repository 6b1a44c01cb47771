#include "mosaic/mosaic_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "geo/projection.h"
#include "imageio/tiff.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/ortho_fixture.h"
#include "platform/message_pump.h"
#include "support/outside_tool.h"
#include "support/recording_message_sink.h"
#include "support/recording_status_bar.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

using test::OrthoFixture;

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

// An input and an output directory and what a mosaic run reports.
class MosaicTest : public testing::Test {
 protected:
  MosaicTest() {
    MakeDirectory(dir_ / "in");
    MakeDirectory(dir_ / "out");
    MakeDirectory(dir_ / "program");
  }

  std::string In() const { return dir_ / "in/"; }
  std::string Out(const std::string& name = "") const { return dir_ / ("out/" + name); }

  // A north-up ortho of 5 m cells whose imagery band's north-west corner lies at (x, y) on the
  // grid of `meridian`; pixel(column, band row) gives the imagery, 0 around it.
  std::string Ortho(const std::string& title, double x, double y, double meridian, int lines,
                    std::function<std::uint8_t(int, int)> imagery) {
    OrthoFixture f;
    f.lines = lines;
    f.a = 5.0;
    f.x0 = x - 5.0 * 32;
    f.y0 = y + 5.0 * 609;
    f.meridian = meridian;
    f.sum_b = 1000.0 * 100;
    f.sum_sq_b = 1000.0 * 1000 * 100 + 99 * 400.0;
    f.num_pts = 100;
    f.pixel = [lines, imagery](int column, int row) -> std::uint8_t {
      if (column < 33 || column > 1632 || row < 609 || row > lines - 120) return 0;
      return imagery(column - 33, row - 609);
    };
    return test::WriteOrthoFile(Out(title + "_ortho.tif"), f);
  }

  void Build(const std::vector<std::string>& orthos, MessagePump* pump = nullptr) {
    NullMessagePump no_pump;
    const ProductContext context{.output_dir = Out(),
                                 .program_dir = dir_ / "program",
                                 .stop_requested = stop_,
                                 .doc = doc_,
                                 .messages = messages_,
                                 .status_bar = status_,
                                 .pump = pump != nullptr ? *pump : no_pump};
    BuildMosaic(context, orthos, In());
  }

  // The mosaic TIFF read back (palette expanded).
  Image MosaicTiff(const std::string& group) {
    std::string error;
    std::optional<Image> image = LoadTiff(Out(group + "_mosaic.tif"), error);
    EXPECT_TRUE(image) << error;
    return image ? *image : *Image::Create24(1, 1, {});
  }

  test::TempDir dir_;
  bool stop_ = false;
  CCindralBaseDoc doc_;
  RecordingMessageSink messages_;
  test::RecordingStatusBar status_;
};

TEST(MosaicFileNames, FromTheFirstOrthoPath) {
  const MosaicFileNames n = MosaicFileNamesFor("/out/A_1_ortho.tif");
  EXPECT_EQ(n.stem, "/out/A");
  EXPECT_EQ(n.group_name, "A");
  EXPECT_EQ(n.jpg, "/out/jpeg/A_mosaic.jpg");
  EXPECT_EQ(n.tif, "/out/A_mosaic.tif");
  EXPECT_EQ(n.tfw, "/out/A_mosaic.tfw");
  EXPECT_EQ(n.vrml_source, "/out/A_mosaic.plf");
  EXPECT_EQ(MosaicFileNamesFor("/o/030722_2104_VadavirEzovo_2_ortho.tif").group_name,
            "030722_2104_VadavirEzovo");
  EXPECT_EQ(CompanionImagePath("/o/030722_2104_VadavirEzovo_2_ortho.tif", "/in/"),
            "/in/030722_2104_VadavirEzovo_2.tif");
}

TEST_F(MosaicTest, TwoOrthosMakeTheMapFilesWithoutElevationData) {
  // Two strips 8 km wide and 1.2 km deep, the second 2 km south of the first; a dark
  // 100 m square in the first.
  const double x = 500000.0, y = 4983000.0;
  const std::vector<std::string> orthos = {
      Ortho("A_1", x, y, -120, 969,
            [](int c, int r) -> std::uint8_t {
              return c >= 400 && c < 420 && r >= 100 && r < 120 ? 254 : 20;
            }),
      Ortho("A_2", x, y - 2000, -120, 969, [](int, int) -> std::uint8_t { return 60; }),
  };
  Build(orthos);

  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0], std::string(kMosaicNoNedMessage) + In() + "A");
  for (const char* name : {"A_mosaic.tif", "A_mosaic.tfw", "jpeg/A_mosaic.jpg"}) {
    EXPECT_TRUE(IsRegularFile(Out(name))) << name;
  }
  EXPECT_FALSE(Exists(Out("vrml")));
  std::vector<std::string> labels;  // the phases the status bar showed, in order
  for (const ProgressState& shown : status_.published) {
    if (labels.empty() || labels.back() != shown.label) labels.push_back(shown.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Initializing", "Reading", "Finishing"}));
  const test::CommandResult jpeg =
      test::RunShellCommand("gdalinfo -checksum '" + Out("jpeg/A_mosaic.jpg") + "'");
  EXPECT_EQ(jpeg.exit_code, 0) << jpeg.out;

  // 8 km by 3.2 km of 25.4 m cells; the band edges at columns 32 and 1632, rows 609 and
  // H - 119.
  const Image map = MosaicTiff("A");
  EXPECT_EQ(map.Width(), static_cast<int>(8000 / kMosaicCellSize + 1) + 1);
  EXPECT_EQ(map.Height(), static_cast<int>((2000 + 241 * 5) / kMosaicCellSize + 1) + 1);
  // The dark square: ortho columns 400..419, band rows 100..119 of the first strip lie 2000 to
  // 2100 m east and 500 to 600 m south of the map's north-west cell centre.
  auto grey = [&](double east, double south) {
    return map.Row(static_cast<int>(south / kMosaicCellSize +
                                    0.5))[3 * static_cast<int>(east / kMosaicCellSize + 0.5)];
  };
  EXPECT_LT(grey(2050, 550), 30);
  EXPECT_GT(grey(1950, 550), 200);
  EXPECT_GT(grey(2150, 550), 200);
  EXPECT_GT(grey(2050, 450), 200);
  // Between the strips the background shows; red, green and blue appear nowhere.
  const int gap = static_cast<int>(1600 / kMosaicCellSize);
  const std::uint8_t* p = map.Row(gap).data() + 3 * 100;
  EXPECT_NEAR(p[0], kMosaicBackground, 6);  // reduced to the palette with error diffusion
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
}

// GDAL reads the mosaic TIFF with its world file: its corners are the geographic positions of
// the map's corners (its geographic box) within one cell.
TEST_F(MosaicTest, GdalPlacesTheTiffByItsWorldFile) {
  // 30 km east of the meridian, where the grid's north turns from true north.
  Build({Ortho("E_1", 530000, 4983000, -120, 1500, [](int, int) -> std::uint8_t { return 90; })});
  const test::CommandResult info = test::RunShellCommand("gdalinfo '" + Out("E_mosaic.tif") + "'");
  ASSERT_EQ(info.exit_code, 0) << info.out;
  ASSERT_NE(info.out.find("E_mosaic.tfw"), std::string::npos) << info.out;
  GridBox box;  // the band's corners, as the mosaic takes them
  box.Add(530000, 4983000);
  box.Add(530000 + 8000, 4983000 - 5.0 * (1500 - 119 - 609));
  const BilHeader raster = *MosaicRasterFor(box);
  const Georeference georef = Georeference::AboutMeridian(-120, kDatumWgs84);
  struct Corner {
    const char* label;
    double column, row;
  };
  for (const Corner& c : {Corner{"Upper Left", 0, 0}, Corner{"Lower Left", 0, 1.0 * raster.y},
                          Corner{"Upper Right", 1.0 * raster.x, 0},
                          Corner{"Lower Right", 1.0 * raster.x, 1.0 * raster.y}}) {
    const std::size_t at = info.out.find(c.label);
    ASSERT_NE(at, std::string::npos) << info.out;
    double lon = 0, lat = 0;
    ASSERT_EQ(std::sscanf(info.out.c_str() + info.out.find('(', at) + 1, "%lf , %lf", &lon, &lat),
              2);
    double e = 0, n = 0, want_lat = 0, want_lon = 0;
    pix_2_world(c.column, c.row, e, n, raster);
    georef.TmToGeo(n, e, want_lat, want_lon, kDatumWgs84);
    const double cell_lon = kMosaicCellSize / (111320.0 * std::cos(want_lat * M_PI / 180));
    const double cell_lat = kMosaicCellSize / 111130.0;
    EXPECT_NEAR(lon, want_lon, cell_lon) << c.label;
    EXPECT_NEAR(lat, want_lat, cell_lat) << c.label;
  }
}

TEST_F(MosaicTest, ElevationDataGivesTheMosaicItsWorld) {
  // A flat 1234 m elevation raster of 0.01 degree cells over the map.
  const int columns = 40, rows = 30;
  std::string heights;
  for (int i = 0; i < columns * rows; ++i) heights += std::string("\x04\xd2", 2);  // 1234
  dir_.WriteFile("in/F.bil", heights);
  dir_.WriteFile("in/F.hdr", "BYTEORDER M\nLAYOUT BIL\nNROWS 30\nNCOLS 40\nNBANDS 1\nNBITS 16\n");
  dir_.WriteFile("in/F.blw", "0.01\n0\n0\n-0.01\n-119.8\n45.1\n");
  Build({Ortho("F_1", 530000, 4983000, -120, 900, [](int, int) -> std::uint8_t { return 90; })});
  EXPECT_TRUE(messages_.messages.empty()) << messages_.messages.front();
  const std::string world = test::ReadFileBytes(Out("vrml/F_mosaic.wrl"));
  EXPECT_NE(world.find("ElevationGrid"), std::string::npos);
  EXPECT_NE(world.find("1234.0"), std::string::npos);
  EXPECT_TRUE(IsRegularFile(Out("vrml/F_mosaic_r1c1.jpg")));
  for (const char* name : {"F_mosaic.tif", "F_mosaic.tfw", "jpeg/F_mosaic.jpg"}) {
    EXPECT_TRUE(IsRegularFile(Out(name))) << name;
  }
}

TEST_F(MosaicTest, StopWhileCompositingWritesNoMosaicFile) {
  const std::vector<std::string> orthos = {
      Ortho("B_1", 500000, 4983000, -120, 900, [](int, int) -> std::uint8_t { return 50; }),
      Ortho("B_2", 500000, 4981000, -120, 900, [](int, int) -> std::uint8_t { return 50; })};
  StoppingPump pump(stop_, 2 + 200);  // the two steps of the first pass, then 200 rows
  Build(orthos, &pump);
  EXPECT_TRUE(stop_);
  EXPECT_TRUE(messages_.messages.empty());
  EXPECT_FALSE(Exists(Out("B_mosaic.tif")));
  EXPECT_FALSE(Exists(Out("B_mosaic.tfw")));
  EXPECT_TRUE(IsDirectory(Out("jpeg")));
  EXPECT_TRUE(MatchingFiles(Out("jpeg/*")).empty());
  EXPECT_EQ(MatchingFiles(Out("*")).size(), 3u);  // the two orthos and jpeg/
}

TEST_F(MosaicTest, UnreadableOrthosAreReportedAndLeftOut) {
  const std::string good =
      Ortho("C_2", 500000, 4983000, -120, 800, [](int, int) -> std::uint8_t { return 50; });
  const std::string bytes = test::ReadFileBytes(good);
  const std::string truncated = dir_.WriteFile("out/C_3_ortho.tif", bytes.substr(0, 700 * 1728));
  std::string moved = bytes;
  moved[4] = moved[5] = moved[6] = 0;  // directory offset 0x??000000: far beyond the file
  moved[7] = 0x40;
  const std::string bad_offset = dir_.WriteFile("out/C_4_ortho.tif", moved);
  const std::string big_endian = dir_.WriteFile("out/C_5_ortho.tif", "MM" + bytes.substr(2));
  Build({Out("C_1_ortho.tif"), good, truncated, bad_offset, big_endian});
  const std::vector<std::string> want = {
      std::string(kUnableToOpenOrthoMessage) + Out("C_1_ortho.tif"),
      std::string(kInvalidDirectoryMessage) + truncated,
      std::string(kInvalidDirectoryMessage) + bad_offset,
      std::string(kInvalidByteOrderMessage) + big_endian,
      // The second pass meets the files that pass 1 refused no more.
      std::string(kMosaicNoNedMessage) + In() + "C",
  };
  EXPECT_EQ(messages_.messages, want);
  EXPECT_TRUE(IsRegularFile(Out("C_mosaic.tif")));
}

// An ortho rewritten by GDAL, its strips elsewhere in the file, makes the same map as the
// ortho it was made from; a compressed copy is refused with a message naming it.
TEST_F(MosaicTest, OrthosRewrittenByGdalMakeTheSameMap) {
  CG_REQUIRE_TOOL("gdal_translate");
  const std::string ortho = Ortho("R_1", 530000, 4983000, -120, 900, [](int c, int r) {
    return static_cast<std::uint8_t>(1 + (c / 8 + r / 8) % 200);
  });
  Build({ortho});
  const std::string moved = Out("S_1_ortho.tif");
  const std::string packed = Out("S_2_ortho.tif");
  for (const auto& [options, copy] :
       {std::pair{"-co BLOCKYSIZE=5", moved}, std::pair{"-co COMPRESS=DEFLATE", packed}}) {
    const test::CommandResult translated = test::RunShellCommand(
        std::string("gdal_translate -q ") + options + " '" + ortho + "' '" + copy + "'");
    ASSERT_EQ(translated.exit_code, 0) << translated.out;
  }
  messages_.messages.clear();
  Build({moved, packed});
  ASSERT_FALSE(messages_.messages.empty());
  EXPECT_EQ(messages_.messages.front(), std::string(kOrthoLayoutMessage) + packed);
  const Image want = MosaicTiff("R");
  const Image got = MosaicTiff("S");
  ASSERT_EQ(got.Width(), want.Width());
  ASSERT_EQ(got.Height(), want.Height());
  for (int y = 0; y < want.Height(); ++y) {
    ASSERT_TRUE(std::equal(want.Row(y).begin(), want.Row(y).end(), got.Row(y).begin())) << y;
  }
}

TEST_F(MosaicTest, OrthosOnDifferentMeridiansLandWhereTheyBelong) {
  // Two strips side by side on the ground near 45 N 119.6 W: the western one made about
  // -120, the eastern one about -121 (rotated by the meridians' convergence there). The map is
  // drawn about -121, the last ortho's meridian, and shows them edge to edge.
  const double west_x = 530000.0, top_y = 4983000.0;
  Ortho("D_1", west_x, top_y, -120, 900,
        [](int c, int) -> std::uint8_t { return c < 1590 ? 60 : 254; });
  // The eastern strip's north-west corner, and its first row's direction, on the -121 grid.
  auto on_121 = [&](double x, double y, double& xo, double& yo) {
    xo = x;
    yo = y;
    ReprojectToMeridian(Georeference::AboutMeridian(-120, kDatumWgs84), xo, yo,
                        Georeference::AboutMeridian(-121, kDatumWgs84));
  };
  double ex = 0, ey = 0, fx = 0, fy = 0;
  on_121(west_x + 8000, top_y, ex, ey);
  on_121(west_x + 16000, top_y, fx, fy);
  OrthoFixture f;
  f.lines = 900;
  f.a = (fx - ex) / 1600;
  f.b = (fy - ey) / 1600;
  f.x0 = ex - f.a * 32 - f.b * 609;
  f.y0 = ey - f.b * 32 + f.a * 609;
  f.meridian = -121;
  f.pixel = [](int c, int r) -> std::uint8_t {
    return c < 33 || c > 1632 || r < 609 || r > 780 ? 0 : (c < 43 ? 180 : 60);
  };
  test::WriteOrthoFile(Out("D_2_ortho.tif"), f);
  Build({Out("D_1_ortho.tif"), Out("D_2_ortho.tif")});

  const Image map = MosaicTiff("D");
  // 16 km across; one row through both strips shows the dark east edge of the first and the
  // light west edge of the second next to each other, with no background between.
  EXPECT_NEAR(map.Width(), 16000 / kMosaicCellSize, 4);
  const int row = static_cast<int>(400 / kMosaicCellSize);
  int dark = -1, light = -1;
  for (int x = 0; x < map.Width(); ++x) {
    const int g = map.Row(row)[3 * x];
    if (g < 60 && dark < 0) dark = x;
    if (g > 100 && g < 140 && light < 0 && dark >= 0) light = x;
  }
  ASSERT_GE(dark, 0);
  ASSERT_GE(light, 0);
  EXPECT_NEAR(dark, (8000 - 50) / kMosaicCellSize, 1.5);
  EXPECT_LE(light - dark, 3);
}

}  // namespace
}  // namespace cg
