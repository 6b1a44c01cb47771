#include "heat/heat_classes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace cg {
namespace {

// Scan B counts above the background from which a cluster's centre is weighted by scan B.
constexpr float kScanBWeightingExcess = 100.0f;

struct Offset {
  int dx = 0;
  int dy = 0;
};

// The cells of a disc of `radius` cells around a cell (a 3 x 3 square for radius 1).
std::vector<Offset> Disc(int radius) {
  std::vector<Offset> disc;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy <= radius * radius + radius) disc.push_back({dx, dy});
    }
  }
  return disc;
}

ClusterPatch EmptyPatch(int column, int row, int width, int height) {
  ClusterPatch patch;
  patch.column = column;
  patch.row = row;
  patch.width = width;
  patch.height = height;
  patch.values.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return patch;
}

// Dilation (grow) or erosion (!grow) of the non-zero cells of a patch by a disc; cells beyond
// the patch count as 0.
ClusterPatch Morph(const ClusterPatch& in, const std::vector<Offset>& disc, bool grow) {
  ClusterPatch out = EmptyPatch(in.column, in.row, in.width, in.height);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      bool any = false, all = true;
      for (const Offset& o : disc) {
        const int nx = x + o.dx, ny = y + o.dy;
        const bool set = nx >= 0 && ny >= 0 && nx < in.width && ny < in.height && in.at(nx, ny);
        any = any || set;
        all = all && set;
      }
      out.values[static_cast<std::size_t>(y) * static_cast<std::size_t>(in.width) +
                 static_cast<std::size_t>(x)] = (grow ? any : all) ? 1 : 0;
    }
  }
  return out;
}

// Closes gaps of up to about `radius` cells: a dilation followed by an erosion.
ClusterPatch Close(const ClusterPatch& in, int radius) {
  if (radius <= 0) return in;
  const std::vector<Offset> disc = Disc(radius);
  return Morph(Morph(in, disc, true), disc, false);
}

// Fills the holes (regions of 0 that do not reach the patch's border through side-by-side
// cells) smaller than `min_cells`.
void FillSmallHoles(ClusterPatch& patch, std::size_t min_cells) {
  const int w = patch.width, h = patch.height;
  std::vector<int> region(patch.values.size(), -1);
  std::vector<std::pair<int, int>> stack;
  std::vector<std::size_t> cells;
  int next = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t start = static_cast<std::size_t>(y) * w + x;
      if (patch.values[start] != 0 || region[start] >= 0) continue;
      // One region of 0: does it reach the border?
      bool outside = false;
      cells.clear();
      stack.assign(1, {x, y});
      region[start] = next;
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        cells.push_back(static_cast<std::size_t>(cy) * w + cx);
        if (cx == 0 || cy == 0 || cx == w - 1 || cy == h - 1) outside = true;
        const std::pair<int, int> sides[] = {
            {cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
        for (const auto& [nx, ny] : sides) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
          if (patch.values[n] == 0 && region[n] < 0) {
            region[n] = next;
            stack.emplace_back(nx, ny);
          }
        }
      }
      ++next;
      if (!outside && cells.size() < min_cells) {
        for (const std::size_t c : cells) patch.values[c] = 1;
      }
    }
  }
}

// The class and perimeter patches of a larger cluster whose cells span columns x0..x1 and rows
// y0..y1.
void OutlineClasses(const std::vector<HotCell>& cells, int x0, int y0, int x1, int y1,
                    double cell_area, const HeatClassOptions& options, HeatCluster& cluster) {
  const int margin = options.perimeter_close_cells + 2;
  ClusterPatch hot =
      EmptyPatch(x0 - margin, y0 - margin, x1 - x0 + 1 + 2 * margin, y1 - y0 + 1 + 2 * margin);
  ClusterPatch intense = hot;
  for (const HotCell& cell : cells) {
    const std::size_t k =
        static_cast<std::size_t>(cell.row - hot.row) * hot.width + (cell.column - hot.column);
    hot.values[k] = 1;
    if (cell.heat_class == kIntense) intense.values[k] = 1;
  }
  // The closing reaches one cell beyond the cluster's cells, where no other cluster's hot cell
  // lies (they are farther apart): a closed cell is intense only as one of the cluster's own.
  cluster.classes = Close(hot, 1);
  for (std::size_t k = 0; k < cluster.classes.values.size(); ++k) {
    if (cluster.classes.values[k] == 0) continue;
    cluster.classes.values[k] = intense.values[k] != 0 ? kPatchIntense : kPatchScattered;
  }
  cluster.perimeter = Close(hot, options.perimeter_close_cells);
  // The perimeter holds every cell of the classes, whatever the two closings did.
  for (std::size_t k = 0; k < cluster.perimeter.values.size(); ++k) {
    if (cluster.classes.values[k] != 0) cluster.perimeter.values[k] = 1;
  }
  FillSmallHoles(cluster.perimeter,
                 static_cast<std::size_t>(std::ceil(options.min_hole_area_m2 / cell_area)));
}

}  // namespace

