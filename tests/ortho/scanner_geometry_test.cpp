// Where a scanner pixel meets the ground: the line of sight from the aircraft through the scan
// angle, followed down to the elevation raster.
#include "ortho/scanner_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace cg {
namespace {

constexpr double kPi = 3.14159265358979323846;

double TanDegrees(double degrees) { return std::tan(degrees * kPi / 180.0); }
// Degrees from straight down, negative on the left. Zero falls between pixels 839 and 840, so
// pixel 0 is at -59.96 and pixel 1679 at +59.96, exact mirror images of each other.
double ScanAngle(int j) { return (j - 839.5) / 14.0; }

// A small elevation raster around 45 N, 120 W (cells of 0.001 degrees), held in memory.
struct World {
  BilHeader header;
  std::vector<std::uint8_t> data;

  // The defaults put the aircraft position of Line() in the middle of the raster, with room for
  // the widest line of sight. The elevation function is called only here and is not kept.
  explicit World(std::function<std::int16_t(int, int)> elevation, double west = -120.1,
                 double north = 45.1, int cols = 200, int rows = 200) {
    set_hdr_dims(cols, rows, 1, kBilInt16, header);
    header.byte_order = kBilLsbFirst;
    BilGeoref georef;
    georef.pix_siz_x = georef.pix_siz_y = 0.001;
    georef.reg_x = west;
    georef.reg_y = north;
    georef.coord_type = 2;
    set_hdr_georef(georef, header);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // Going through an unsigned type keeps the bit pattern of a negative elevation. The low
        // byte goes first to match kBilLsbFirst: 500 is 0x01F4 and is stored as F4 01.
        const auto v = static_cast<std::uint16_t>(elevation(c, r));
        data.push_back(static_cast<std::uint8_t>(v & 0xFF));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
      }
    }
  }
};

World Flat(std::int16_t z) {
  return World([z](int, int) { return z; });
}

// The log keeps scaled integers: position in 1/3600000 degree, altitude in hundredths of a metre,
// heading in hundredths of a degree, so 90 becomes 9000. Longitude -120 becomes -432000000, which
// still fits 32 bits. Fields not set here, such as Pitch and Roll, stay zero.
LogRec Line(double heading, double altitude = 1500.0) {
  LogRec rec{};
  rec.Latitude = static_cast<std::int32_t>(45.0 * 3600000);
  rec.Longitude = static_cast<std::int32_t>(-120.0 * 3600000);
  rec.Altitude = static_cast<std::int32_t>(altitude * 100);
  rec.Heading = static_cast<std::uint16_t>(heading * 100);
  rec.Track = rec.Heading;
  rec.ScanTiming = 5040;
  return rec;
}

class ScannerGeometry : public ::testing::Test {
 protected:
  // Places the frame from `line` over `world`, whose elevations average `average`.
  LocateContext Context(const World& world, const LogRec& line, float average) {
    TerrainEstimate terrain{average, average};
    const float scale =
        SetUpImgBil(line, static_cast<float>(line.AltitudeMetres()),
                    static_cast<float>(line.TrackDegrees()), terrain, frame_, georef_);
    LocateContext context;
    // The context borrows pointers to the world's buffers and to frame_. The world must be a named
    // object that outlives the context, and a second call overwrites the frame an earlier context
    // points to.
    context.elevation = {&world.header, world.data.data()};
    context.frame = &frame_;
    context.grid_scale = scale;
    context.average_elevation = average;
    return context;
  }

  // The central meridian runs through the aircraft, so grid north and true north agree there and
  // the tests can compare easting and northing directly with the heading.
  const Georeference georef_ = Georeference::AboutMeridian(-120, kDatumGrs80);
  BilHeader frame_;
};

TEST_F(ScannerGeometry, LevelFlightNorthSeesEachPixelAtItsScanAngleEast) {
  const World world = Flat(500);
  // The recorded altitude is 1499.99997 m: hundredths times the single-precision 0.01.
  const LogRec line = Line(0.0);
  const LocateContext context = Context(world, line, 500.0f);
  const LineGeometry g = PrepareLineGeometry(line, false, georef_);
  for (const int j : {0, 420, 839, 840, 1200, 1679}) {
    SCOPED_TRACE(j);
    const GroundPoint p = LocateSample(g, j, context, 500.0, georef_);
    ASSERT_TRUE(p.on_ground);
    EXPECT_NEAR(p.easting - g.easting, (g.altitude - 500.0) * TanDegrees(ScanAngle(j)), 1e-6);
    EXPECT_NEAR(p.northing, g.northing, 1e-6);
    EXPECT_EQ(p.elevation, 500.0);
    EXPECT_EQ(p.passes, 1);
  }
  // The middle pixel looks half a pixel right of straight down.
  EXPECT_NEAR(LocateSample(g, 840, context, 500.0, georef_).easting - g.easting, 0.6234, 1e-4);
}

TEST_F(ScannerGeometry, HeadingEastPutsTheRightSideSouth) {
  const World world = Flat(500);
  const LogRec line = Line(90.0);
  const LocateContext context = Context(world, line, 500.0f);
  const LineGeometry g = PrepareLineGeometry(line, false, georef_);
  const GroundPoint right = LocateSample(g, 1679, context, 500.0, georef_);
  const GroundPoint left = LocateSample(g, 0, context, 500.0, georef_);
  EXPECT_NEAR(right.northing - g.northing, -(g.altitude - 500.0) * TanDegrees(ScanAngle(1679)),
              1e-6);
  EXPECT_NEAR(left.northing - g.northing, (g.altitude - 500.0) * TanDegrees(ScanAngle(1679)), 1e-6);
  // The recorded heading is 89.999998 degrees (hundredths times the single-precision 0.01).
  EXPECT_NEAR(right.easting, g.easting, 1e-3);
}

