// The ortho's working grid: 1600 x 1600 nodes, each gathering the samples of the pixels whose
// ground points fall near it, weighted by distance. Rows are numbered from the far end of the
// frame (ahead of the aircraft) downward; node (c, r) stands for grid position (c, r) exactly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "ortho/scanner_geometry.h"

namespace cg {

struct Node {
  double WeightedSumA;  // sum of weight x scan A sample
  double WeightedSumB;  // sum of weight x scan B sample
  double WeightSum;
  std::int32_t HitCount;    // deposits received
  std::uint8_t NoDataMark;  // 1 once a pixel without data landed with a weight above 0.5
};

class NodeGrid {
 public:
  // The grid's memory, uninitialised (ClearRow every row before use); null when it cannot be
  // had.
  static std::unique_ptr<NodeGrid> Allocate();

  std::span<Node> Row(int r);
  std::span<const Node> Row(int r) const;
  Node& At(int c, int r) { return Row(r)[static_cast<std::size_t>(c)]; }
  const Node& At(int c, int r) const { return Row(r)[static_cast<std::size_t>(c)]; }

  // Sets every node of the row to zero.
  void ClearRow(int r);
  // Copies row `from` onto row `to`, every field.
  void CopyRow(int from, int to);
  // True when the row may hold a deposit since it was last cleared. Clearing or copying an
  // empty row needs no work.
  bool RowTouched(int r) const { return touched_[static_cast<std::size_t>(r)]; }

  // Adds a pixel to the nodes around its continuous grid position (x, y): every candidate node
  // within the pixel's footprint (columns floor(x - rx)..ceil(x + rx), rows floor(y - ry)..
  // ceil(y + ry), rx = 0.25 / cos^2 and ry = 0.25 / cos of the scan angle of position j) whose
  // weight 1 - 0.5 d / reach exceeds 0.4 receives weight x each sample, the weight and a hit;
  // a pixel without data (no_data) also marks the nodes it reaches with a weight above 0.5.
  // Nodes outside the grid are skipped.
  void DepositSample(int j, bool no_data, std::int32_t a, std::int32_t b, double x, double y);

 private:
  NodeGrid() = default;
  std::unique_ptr<Node[]> nodes_;
  std::array<bool, kNodeGridSize> touched_{};
};

// Weight of a node at offset (dx, dy) cells from a pixel whose footprint has half-sizes rx
// across and ry along: 1 - 0.5 d / reach, the reach being the footprint ellipse's
// sqrt((2 rx cos theta)^2 + (2 ry sin theta)^2) in the node's direction theta. 1 at the pixel.
double DepositWeight(double dx, double dy, double rx, double ry);

}  // namespace cg