std::vector<std::vector<HotCell>> GroupHotCells(const HeatDetection& detection, int join) {
  // The hot cells by position; a cell's neighbours within reach are looked up there.
  const auto key = [](int column, int row) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
           static_cast<std::uint32_t>(column);
  };
  std::unordered_map<std::uint64_t, std::size_t> at;
  at.reserve(detection.hot.size());
  for (std::size_t k = 0; k < detection.hot.size(); ++k) {
    at.emplace(key(detection.hot[k].column, detection.hot[k].row), k);
  }
  std::vector<std::vector<HotCell>> groups;
  std::vector<bool> seen(detection.hot.size(), false);
  const int reach = join + 1;
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < detection.hot.size(); ++start) {
    if (seen[start]) continue;
    std::vector<HotCell> cells;
    seen[start] = true;
    stack.assign(1, start);
    while (!stack.empty()) {
      const HotCell& cell = detection.hot[stack.back()];
      stack.pop_back();
      cells.push_back(cell);
      for (int y = cell.row - reach; y <= cell.row + reach; ++y) {
        for (int x = cell.column - reach; x <= cell.column + reach; ++x) {
          const auto it = at.find(key(x, y));
          if (it != at.end() && !seen[it->second]) {
            seen[it->second] = true;
            stack.push_back(it->second);
          }
        }
      }
    }
    std::sort(cells.begin(), cells.end(), [](const HotCell& p, const HotCell& q) {
      return std::pair{p.row, p.column} < std::pair{q.row, q.column};
    });
    groups.push_back(std::move(cells));
  }
  return groups;
}

HeatCluster ClassifyCluster(std::vector<HotCell> cells, double cell_size, double cell_area,
                            const HeatClassOptions& options) {
  HeatCluster cluster;
  int x0 = cells.front().column, x1 = x0, y0 = cells.front().row, y1 = y0;
  double weight_sum = 0.0, column_sum = 0.0, row_sum = 0.0;
  cluster.max_a = cluster.max_b = -32768;
  // The centre is weighted by each cell's share of the flame: its scan A residual, which is
  // the more precise for small flames, or once scan B stands well above its background in
  // any cell of the cluster, its scan B excess. Scan A saturates in single samples long before
  // a cell's mean shows it, so for larger flames its residual under-weights the core, while
  // scan B keeps rising with the flame's area.
  float thermal_peak = 0.0f;
  for (const HotCell& hot : cells) thermal_peak = std::max(thermal_peak, hot.thermal);
  const bool by_scan_b = thermal_peak >= kScanBWeightingExcess;
  for (const HotCell& hot : cells) {
    x0 = std::min(x0, hot.column), x1 = std::max(x1, hot.column);
    y0 = std::min(y0, hot.row), y1 = std::max(y1, hot.row);
    if (hot.heat_class == kIntense) ++cluster.intense_cells;
    cluster.max_a = std::max<int>(cluster.max_a, hot.a);
    cluster.max_b = std::max<int>(cluster.max_b, hot.b);
    // Every hot cell counts a little, so that a cluster known only by saturation or by scan
    // B still has a centre.
    const double w = std::max(1.0f, by_scan_b ? hot.thermal : hot.excess);
    weight_sum += w;
    column_sum += w * (hot.column + 0.5);
    row_sum += w * (hot.row + 0.5);
  }
  cluster.centre_column = column_sum / weight_sum;
  cluster.centre_row = row_sum / weight_sum;
  cluster.hot_area_m2 = static_cast<double>(cells.size()) * cell_area;
  const double extent = std::max(x1 - x0 + 1, y1 - y0 + 1) * cell_size;
  cluster.isolated = cluster.hot_area_m2 <= options.isolated_max_area_m2 &&
                     extent <= options.isolated_max_extent_m;
  if (!cluster.isolated) OutlineClasses(cells, x0, y0, x1, y1, cell_area, options, cluster);
  cluster.cells = std::move(cells);
  return cluster;
}

std::vector<HeatCluster> ClassifyHeat(const CountsGrid& grid, const HeatDetection& detection,
                                      const HeatClassOptions& options) {
  std::vector<HeatCluster> clusters;
  for (std::vector<HotCell>& cells : GroupHotCells(detection, options.join_cells)) {
    clusters.push_back(
        ClassifyCluster(std::move(cells), grid.CellSize(), grid.CellArea(), options));
  }
  return clusters;
}

}  // namespace cg
