// Where the GIS exports put the fires, measured: a simulated mission is orthorectified in each
// geometry, the ortho COG is read with GDAL (its own geotransform and CRS), and every seen
// spot fire's hot blob is compared with the simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "export/gis_cog_reading.h"
#include "export/gis_mission.h"
#include "export/provenance.h"

namespace cg {
namespace {

using test::CogRaster;
using test::HotBlob;

struct Errors {
  int spots = 0;
  std::vector<double> metres;  // one per seen spot fire
};

// Every spot fire of the mission: the nearest hot blob within 25 cells (about 100 m) of where
// GDAL expects it is its blob; a fire without one was not seen (a gap of missing lines, the
// swath's edge).
Errors MeasureSpotFires(const test::GisMission& mission) {
  Errors errors;
  for (const test::GisRun& run : mission.runs) {
    const CogRaster cog = test::ReadCog(run.gis.ortho_tif);
    EXPECT_GT(cog.width, 0) << run.gis.ortho_tif;
    if (cog.width == 0) continue;
    const std::vector<HotBlob> blobs = test::HotBlobs(cog);
    for (const test::TruthFire& fire : mission.fires) {
      if (fire.kind != "spot" || fire.run != run.run) continue;
      ++errors.spots;
      double x = 0.0, y = 0.0;
      test::LonLatToPixel(cog, fire.lon, fire.lat, x, y);
      const HotBlob* nearest = nullptr;
      for (const HotBlob& b : blobs) {
        if (nearest == nullptr ||
            std::hypot(b.x - x, b.y - y) < std::hypot(nearest->x - x, nearest->y - y)) {
          nearest = &b;
        }
      }
      if (nearest == nullptr || std::hypot(nearest->x - x, nearest->y - y) > 25.0) continue;
      double lon = 0.0, lat = 0.0;
      test::PixelToLonLat(cog, nearest->x, nearest->y, lon, lat);
      errors.metres.push_back(test::GroundDistance(fire.lat, fire.lon, lat, lon));
    }
  }
  return errors;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

struct Case {
  GeometryMode geometry;
  double p95_limit_m;  // 95% of the seen fires within this
  double max_limit_m;  // none beyond this
};

class GisAccuracy : public testing::TestWithParam<Case> {};

TEST_P(GisAccuracy, SpotFiresLieWhereTheSimulatorPutThem) {
  const Case c = GetParam();
  const test::GisMission& mission = test::SharedGisMission(c.geometry);
  for (const test::GisRun& run : mission.runs) {
    EXPECT_TRUE(run.messages.empty()) << run.messages.front();
  }
  const Errors errors = MeasureSpotFires(mission);
  ASSERT_GE(errors.spots, 15);
  const int seen = static_cast<int>(errors.metres.size());
  EXPECT_GE(seen, errors.spots * 8 / 10) << "spot fires seen: " << seen << " of " << errors.spots;
  const double median = Percentile(errors.metres, 0.5);
  const double p95 = Percentile(errors.metres, 0.95);
  const double worst =
      errors.metres.empty() ? 0.0 : *std::max_element(errors.metres.begin(), errors.metres.end());
  std::printf(
      "%s geometry: %d of %d spot fires seen; error median %.1f m, 95%% %.1f m, max %.1f m\n",
      GeometryName(c.geometry), seen, errors.spots, median, p95, worst);
  EXPECT_LE(p95, c.p95_limit_m);
  if (c.max_limit_m > 0.0) {
    EXPECT_LE(worst, c.max_limit_m);
  }
  // What the exports claim about themselves must not be better than what was measured.
  const MeasuredAccuracy claimed = MeasuredAccuracyOf(c.geometry);
  EXPECT_GE(claimed.p95_m + 0.05, p95);
  EXPECT_GE(claimed.max_m + 0.05, worst);
}

INSTANTIATE_TEST_SUITE_P(Geometries, GisAccuracy,
                         testing::Values(Case{GeometryMode::kClassic, 15.0, 0.0},
                                         Case{GeometryMode::kExact, 5.0, 8.0}),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(GeometryName(param.param.geometry));
                         });

}  // namespace
}  // namespace cg