TEST_F(ScannerGeometry, FirstLineLiesAlongTheBottomOfTheFrame) {
  const World world = Flat(500);
  const LogRec line = Line(30.0);
  const LocateContext context = Context(world, line, 500.0f);
  const LineGeometry g = PrepareLineGeometry(line, false, georef_);
  const GroundPoint left = LocateSample(g, 0, context, 500.0, georef_);
  const GroundPoint right = LocateSample(g, 1679, context, 500.0, georef_);
  // The frame reaches 60 degrees to each side, 1732.1 m from 1000 m up, but the edge pixels look
  // out at 59.96 degrees and land at 1729.6 m. The shortfall is a little over one column of 2.165
  // m, hence the tolerance of 1.
  EXPECT_NEAR(left.column, 1.0, 1.0);
  EXPECT_NEAR(right.column, 1599.5, 1.0);
  EXPECT_NEAR(left.row, 1600.5, 0.5);
  EXPECT_NEAR(right.row, 1600.5, 0.5);
  EXPECT_DOUBLE_EQ(frame_.rotation, -30.0);
  EXPECT_FLOAT_EQ(static_cast<float>(frame_.pix_siz_x),
                  static_cast<float>(2.0 * 1000.0 * std::sqrt(3.0) / 1600.0));
}

TEST_F(ScannerGeometry, RollIsTheEarlyLogAngleOrNothing) {
  LogRec line = Line(0.0);
  line.Roll = 3000;  // recorded roll: never used
  line.ScanTiming = 10000;
  const double early = -240.0 / 10000 * 210.0 * kPi / 180.0;  // -5.04 degrees
  // With the flag set, the angle comes from ScanTiming by the formula above, and level pitch
  // leaves r21 and r22 as its plain sine and cosine. With the flag off the roll is exactly zero,
  // so those checks use equality.
  EXPECT_NEAR(PrepareLineGeometry(line, true, georef_).r21, std::sin(early), 1e-12);
  EXPECT_NEAR(PrepareLineGeometry(line, true, georef_).r22, std::cos(early), 1e-12);
  EXPECT_EQ(PrepareLineGeometry(line, false, georef_).r21, 0.0);
  EXPECT_EQ(PrepareLineGeometry(line, false, georef_).r22, 1.0);
}

TEST_F(ScannerGeometry, LinesOfSightThatNeverReachTheGroundAreLeftOut) {
  const World world = Flat(500);
  const LocateContext context = Context(world, Line(0.0), 500.0f);
  LogRec upside_down = Line(0.0);
  // Half a turn in hundredths of a degree, which points the line of sight at the sky.
  upside_down.Pitch = 18000;
  LogRec no_timing = Line(0.0);
  no_timing.ScanTiming = 0;  // an early log's angle divides by it
  for (const LineGeometry& g : {PrepareLineGeometry(upside_down, false, georef_),
                                PrepareLineGeometry(no_timing, true, georef_)}) {
    for (const int j : {0, 840, 1679}) {
      EXPECT_FALSE(LocateSample(g, j, context, 500.0, georef_).on_ground) << j;
    }
  }
}

TEST_F(ScannerGeometry, OffTheRasterTheLowestElevationStandsIn) {
  // The raster lies ten degrees east and five south of the aircraft, so lookups miss it. Its 500 m
  // also equals the starting average, so a result of 300 can come only from the lowest elevation
  // passed in.
  const World elsewhere([](int, int) { return std::int16_t{500}; }, -110.0, 40.0);
  const LocateContext context = Context(elsewhere, Line(0.0), 500.0f);
  const LineGeometry g = PrepareLineGeometry(Line(0.0), false, georef_);
  const GroundPoint p = LocateSample(g, 1200, context, 300.0, georef_);
  EXPECT_TRUE(p.on_ground);
  EXPECT_TRUE(p.used_lowest);
  EXPECT_EQ(p.elevation, 300.0);
  EXPECT_EQ(p.passes, 2);  // the second lookup moves nothing
  EXPECT_NEAR(p.easting - g.easting, (g.altitude - 300.0) * TanDegrees(ScanAngle(1200)), 1e-6);
}

TEST_F(ScannerGeometry, OverACliffTheSearchStopsAfterEightPasses) {
  // High ground from 800 m east of the aircraft: at 500 m the pixel lands on it, at 1000 m
  // short of it, and so on.
  const double cliff_lon = -120.0 + 800.0 / 78710.0;
  const World cliff([&](int c, int) {
    return static_cast<std::int16_t>(-120.1 + c * 0.001 > cliff_lon ? 1000 : 500);
  });
  const LocateContext context = Context(cliff, Line(0.0), 500.0f);
  const LineGeometry g = PrepareLineGeometry(Line(0.0), false, georef_);
  // Pixel 1500 looks 47.18 degrees to the right. With the ground at 500 m it lands 1079 m east, on
  // the plateau; at 1000 m it lands 540 m east, short of it. The two answers alternate without
  // settling, so the pass limit has to end the search.
  const GroundPoint p = LocateSample(g, 1500, context, 500.0, georef_);
  EXPECT_EQ(p.passes, 8);
  EXPECT_FALSE(p.used_lowest);
}

}  // namespace
}  // namespace cg
