// The heat map searched window by window is the heat map of the whole raster: the same hot cells
// with the same figures, and the same features, whatever the windows' size, with fires lying
// across the windows' edges and corners.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heat/counts_source.h"
#include "heat/heat_classes.h"
#include "heat/heat_detection.h"
#include "heat/heat_map.h"
#include "heat/heat_scene.h"

namespace cg {
namespace {

// A burning front across the raster (saturated along its middle, a fringe beside it, a gap
// half-way), a wide burning block, a ring of flame around an unburnt island, spot fires on and
// beside the 37-cell windows' edges and corners, hot ground without flame, sun glint, and a
// band without data.
test::HeatScene Scene() {
  test::HeatScene scene;
  scene.width = 300;
  scene.height = 260;
  scene.fire_share = [](int x, int y) {
    const double d = test::SegmentDistance(x, y, 20, 40, 280, 200);
    if (std::abs(x - 150) <= 0 && d < 3.0) return 0.0;
    if (d < 1.0) return 0.3;
    if (d < 2.0) return 0.0008;
    // A burning block whose middle cells need the widest windows to find ground around them.
    if (x >= 196 && x < 236 && y >= 196 && y < 236) return 0.05;
    const double r = std::hypot(x - 220, y - 60);
    if (r >= 9.0 && r < 11.0) return 0.3;
    const int spots[][2] = {{37, 37}, {73, 74}, {111, 200}, {185, 36}, {36, 150}, {259, 259}};
    for (const auto& s : spots) {
      if (x == s[0] && y == s[1]) return 0.0012;
    }
    return 0.0;
  };
  scene.ground = [](int x, int y) {
    const double warm = std::hypot(x - 60, y - 220) < 4.0 ? 25.0 : 0.0;
    return 291.0 + 1.2 * std::sin(x * 0.11) + 0.9 * std::cos(y * 0.07 + 0.5 * x * 0.05) + warm;
  };
  scene.glint = [](int x, int y) { return x == 250 && y == 150 ? 900.0 : 0.0; };
  scene.has_data = [](int x, int y) { return !(y >= 230 && y < 234 && x > 100); };
  return scene;
}

std::string Wkt(const OGRGeometry& geometry) {
  char* text = nullptr;
  geometry.exportToWkt(&text);
  std::string wkt = text != nullptr ? text : "";
  CPLFree(text);
  return wkt;
}

TEST(HeatTiles, WindowByWindowIsTheWholeRaster) {
  const CountsGrid grid = Scene().Make();
  const HeatDetection whole = DetectHeat(grid);
  std::string error;
  const std::optional<HeatMap> whole_map = OutlineHeat(grid, ClassifyHeat(grid, whole), error);
  ASSERT_TRUE(whole_map) << error;
  ASSERT_GT(whole.hot.size(), 500u);

  for (const int tile : {37, 64, 128}) {
    SCOPED_TRACE("windows of " + std::to_string(tile) + " cells");
    MemoryCounts source(grid);
    const std::optional<HeatDetection> tiled = DetectHeat(source, {}, tile, {}, error);
    ASSERT_TRUE(tiled) << error;
    EXPECT_EQ(tiled->relation_bands, whole.relation_bands);
    EXPECT_EQ(tiled->residual_median, whole.residual_median);
    EXPECT_EQ(tiled->residual_sigma, whole.residual_sigma);
    EXPECT_EQ(tiled->scan_b_median, whole.scan_b_median);
    EXPECT_EQ(tiled->candidates, whole.candidates);
    EXPECT_EQ(tiled->without_background, whole.without_background);
    ASSERT_EQ(tiled->hot.size(), whole.hot.size());
    for (std::size_t k = 0; k < whole.hot.size(); ++k) {
      const HotCell &t = tiled->hot[k], &w = whole.hot[k];
      ASSERT_EQ(std::tuple(t.column, t.row, t.heat_class, t.a, t.b, t.excess, t.thermal),
                std::tuple(w.column, w.row, w.heat_class, w.a, w.b, w.excess, w.thermal))
          << "hot cell " << k;
    }

    HeatMapOptions options;
    options.tile = tile;
    const std::optional<HeatMap> map = MapHeat(source, options, {}, error);
    ASSERT_TRUE(map) << error;
    ASSERT_EQ(map->features.size(), whole_map->features.size());
    // Both ends of the front, which crosses many windows, lie in one perimeter.
    const OGRPoint west(500000.0 + 4.0 * 25.5, 4800000.0 - 4.0 * 43.5);
    const OGRPoint east(500000.0 + 4.0 * 274.5, 4800000.0 - 4.0 * 196.5);
    int fronts = 0;
    for (std::size_t k = 0; k < map->features.size(); ++k) {
      const HeatFeature &t = map->features[k], &w = whole_map->features[k];
      EXPECT_EQ(std::tuple(t.heat_class, t.area_m2, t.length_m, t.max_a, t.max_b),
                std::tuple(w.heat_class, w.area_m2, w.length_m, w.max_a, w.max_b))
          << "feature " << k;
      EXPECT_EQ(Wkt(*t.geometry), Wkt(*w.geometry)) << "feature " << k;
      fronts += t.heat_class == HeatClass::kPerimeter && t.geometry->Contains(&west) &&
                t.geometry->Contains(&east);
    }
    EXPECT_EQ(fronts, 1);
  }
}

}  // namespace
}  // namespace cg
