// Spreading a pixel over the grid nodes around its ground point.
#include "ortho/node_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace cg {
namespace {

// The weight as it has always been written: through the polar angle of the node's offset
// (pi as 3.14159265359) and the footprint ellipse's reach in that direction.
double PolarWeight(double dx, double dy, double rx, double ry) {
  constexpr double kPi = 3.14159265359;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d == 0.0) return 1.0;
  double theta = 0.0;
  if (dx == 0.0) {
    theta = dy >= 0.0 ? kPi / 2 : 3 * kPi / 2;
  } else {
    theta = std::atan(dy / dx);
    if (dx < 0.0) theta += kPi;
    if (dx > 0.0 && dy < 0.0) theta += 2 * kPi;
  }
  const double reach =
      std::sqrt(std::pow(2 * rx * std::cos(theta), 2) + std::pow(2 * ry * std::sin(theta), 2));
  return 1.0 - 0.5 * d / reach;
}

void Footprint(int j, double& rx, double& ry) {
  const double ca = std::cos((j - 840 + 0.5) * 120.0 / 1680.0 * 0.017453292519944444);
  rx = 0.25 / (ca * ca);
  ry = 0.25 / ca;
}

class NodeGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_ = NodeGrid::Allocate();
    ASSERT_TRUE(grid_);
    for (int r = 0; r < kNodeGridSize; ++r) grid_->ClearRow(r);
  }
  std::unique_ptr<NodeGrid> grid_;
};

TEST(DepositWeight, EqualsThePolarFormula) {
  const std::tuple<double, double, double, double> cases[] = {
      {0.3, 0.2, 0.25, 0.25}, {-0.7, 0.1, 0.25, 0.25}, {0.0, -0.4, 1.0, 0.5}, {0.0, 0.6, 1.0, 0.5},
      {-1.2, -0.3, 1.0, 0.5}, {0.9, -0.9, 0.6, 0.4},   {1e-9, 0.5, 0.3, 0.3}, {2.5, 0.0, 1.0, 0.5},
  };
  for (const auto& [dx, dy, rx, ry] : cases) {
    EXPECT_NEAR(DepositWeight(dx, dy, rx, ry), PolarWeight(dx, dy, rx, ry), 1e-12)
        << dx << ", " << dy;
  }
  EXPECT_EQ(DepositWeight(0.0, 0.0, 0.25, 0.25), 1.0);
}

TEST_F(NodeGridTest, APixelOnANodeGivesItWeightOne) {
  grid_->DepositSample(840, false, 70, 1000, 100.0, 200.0);
  const Node& n = grid_->At(100, 200);
  EXPECT_EQ(n.WeightSum, 1.0);
  EXPECT_EQ(n.WeightedSumA, 70.0);
  EXPECT_EQ(n.WeightedSumB, 1000.0);
  EXPECT_EQ(n.HitCount, 1);
  // At nadir the footprint reaches no other node.
  EXPECT_EQ(grid_->At(101, 200).HitCount, 0);
  EXPECT_EQ(grid_->At(100, 199).HitCount, 0);
}

TEST_F(NodeGridTest, AnEdgePixelReachesTheNodesItsFootprintCovers) {
  // At the swath's edge the footprint is four times wider across and twice longer along.
  const double x = 10.3, y = 20.7;
  grid_->DepositSample(0, true, 5, 7, x, y);
  double rx = 0.0, ry = 0.0;
  Footprint(0, rx, ry);
  int received = 0;
  for (int r = 18; r <= 24; ++r) {
    for (int c = 7; c <= 14; ++c) {
      const Node& n = grid_->At(c, r);
      const bool candidate = c >= 9 && c <= 12 && r >= 20 && r <= 22;
      const double w = PolarWeight(c - x, r - y, rx, ry);
      SCOPED_TRACE(testing::Message() << c << "," << r << " w " << w);
      EXPECT_EQ(n.HitCount, candidate && w > 0.4 ? 1 : 0);
      if (n.HitCount == 0) continue;
      ++received;
      EXPECT_NEAR(n.WeightSum, w, 1e-12);
      EXPECT_NEAR(n.WeightedSumB, 7 * w, 1e-12);
      // A pixel without data still adds its samples, and marks the nodes it reaches well.
      EXPECT_EQ(n.NoDataMark, w > 0.5 ? 1 : 0);
    }
  }
  EXPECT_GE(received, 4);
}

TEST_F(NodeGridTest, NodesOutsideTheGridAreSkipped) {
  grid_->DepositSample(0, false, 1, 1, -0.2, 1599.6);  // partly outside
  EXPECT_GT(grid_->At(0, 1599).HitCount, 0);
  const double far[][2] = {{-5.0, 10.0},
                           {10.0, 1700.0},
                           {1e300, 5.0},
                           {std::numeric_limits<double>::quiet_NaN(), 3.0},
                           {std::numeric_limits<double>::infinity(), 3.0}};
  for (const auto& p : far) grid_->DepositSample(800, false, 1, 1, p[0], p[1]);
  int hits = 0;
  for (int r = 0; r < kNodeGridSize; ++r) {
    for (const Node& n : grid_->Row(r)) hits += n.HitCount;
  }
  EXPECT_EQ(hits, grid_->At(0, 1599).HitCount + grid_->At(1, 1599).HitCount +
                      grid_->At(0, 1598).HitCount + grid_->At(1, 1598).HitCount);
}

TEST_F(NodeGridTest, RowsCopyAndClearWhetherTheyHoldDataOrNot) {
  grid_->DepositSample(840, false, 3, 4, 50.0, 5.0);
  grid_->DepositSample(840, false, 3, 4, 50.0, 1206.0);
  grid_->CopyRow(5, 1205);
  grid_->CopyRow(6, 1206);  // an empty row clears the one it lands on
  grid_->ClearRow(5);
  EXPECT_EQ(grid_->At(50, 1205).HitCount, 1);
  EXPECT_EQ(grid_->At(50, 1206).HitCount, 0);
  EXPECT_EQ(grid_->At(50, 5).HitCount, 0);
  EXPECT_EQ(grid_->At(50, 5).WeightSum, 0.0);
}

}  // namespace
}  // namespace cg
