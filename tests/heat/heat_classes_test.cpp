// Sorting hot cells into heat classes: small clusters become points at their weighted centres,
// larger ones intense and scattered heat inside a perimeter that keeps only large holes.
#include "heat/heat_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "heat/heat_scene.h"

namespace cg {
namespace {

using test::HeatScene;

std::vector<HeatCluster> Classify(const HeatScene& scene, const HeatClassOptions& options = {}) {
  const CountsGrid grid = scene.Make();
  return ClassifyHeat(grid, DetectHeat(grid), options);
}

// Whether a patch holds a non-zero value at grid cell (x, y).
bool Covers(const ClusterPatch& patch, int x, int y) {
  const int px = x - patch.column, py = y - patch.row;
  return px >= 0 && py >= 0 && px < patch.width && py < patch.height && patch.at(px, py) != 0;
}

TEST(HeatClasses, ASmallClusterIsOnePointAtItsWeightedCentre) {
  // Two flames two cells apart on level ground, the eastern one three times the flame of the
  // western one: one source, its centre three quarters of the way east.
  HeatScene scene;
  scene.ground = [](int, int) { return 291.0; };
  scene.fire_share = [](int x, int y) {
    if (y != 40) return 0.0;
    return x == 30 ? 0.0004 : (x == 32 ? 0.0012 : 0.0);
  };
  const std::vector<HeatCluster> clusters = Classify(scene);
  ASSERT_EQ(clusters.size(), 1u);
  const HeatCluster& c = clusters[0];
  EXPECT_TRUE(c.isolated);
  EXPECT_EQ(c.cells.size(), 2u);
  EXPECT_NEAR(c.centre_column, 30.5 + 0.75 * 2.0, 0.1);
  EXPECT_NEAR(c.centre_row, 40.5, 1e-9);
  EXPECT_DOUBLE_EQ(c.hot_area_m2, 2 * 16.0);
}

TEST(HeatClasses, FlamesFartherApartAreSeparateSources) {
  HeatScene scene;
  scene.ground = [](int, int) { return 291.0; };
  scene.fire_share = [](int x, int y) { return y == 40 && (x == 30 || x == 33) ? 0.0008 : 0.0; };
  const std::vector<HeatCluster> clusters = Classify(scene);
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_TRUE(clusters[0].isolated && clusters[1].isolated);
}

TEST(HeatClasses, AFrontIsIntenseHeatInScatteredHeatInsideOnePerimeter) {
  // A burning line 70 cells long: saturated along its middle, a faint fringe beside it, and
  // a gap of one cell without flame half-way.
  HeatScene scene;
  scene.fire_share = [](int x, int y) {
    const double d = test::SegmentDistance(x, y, 20, 30, 90, 70);
    if (std::abs(x - 55) <= 0 && d < 3.0) return 0.0;
    return d < 1.0 ? 0.3 : (d < 2.0 ? 0.0008 : 0.0);
  };
  const CountsGrid grid = scene.Make();
  const HeatDetection detection = DetectHeat(grid);
  const std::vector<HeatCluster> clusters = ClassifyHeat(grid, detection);
  ASSERT_EQ(clusters.size(), 1u);
  const HeatCluster& front = clusters[0];
  EXPECT_FALSE(front.isolated);
  EXPECT_GT(front.intense_cells, 60);
  int intense = 0, scattered = 0;
  for (const HotCell& cell : front.cells) {
    const int x = cell.column, y = cell.row;
    EXPECT_TRUE(Covers(front.perimeter, x, y)) << x << "," << y;
    const std::uint8_t value = front.classes.at(x - front.classes.column, y - front.classes.row);
    EXPECT_EQ(value, detection.ClassAt(x, y) == kIntense ? kPatchIntense : kPatchScattered);
    (value == kPatchIntense ? intense : scattered) += 1;
  }
  EXPECT_EQ(intense, front.intense_cells);
  EXPECT_GT(scattered, 60);
  // The gap is closed: inside the perimeter, and scattered heat.
  EXPECT_TRUE(Covers(front.perimeter, 55, 50));
  EXPECT_TRUE(Covers(front.classes, 55, 50));
  // Ground well away from the front is outside.
  EXPECT_FALSE(Covers(front.perimeter, 55, 60));
}

TEST(HeatClasses, ThePerimeterKeepsOnlyHolesFromTheMinimumArea) {
  // Rings of flame 2 cells wide around unburnt islands of radius 4 and 10 cells (about
  // 800 m2 and 5000 m2 of 16 m2 cells).
  for (const double island : {4.0, 10.0}) {
    SCOPED_TRACE(island);
    HeatScene scene;
    scene.fire_share = [=](int x, int y) {
      const double r = std::hypot(x - 60, y - 60);
      return r >= island && r < island + 2.0 ? 0.3 : 0.0;
    };
    HeatClassOptions options;
    options.min_hole_area_m2 = 1500.0;
    const std::vector<HeatCluster> clusters = Classify(scene, options);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(Covers(clusters[0].perimeter, 60, 60), island < 5.0);
  }
}

TEST(HeatClasses, ALargeClusterIsNotIsolatedByAreaOrByLength) {
  // A 12 x 12 block (2304 m2) and a thin line 20 cells long (80 m, 320 m2).
  const auto block = [](int x, int y) {
    return x >= 20 && x < 32 && y >= 20 && y < 32 ? 0.3 : 0.0;
  };
  const auto line = [](int x, int y) { return y == 80 && x >= 20 && x < 40 ? 0.3 : 0.0; };
  for (const auto& share :
       {std::function<double(int, int)>(block), std::function<double(int, int)>(line)}) {
    HeatScene scene;
    scene.fire_share = share;
    const std::vector<HeatCluster> clusters = Classify(scene);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_FALSE(clusters[0].isolated);
  }
}

}  // namespace
}  // namespace cg
