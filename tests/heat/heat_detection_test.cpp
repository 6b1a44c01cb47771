// Heat detection on synthetic counts: ground of every ordinary kind stays cold, flame is found
// in its own cells, saturation is intense heat, cells without data or without background are
// left alone.
#include "heat/heat_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "heat/heat_scene.h"

namespace cg {
namespace {

using test::HeatScene;
using test::Planck;

std::set<std::pair<int, int>> HotCells(const HeatDetection& d, HeatCellClass only = kNotHot) {
  std::set<std::pair<int, int>> cells;
  for (const HotCell& cell : d.hot) {
    if (only != kNotHot && cell.heat_class != only) continue;
    cells.insert({cell.column, cell.row});
  }
  return cells;
}

TEST(BackgroundRelation, FollowsTheGroundWhateverItsTemperatureAndIgnoresFlame) {
  // Fields warming from west to east over 7 K and over 30 K, each with a burning block of
  // 6 x 6 cells.
  struct Field {
    double west_k, per_cell_k;
  };
  for (const Field field : {Field{287.0, 0.06}, Field{275.0, 0.25}}) {
    SCOPED_TRACE(field.per_cell_k);
    HeatScene scene;
    scene.fire_share = [](int x, int y) {
      return x >= 50 && x < 56 && y >= 50 && y < 56 ? 0.05 : 0.0;
    };
    scene.ground = [=](int x, int y) {
      return field.west_k + field.per_cell_k * x + 0.4 * std::sin(y * 0.3);
    };
    const CountsGrid grid = scene.Make();
    const BackgroundRelation relation = BackgroundRelation::Learn(grid);
    ASSERT_GT(relation.Bands(), 5);
    const double ref_a = Planck(3.9, 300.0), ref_b = Planck(10.5, 300.0);
    // Close to the channels' own relation over the ground's temperatures, and near it up to
    // 3 K beyond them.
    const double coolest = field.west_k + 0.5, warmest = field.west_k + 119 * field.per_cell_k;
    for (double t = coolest - 3.0; t <= warmest + 3.0; t += 0.5) {
      SCOPED_TRACE(t);
      const double a = scene.offset_a + scene.gain_a * Planck(3.9, t) / ref_a;
      const double b = scene.offset_b + scene.gain_b * Planck(10.5, t) / ref_b;
      const double tolerance = t < coolest || t > warmest ? 16.0 : 5.0;
      EXPECT_NEAR(relation.ExpectedA(static_cast<std::int16_t>(std::lround(b))), a, tolerance);
    }
  }
}

struct ColdCase {
  const char* name;
  std::function<double(int, int)> ground;
  std::function<double(int, int)> glint = [](int, int) { return 0.0; };
};

TEST(HeatDetection, GroundWithoutFireStaysCold) {
  const auto base = [](int x, int y) {
    return 291.0 + 1.2 * std::sin(x * 0.11) + 0.9 * std::cos(y * 0.07);
  };
  const ColdCase cases[] = {
      {"textured ground", base},
      {"a road 6 K warmer, 3 cells wide",
       [=](int x, int y) {
         return base(x, y) + (test::SegmentDistance(x, y, 0, 20, 119, 90) < 1.5 ? 6.0 : 0.0);
       }},
      {"a road 6 K cooler",
       [=](int x, int y) {
         return base(x, y) - (test::SegmentDistance(x, y, 10, 0, 60, 119) < 1.5 ? 6.0 : 0.0);
       }},
      {"a river 9 K cooler, 5 cells wide",
       [=](int x, int y) {
         return base(x, y) - (test::SegmentDistance(x, y, 0, 100, 119, 30) < 2.5 ? 9.0 : 0.0);
       }},
      {"a sunlit slope 4 K warmer than the shaded one beside it",
       [=](int x, int y) { return base(x, y) + (x > 60 ? 4.0 : 0.0); }},
      {"a warm spot 5 K above its surroundings",
       [=](int x, int y) { return base(x, y) + (std::hypot(x - 40, y - 70) < 2.0 ? 5.0 : 0.0); }},
      {"sunlight glinting in scan A alone", base,
       [](int x, int y) { return std::hypot(x - 80, y - 40) < 1.5 ? 3000.0 : 0.0; }},
  };
  for (const ColdCase& c : cases) {
    SCOPED_TRACE(c.name);
    HeatScene scene;
    scene.ground = c.ground;
    scene.glint = c.glint;
    const CountsGrid grid = scene.Make();
    const HeatDetection d = DetectHeat(grid);
    EXPECT_TRUE(d.hot.empty()) << d.hot.size() << " hot cells, the first at column "
                               << (d.hot.empty() ? 0 : d.hot.front().column) << ", row "
                               << (d.hot.empty() ? 0 : d.hot.front().row);
  }
}

struct FireCase {
  const char* name;
  double share;
  double kelvin;
  HeatCellClass expected;
};

TEST(HeatDetection, FlameIsFoundInItsOwnCell) {
  const FireCase cases[] = {
      {"two square decimetres of flame in a 16 m2 cell", 0.0012, 850.0, kHot},
      {"a cooler flame", 0.004, 650.0, kHot},
      {"enough flame to saturate scan A", 0.02, 850.0, kIntense},
      {"flame over most of the cell", 0.6, 900.0, kIntense},
  };
  for (const FireCase& c : cases) {
    SCOPED_TRACE(c.name);
    HeatScene scene;
    scene.fire_k = c.kelvin;
    scene.fire_share = [&](int x, int y) { return x == 37 && y == 81 ? c.share : 0.0; };
    const CountsGrid grid = scene.Make();
    const HeatDetection d = DetectHeat(grid);
    EXPECT_EQ(HotCells(d), (std::set<std::pair<int, int>>{{37, 81}}));
    EXPECT_EQ(d.ClassAt(37, 81), c.expected);
  }
}

TEST(HeatDetection, GroundFarWarmerThanItsSurroundingsIsHeatWithoutFlame) {
  // Ground 25 K above its surroundings (embers under ash, a burnt patch still hot): scan B
  // alone says it is heat.
  HeatScene scene;
  const auto base = scene.ground;
  scene.ground = [=](int x, int y) {
    return base(x, y) + (x >= 70 && x < 72 && y >= 30 && y < 32 ? 25.0 : 0.0);
  };
  const CountsGrid grid = scene.Make();
  const HeatDetection d = DetectHeat(grid);
  EXPECT_EQ(HotCells(d), (std::set<std::pair<int, int>>{{70, 30}, {71, 30}, {70, 31}, {71, 31}}));
}

TEST(HeatDetection, CellsWithoutDataAreNeverHotAndDoNotHideFlameBesideThem) {
  HeatScene scene;
  // A hole without data (missing scan lines) across a field with two flames: one inside the
  // hole, one at its edge.
  scene.has_data = [](int, int y) { return y < 58 || y > 61; };
  scene.fire_share = [](int x, int y) {
    return (x == 20 && y == 59) || (x == 90 && y == 62) ? 0.003 : 0.0;
  };
  const CountsGrid grid = scene.Make();
  const HeatDetection d = DetectHeat(grid);
  EXPECT_EQ(HotCells(d), (std::set<std::pair<int, int>>{{90, 62}}));
}

TEST(HeatDetection, ACellWithTooLittleBackgroundIsJudgedOnlyBySaturation) {
  // Islands of 5 x 5 cells with data in a grid without: never background enough.
  for (const auto& [share, expected] : {std::pair{0.0008, 0}, std::pair{0.05, 1}}) {
    SCOPED_TRACE(share);
    HeatScene scene;
    scene.has_data = [](int x, int y) { return x % 40 < 5 && y % 40 < 5; };
    scene.fire_share = [&](int x, int y) { return x == 42 && y == 42 ? share : 0.0; };
    const CountsGrid grid = scene.Make();
    const HeatDetection d = DetectHeat(grid);
    EXPECT_EQ(static_cast<int>(d.hot.size()), expected);
    EXPECT_EQ(d.without_background, 1);
  }
}

TEST(HeatDetection, AWideFireIsHotThroughAndThrough) {
  // A burning disc 30 cells across: its middle lies far from any background, but every cell
  // of it saturates; the fringe with a small share of flame is hot.
  HeatScene scene;
  scene.fire_share = [](int x, int y) {
    const double r = std::hypot(x - 60, y - 60);
    return r < 15.0 ? 0.5 : (r < 16.0 ? 0.002 : 0.0);
  };
  const CountsGrid grid = scene.Make();
  const HeatDetection d = DetectHeat(grid);
  int missed = 0, outside = 0;
  const std::set<std::pair<int, int>> hot = HotCells(d);
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x) {
      const double r = std::hypot(x - 60, y - 60);
      const bool in = hot.count({x, y}) > 0;
      if (r < 16.0 && !in) ++missed;
      if (r >= 16.0 && in) ++outside;
    }
  }
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace cg
