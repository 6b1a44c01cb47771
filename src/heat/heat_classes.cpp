#include "heat/heat_classes.h"

#include <algorithm>
#include <cmath>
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

// Groups the hot cells: cells with at most `join` cells between them share a cluster.
std::vector<std::vector<std::size_t>> GroupHotCells(const CountsGrid& grid,
                                                    const HeatDetection& detection, int join) {
  std::vector<std::vector<std::size_t>> groups;
  std::vector<bool> seen(grid.Cells(), false);
  const int reach = join + 1;
  std::vector<std::size_t> stack;
  for (const HotCell& start : detection.hot) {
    if (seen[start.index]) continue;
    std::vector<std::size_t> cells;
    seen[start.index] = true;
    stack.assign(1, start.index);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      cells.push_back(i);
      const int column = static_cast<int>(i % static_cast<std::size_t>(grid.width));
      const int row = static_cast<int>(i / static_cast<std::size_t>(grid.width));
      for (int y = std::max(0, row - reach); y <= std::min(grid.height - 1, row + reach); ++y) {
        for (int x = std::max(0, column - reach); x <= std::min(grid.width - 1, column + reach);
             ++x) {
          const std::size_t n = grid.Index(x, y);
          if (!seen[n] && detection.cell_class[n] != kNotHot) {
            seen[n] = true;
            stack.push_back(n);
          }
        }
      }
    }
    std::sort(cells.begin(), cells.end());
    groups.push_back(std::move(cells));
  }
  return groups;
}

// A hot cell's entry (detection.hot is in cell order).
const HotCell* HotCellOf(const HeatDetection& detection, std::size_t index) {
  const auto it =
      std::lower_bound(detection.hot.begin(), detection.hot.end(), index,
                       [](const HotCell& cell, std::size_t i) { return cell.index < i; });
  return it != detection.hot.end() && it->index == index ? &*it : nullptr;
}

}  // namespace

std::vector<HeatCluster> ClassifyHeat(const CountsGrid& grid, const HeatDetection& detection,
                                      const HeatClassOptions& options) {
  std::vector<HeatCluster> clusters;
  const double cell_area = grid.CellArea();
  const double cell_size = grid.CellSize();
  for (std::vector<std::size_t>& cells : GroupHotCells(grid, detection, options.join_cells)) {
    HeatCluster cluster;
    int x0 = grid.width, x1 = -1, y0 = grid.height, y1 = -1;
    double weight_sum = 0.0, column_sum = 0.0, row_sum = 0.0;
    cluster.max_a = cluster.max_b = -32768;
    // The centre is weighted by each cell's share of the flame: its scan A residual, which is
    // the more precise for small flames, or once scan B stands well above its background in
    // any cell of the cluster, its scan B excess. Scan A saturates in single samples long before
    // a cell's mean shows it, so for larger flames its residual under-weights the core, while
    // scan B keeps rising with the flame's area.
    float thermal_peak = 0.0f;
    for (const std::size_t i : cells) {
      const HotCell* hot = HotCellOf(detection, i);
      if (hot != nullptr) thermal_peak = std::max(thermal_peak, hot->thermal);
    }
    const bool by_scan_b = thermal_peak >= kScanBWeightingExcess;
    for (const std::size_t i : cells) {
      const int column = static_cast<int>(i % static_cast<std::size_t>(grid.width));
      const int row = static_cast<int>(i / static_cast<std::size_t>(grid.width));
      x0 = std::min(x0, column), x1 = std::max(x1, column);
      y0 = std::min(y0, row), y1 = std::max(y1, row);
      if (detection.cell_class[i] == kIntense) ++cluster.intense_cells;
      cluster.max_a = std::max<int>(cluster.max_a, grid.a[i]);
      cluster.max_b = std::max<int>(cluster.max_b, grid.b[i]);
      // Every hot cell counts a little, so that a cluster known only by saturation or by scan
      // B still has a centre.
      const HotCell* hot = HotCellOf(detection, i);
      const float share = hot == nullptr ? 0.0f : (by_scan_b ? hot->thermal : hot->excess);
      const double w = std::max(1.0f, share);
      weight_sum += w;
      column_sum += w * (column + 0.5);
      row_sum += w * (row + 0.5);
    }
    cluster.centre_column = column_sum / weight_sum;
    cluster.centre_row = row_sum / weight_sum;
    cluster.hot_area_m2 = static_cast<double>(cells.size()) * cell_area;
    const double extent = std::max(x1 - x0 + 1, y1 - y0 + 1) * cell_size;
    cluster.isolated = cluster.hot_area_m2 <= options.isolated_max_area_m2 &&
                       extent <= options.isolated_max_extent_m;
    if (!cluster.isolated) {
      const int margin = options.perimeter_close_cells + 2;
      ClusterPatch hot =
          EmptyPatch(x0 - margin, y0 - margin, x1 - x0 + 1 + 2 * margin, y1 - y0 + 1 + 2 * margin);
      for (const std::size_t i : cells) {
        const int x = static_cast<int>(i % static_cast<std::size_t>(grid.width)) - hot.column;
        const int y = static_cast<int>(i / static_cast<std::size_t>(grid.width)) - hot.row;
        hot.values[static_cast<std::size_t>(y) * hot.width + x] = 1;
      }
      cluster.classes = Close(hot, 1);
      for (std::size_t k = 0; k < cluster.classes.values.size(); ++k) {
        if (cluster.classes.values[k] == 0) continue;
        const int x = static_cast<int>(k % static_cast<std::size_t>(hot.width)) + hot.column;
        const int y = static_cast<int>(k / static_cast<std::size_t>(hot.width)) + hot.row;
        const bool intense = x >= 0 && y >= 0 && x < grid.width && y < grid.height &&
                             detection.cell_class[grid.Index(x, y)] == kIntense;
        cluster.classes.values[k] = intense ? kPatchIntense : kPatchScattered;
      }
      cluster.perimeter = Close(hot, options.perimeter_close_cells);
      // The perimeter holds every cell of the classes, whatever the two closings did.
      for (std::size_t k = 0; k < cluster.perimeter.values.size(); ++k) {
        if (cluster.classes.values[k] != 0) cluster.perimeter.values[k] = 1;
      }
      FillSmallHoles(cluster.perimeter,
                     static_cast<std::size_t>(std::ceil(options.min_hole_area_m2 / cell_area)));
    }
    cluster.cells = std::move(cells);
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}

}  // namespace cg
