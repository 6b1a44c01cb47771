#include "ortho/node_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace cg {
namespace {

static_assert(std::is_trivially_copyable_v<Node>);
constexpr std::size_t kNodes = static_cast<std::size_t>(kNodeGridSize) * kNodeGridSize;

// Footprint half-sizes of a pixel in grid cells: a quarter cell at nadir, growing with the
// slant range across (1 / cos^2) and along (1 / cos) the scan.
struct Footprint {
  double across = 0.0;  // rx, columns
  double along = 0.0;   // ry, rows
};

struct FootprintTable {
  std::array<Footprint, kScanPositions> of{};
  FootprintTable() {
    for (int j = 0; j < kScanPositions; ++j) {
      const double alpha = (j - 840 + 0.5) * 120.0 / 1680.0;
      const double ca = std::cos(alpha * kOrthoDegToRad);
      of[static_cast<std::size_t>(j)] = {0.25 / (ca * ca), 0.25 / ca};
    }
  }
};

const Footprint& FootprintOf(int j) {
  static const FootprintTable table;
  return table.of[static_cast<std::size_t>(std::clamp(j, 0, kScanPositions - 1))];
}

}  // namespace

std::unique_ptr<NodeGrid> NodeGrid::Allocate() {
  NodeGrid grid;
  // The grid's memory is the one large allocation of an ortho; running short of it is a
  // condition the ortho reports, not an error of the program.
  try {
    grid.nodes_ = std::make_unique_for_overwrite<Node[]>(kNodes);
    grid.touched_.fill(true);  // nothing is known about memory that was never cleared
    return std::make_unique<NodeGrid>(std::move(grid));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::span<Node> NodeGrid::Row(int r) {
  return {nodes_.get() + static_cast<std::size_t>(r) * kNodeGridSize,
          static_cast<std::size_t>(kNodeGridSize)};
}

std::span<const Node> NodeGrid::Row(int r) const {
  return {nodes_.get() + static_cast<std::size_t>(r) * kNodeGridSize,
          static_cast<std::size_t>(kNodeGridSize)};
}

void NodeGrid::ClearRow(int r) {
  if (!touched_[static_cast<std::size_t>(r)]) return;
  const std::span<Node> row = Row(r);
  std::memset(row.data(), 0, row.size_bytes());
  touched_[static_cast<std::size_t>(r)] = false;
}

void NodeGrid::CopyRow(int from, int to) {
  if (!touched_[static_cast<std::size_t>(from)]) {
    ClearRow(to);
    return;
  }
  const std::span<const Node> source = Row(from);
  std::memcpy(Row(to).data(), source.data(), source.size_bytes());
  touched_[static_cast<std::size_t>(to)] = true;
}

double DepositWeight(double dx, double dy, double rx, double ry) {
  // With cos theta = dx / d and sin theta = dy / d the reach is 2 sqrt(rx^2 dx^2 + ry^2 dy^2)
  // / d, so the weight needs no angle.
  const double d2 = dx * dx + dy * dy;
  if (d2 == 0.0) return 1.0;
  const double q = std::sqrt(rx * rx * dx * dx + ry * ry * dy * dy);
  return 1.0 - d2 / (4.0 * q);
}

void NodeGrid::DepositSample(int j, bool no_data, std::int32_t a, std::int32_t b, double x,
                             double y) {
  const Footprint& f = FootprintOf(j);
  const double rx = f.across;
  const double ry = f.along;
  // Written so that positions that are not numbers are refused too; far positions are refused
  // before they are turned into node numbers.
  constexpr double kFar = kNodeGridSize + 2.0;
  if (!(x + rx > -2.0 && x - rx < kFar && y + ry > -2.0 && y - ry < kFar)) return;
  const int c0 = std::max(0, static_cast<int>(std::floor(x - rx)));
  const int c1 = std::min(kNodeGridSize - 1, static_cast<int>(std::ceil(x + rx)));
  const int r0 = std::max(0, static_cast<int>(std::floor(y - ry)));
  const int r1 = std::min(kNodeGridSize - 1, static_cast<int>(std::ceil(y + ry)));
  const double sa = a;
  const double sb = b;
  for (int r = r0; r <= r1; ++r) {
    const double dy = r - y;
    Node* row = nodes_.get() + static_cast<std::size_t>(r) * kNodeGridSize;
    for (int c = c0; c <= c1; ++c) {
      const double w = DepositWeight(c - x, dy, rx, ry);
      if (!(w > 0.4)) continue;
      Node& node = row[c];
      node.WeightedSumA += w * sa;
      node.WeightedSumB += w * sb;
      node.WeightSum += w;
      ++node.HitCount;
      if (no_data && w > 0.5) node.NoDataMark = 1;
      touched_[static_cast<std::size_t>(r)] = true;
    }
  }
}

}  // namespace cg
