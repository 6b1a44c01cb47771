/*
 * Checks the simulator's coordinate conversion and its scan-line ground intersection against
 * positions worked out separately. Synthetic height grids around one reference point serve as
 * terrain, and each intersection test prepares a LineGeometry for one aircraft state before it
 * intersects single pixels. Hits are compared as east and north metres in the aircraft's local
 * frame, so the tolerances are lengths and not degrees.
 */
#include "sim/forward_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/geodesy.h"
#include "sim/terrain.h"

namespace cg::sim {
namespace {

constexpr double kLat = 44.0, kLon = -121.3;
constexpr double kCell = 2.0 / 3600.0;

// A grid of about 20 km around (kLat, kLon) with heights from `height(col, row)`.
template <typename F>
Terrain MakeTerrain(F height) {
  const int n = 400;
  // The corner lies 200 cells, about 0.111 degrees, west and north of the reference point, which
  // puts the aircraft near the middle of the grid.
  Terrain t(kLon - n / 2 * kCell, kLat + n / 2 * kCell, kCell, n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) t.Set(c, r, static_cast<std::int16_t>(height(c, r)));
  return t;
}

// East and north metres of a ground point at height h from the point at that height below the
// aircraft, in the aircraft's local frame.
void LocalOffset(const AircraftState& a, double lat, double lon, double h, double& east,
                 double& north) {
  const Vec3 p = GeodeticToEcef({lat, lon, h});
  // Both points take the same height h, so a height difference cannot leak into the horizontal
  // offset.
  const Vec3 o = GeodeticToEcef({a.lat, a.lon, h});
  const EnuFrame f = EnuAt(a.lat, a.lon);
  const Vec3 d = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  east = Dot(d, f.east);
  north = Dot(d, f.north);
}

TEST(SimGeodesy, EcefRoundTrip) {
  for (const Geodetic g : {Geodetic{44.05, -121.3, 3000.0}, Geodetic{-33.9, 151.2, -50.0},
                           Geodetic{89.9, 10.0, 8000.0}, Geodetic{0.0, 180.0, 0.0}}) {
    const Geodetic back = EcefToGeodetic(GeodeticToEcef(g));
    EXPECT_NEAR(back.lat, g.lat, 1e-10);
    // Longitude 180 may come back as -180; remainder turns that difference of 360 into 0.
    EXPECT_NEAR(std::remainder(back.lon - g.lon, 360.0), 0.0, 1e-10);
    EXPECT_NEAR(back.h, g.h, 1e-5);
  }
}

TEST(SimForwardModel, LevelFlightOverFlatGround) {
  const Terrain flat = MakeTerrain([](int, int) { return 500; });
  struct Case {
    double heading, pitch;
  };
  for (const Case c : {Case{0.0, 0.0}, Case{90.0, 0.0}, Case{237.5, 0.0}, Case{0.0, 2.0}}) {
    SCOPED_TRACE(testing::Message() << "heading " << c.heading << " pitch " << c.pitch);
    const AircraftState a{kLat, kLon, 2500.0, c.heading, c.pitch};
    LineGeometry geom;
    geom.Prepare(flat, a, 500.0);
    const double agl = 2000.0;
    const double hr = c.heading * kDegToRad;
    for (int j : {839, 840, 700, 1000}) {
      const GroundHit hit = geom.Intersect(j, 500.0);
      ASSERT_TRUE(hit.converged);
      EXPECT_NEAR(hit.height, 500.0, 1e-3);
      double e = 0, n = 0;
      LocalOffset(a, hit.lat, hit.lon, hit.height, e, n);
      // Right of the heading by agl tan(alpha) / cos(pitch), ahead by agl tan(pitch); the
      // earth's curvature adds millimetres this close to nadir.
      const double right =
          agl * std::tan(ScanAngleDegrees(j) * kDegToRad) / std::cos(c.pitch * kDegToRad);
      const double ahead = agl * std::tan(c.pitch * kDegToRad);
      // Rotates the right/ahead offset into east/north. At heading 90, ahead is east and right is
      // south: e = ahead, n = -right.
      EXPECT_NEAR(e, right * std::cos(hr) + ahead * std::sin(hr), 0.02);
      EXPECT_NEAR(n, -right * std::sin(hr) + ahead * std::cos(hr), 0.02);
    }
  }
}

TEST(SimForwardModel, NadirPixelsStraddleTheAircraft) {
  const Terrain flat = MakeTerrain([](int, int) { return 800; });
  const AircraftState a{kLat, kLon, 3000.0, 45.0, 0.0};
  LineGeometry geom;
  geom.Prepare(flat, a, 800.0);
  const GroundHit left = geom.Intersect(839, 800.0), right = geom.Intersect(840, 800.0);
  EXPECT_NEAR(0.5 * (left.lat + right.lat), a.lat, 1e-9);
  EXPECT_NEAR(0.5 * (left.lon + right.lon), a.lon, 1e-9);
  double e = 0, n = 0;
  LocalOffset(a, right.lat, right.lon, right.height, e, n);
  // Pixel 840 looks half a pixel off nadir, at 14 pixels a degree: 2200 m above ground times
  // tan(0.0357 degrees) is about 1.37 m.
  EXPECT_NEAR(std::hypot(e, n), 2200.0 * std::tan(0.5 / 14.0 * kDegToRad), 0.01);
  EXPECT_GT(e, 0.0);  // heading north-east: the right side is south-east
  EXPECT_LT(n, 0.0);
}

TEST(SimForwardModel, FastIntersectionMatchesExactOverHills) {
  // Hills of a few hundred metres with slopes up to about 0.25.
  const Terrain hills = MakeTerrain([](int c, int r) {
    return 1000.0 + 250.0 * std::sin(c * 0.045) * std::cos(r * 0.037) +
           80.0 * std::sin((c + r) * 0.11);
  });
  for (const AircraftState a : {AircraftState{kLat, kLon, 3000.0, 62.0, 1.4},
                                AircraftState{kLat + 0.02, kLon - 0.03, 2900.0, 242.0, -0.8}}) {
    LineGeometry geom;
    const double nadir = hills.HeightAtGrid(hills.GridX(a.lon), hills.GridY(a.lat));
    geom.Prepare(hills, a, nadir);
    // Each pixel starts from the height found for its neighbour, so the pixels must be visited in
    // order; the iteration limit below is checked with these close guesses, the first being the
    // height under the aircraft.
    double guess = nadir;
    for (int j = 0; j < kScanPixels; ++j) {
      const GroundHit fast = geom.Intersect(j, guess);
      guess = fast.height;
      ASSERT_TRUE(fast.converged) << j;
      EXPECT_LE(fast.iterations, 12) << j;
      // Convergence and iteration count are checked for every pixel, the exact solution only for
      // each 97th and the last, so both ends of the scan are compared.
      if (j % 97 != 0 && j != kScanPixels - 1) continue;
      const GroundHit exact = geom.IntersectExact(j);
      double e = 0, n = 0;
      LocalOffset(a, fast.lat, fast.lon, fast.height, e, n);
      double ex = 0, nx = 0;
      LocalOffset(a, exact.lat, exact.lon, exact.height, ex, nx);
      EXPECT_NEAR(e, ex, 0.01) << j;
      EXPECT_NEAR(n, nx, 0.01) << j;
      EXPECT_NEAR(fast.height, exact.height, 0.005) << j;
      EXPECT_NEAR(fast.range, exact.range, 0.02) << j;
    }
  }
}

}  // namespace
}  // namespace cg::sim
