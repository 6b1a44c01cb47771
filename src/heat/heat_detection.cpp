/*
 * Finds hot cells in a raster of counts by comparing each candidate with the cells around it.
 * DetectHeat reads the tiles once per learning pass to build a run-wide background, then once more
 * with a margin to judge them. In that last round MarkCandidates picks cells that stand out from
 * the run, Context gathers the ordinary cells near each, and JudgeWindow decides by their local
 * spread. Results gather tile by tile in one HeatDetection, whose hot cells are sorted at the end
 * because ClassAt searches them by halves.
 */
#include "heat/heat_detection.h"

#include <algorithm>
#include <cmath>

#include "heat/counts_source.h"
#include "heat/heat_background.h"

namespace cg {
namespace {

constexpr double kMadToSigma = 1.4826;
// Either bit keeps a cell out of the background: the first marks a candidate, the second a
// candidate and the cells touching it.
constexpr std::uint8_t kCandidateFlag = 0x10;
constexpr std::uint8_t kExcludedFlag = 0x20;

// Median and robust standard deviation of values; the values are reordered.
struct Spread {
  double median = 0.0;
  double sigma = 0.0;
};
// For 1, 2, 3, 4, 100 the median is 3, the deviations 2, 1, 0, 1, 97 have median 1, and sigma is
// 1.4826, so the outlier hardly matters. An even count takes the upper of the two middle values;
// no values give 0 and 0.
Spread RobustSpread(std::vector<float>& values) {
  Spread s;
  if (values.empty()) return s;
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  s.median = *mid;
  for (float& v : values) v = std::abs(v - static_cast<float>(s.median));
  std::nth_element(values.begin(), mid, values.end());
  s.sigma = kMadToSigma * *mid;
  return s;
}

// The context of one cell: its window's usable background, in a grid that holds every cell
// the widest window reaches (windows are clipped at the raster's edges, not the grid's).
class Context {
 public:
  // Keeps references only, and expects complete flags: a candidate marked later would already have
  // counted as background.
  Context(const CountsGrid& grid, const BackgroundRelation& relation,
          const std::vector<std::uint8_t>& flags, const HeatThresholds& t)
      : grid_(grid), relation_(relation), flags_(flags), t_(t) {}

  // Gathers the background around (column, row), widening the window until it holds enough;
  // false when even the widest has too little.
  bool Gather(int column, int row) {
    // The radius doubles up to the maximum, for example 7, 14, 20 with a maximum of 20. It has to
    // start at 1 or more, since doubling 0 gets nowhere.
    for (int radius = t_.window_radius;; radius = std::min(2 * radius, t_.max_window_radius)) {
      const int x0 = std::max(0, column - radius);
      const int x1 = std::min(grid_.raster_width - 1, column + radius);
      const int y0 = std::max(0, row - radius);
      const int y1 = std::min(grid_.raster_height - 1, row + radius);
      residuals_.clear();
      scan_b_.clear();
      for (int y = y0; y <= y1; ++y) {
        std::size_t i = grid_.Index(x0, y);
        for (int x = x0; x <= x1; ++x, ++i) {
          if ((flags_[i] & (kCandidateFlag | kExcludedFlag)) != 0 || !grid_.HasData(i)) continue;
          residuals_.push_back(relation_.Residual(grid_, i));
          scan_b_.push_back(grid_.b[i]);
        }
      }
      const std::size_t window = static_cast<std::size_t>(x1 - x0 + 1) * (y1 - y0 + 1);
      // Besides the fixed minimum, a quarter of the window has to be usable. Radius 10 away from
      // the edges gives 21 x 21 = 441 cells and asks for 110; in a raster corner it gives 11 x 11
      // = 121 and asks for 30.
      const std::size_t needed = std::max<std::size_t>(t_.min_background, window / 4);
      if (residuals_.size() >= needed) return true;
      if (radius >= t_.max_window_radius) return false;
    }
  }

  // RobustSpread overwrites the gathered values with their deviations, so Residual and ScanB are
  // each good for one call per Gather.
  Spread Residual() { return RobustSpread(residuals_); }
  Spread ScanB() { return RobustSpread(scan_b_); }

 private:
  const CountsGrid& grid_;
  const BackgroundRelation& relation_;
  const std::vector<std::uint8_t>& flags_;
  const HeatThresholds& t_;
  std::vector<float> residuals_;
  std::vector<float> scan_b_;
};

// The candidates of a grid (their flags set, and their neighbours' within the grid), and the
// indices of those within `core`, in raster order.
std::vector<std::size_t> MarkCandidates(const CountsGrid& grid, const CellRect& core,
                                        const RunBackground& run, const HeatThresholds& t,
                                        std::vector<std::uint8_t>& flags) {
  std::vector<std::size_t> candidates;
  // Covers the margin as well as the core, because a candidate just outside the core must also
  // stay out of the background of cells inside it. Only core cells are returned, so margin cells
  // are not judged with this tile.
  for (std::size_t i = 0; i < grid.Cells(); ++i) {
    if (!grid.HasData(i)) continue;
    const bool saturated = grid.a[i] >= t.saturation_a;
    const bool flame = run.relation.Residual(grid, i) - run.residual_median > t.candidate_excess;
    const bool thermal = grid.b[i] - run.scan_b_median > t.candidate_thermal_excess;
    if (!saturated && !flame && !thermal) continue;
    flags[i] |= kCandidateFlag;
    const int column = grid.ColumnOf(i), row = grid.RowOf(i);
    if (column >= core.x && row >= core.y && column < core.x + core.width &&
        row < core.y + core.height) {
      candidates.push_back(i);
    }
    for (int y = std::max(grid.row0, row - 1); y <= std::min(grid.row0 + grid.height - 1, row + 1);
         ++y) {
      for (int x = std::max(grid.column0, column - 1);
           x <= std::min(grid.column0 + grid.width - 1, column + 1); ++x) {
        flags[grid.Index(x, y)] |= kExcludedFlag;
      }
    }
  }
  return candidates;
}

// Judges the candidates of `core` (cells of the raster) in `grid`, which holds every cell of
// the raster within max_window_radius + 1 cells of the core.
void JudgeWindow(const CountsGrid& grid, const CellRect& core, const RunBackground& run,
                 const HeatThresholds& t, HeatDetection& out) {
  std::vector<std::uint8_t> flags(grid.Cells(), 0);
  const std::vector<std::size_t> candidates = MarkCandidates(grid, core, run, t, flags);
  out.candidates += static_cast<int>(candidates.size());
  Context context(grid, run.relation, flags, t);
  for (const std::size_t i : candidates) {
    const int column = grid.ColumnOf(i), row = grid.RowOf(i);
    const bool saturated = grid.a[i] >= t.saturation_a;
    const float residual = run.relation.Residual(grid, i);
    bool hot = saturated;
    auto excess = static_cast<float>(residual - run.residual_median);
    auto thermal_excess = static_cast<float>(grid.b[i] - run.scan_b_median);
    // Without enough background only a saturated cell is hot, and the excesses stay measured from
    // the run's medians.
    if (context.Gather(column, row)) {
      const Spread r = context.Residual();
      const Spread b = context.ScanB();
      const double flame = residual - r.median;
      const double thermal = grid.b[i] - b.median;
      // Each limit is the larger of a multiple of the local sigma and a fixed excess. Were they 4
      // sigmas of 2 and a minimum of 10, the limit would be 10, so a very even background does not
      // make small differences look hot.
      const bool flame_test = flame >= std::max(t.flame_sigmas * r.sigma, t.flame_min_excess);
      const bool thermal_test =
          thermal >= std::max(t.thermal_sigmas * b.sigma, t.thermal_min_excess);
      const bool strong_thermal =
          thermal >= std::max(t.thermal_strong_sigmas * b.sigma, t.thermal_strong_excess);
      hot = hot || (flame_test && thermal_test) || strong_thermal;
      excess = static_cast<float>(flame);
      thermal_excess = static_cast<float>(thermal);
    } else {
      ++out.without_background;
    }
    if (hot) {
      // Clamped at zero because a saturated cell is hot even when it lies below its background.
      out.hot.push_back({column, row, saturated ? kIntense : kHot, grid.a[i], grid.b[i],
                         std::max(0.0f, excess), std::max(0.0f, thermal_excess)});
    }
  }
}

// No callback means carry on; a callback that returns 0 asks to stop.
bool Report(GdalProgress progress, double fraction) {
  return progress.function == nullptr || progress.function(fraction, "", progress.data) != 0;
}

// The tiles of the raster that may hold data.
std::vector<CellRect> DataTiles(CountsSource& source, int tile) {
  const CountsGrid& raster = source.Raster();
  std::vector<CellRect> tiles;
  for (const CellRect& t : TilesOf({0, 0, raster.raster_width, raster.raster_height}, tile)) {
    if (source.MayHaveData(t)) tiles.push_back(t);
  }
  return tiles;
}

}  // namespace

HeatCellClass HeatDetection::ClassAt(int column, int row) const {
  const auto it = std::lower_bound(hot.begin(), hot.end(), std::pair{row, column},
                                   [](const HotCell& cell, const std::pair<int, int>& at) {
                                     return std::pair{cell.row, cell.column} < at;
                                   });
  return it != hot.end() && it->row == row && it->column == column ? it->heat_class : kNotHot;
}

std::optional<HeatDetection> DetectHeat(CountsSource& source, const HeatThresholds& t, int tile,
                                        GdalProgress progress, std::string& error) {
  const std::vector<CellRect> tiles = DataTiles(source, tile);
  // Each tile is read once per learning pass and once for judging, so two passes over ten tiles
  // would make 30 steps.
  const double steps = (RunBackgroundLearner::kPasses + 1.0) *
                       static_cast<double>(std::max<std::size_t>(tiles.size(), 1));
  double done = 0.0;
  CountsGrid window;
  RunBackgroundLearner learner;
  for (int pass = 0; pass < RunBackgroundLearner::kPasses; ++pass) {
    for (const CellRect& cells : tiles) {
      if (!source.Read(cells, window, error)) return std::nullopt;
      learner.Add(pass, window);
      if (!Report(progress, ++done / steps)) {
        error = "stopped";
        return std::nullopt;
      }
    }
    learner.EndPass(pass);
  }
  const RunBackground& run = learner.Result();
  HeatDetection out;
  out.relation_bands = run.relation.Bands();
  out.residual_median = run.residual_median;
  out.residual_sigma = run.residual_sigma;
  out.scan_b_median = run.scan_b_median;
  // Each tile with every cell its candidates' widest windows (and those cells' neighbours)
  // reach.
  const CountsGrid& raster = source.Raster();
  // The extra cell lets candidates just outside the widest window exclude their neighbours inside
  // it. With a halo of 21, a core at column 100 of width 50 is read from 79 up to but not
  // including 171.
  const int halo = t.max_window_radius + 1;
  for (const CellRect& core : tiles) {
    const int x0 = std::max(0, core.x - halo), y0 = std::max(0, core.y - halo);
    const int x1 = std::min(raster.raster_width, core.x + core.width + halo);
    const int y1 = std::min(raster.raster_height, core.y + core.height + halo);
    if (!source.Read({x0, y0, x1 - x0, y1 - y0}, window, error)) return std::nullopt;
    JudgeWindow(window, core, run, t, out);
    if (!Report(progress, ++done / steps)) {
      error = "stopped";
      return std::nullopt;
    }
  }
  // Cells arrive tile by tile, so tiles side by side leave their rows out of raster order until
  // here.
  std::sort(out.hot.begin(), out.hot.end(), [](const HotCell& p, const HotCell& q) {
    return std::pair{p.row, p.column} < std::pair{q.row, q.column};
  });
  return out;
}

// Treats the whole grid as one tile, of size at least 1 even for an empty raster. An error is not
// passed on; it shows as an empty detection.
HeatDetection DetectHeat(const CountsGrid& grid, const HeatThresholds& t) {
  MemoryCounts source(grid);
  std::string error;
  const int whole = std::max({grid.raster_width, grid.raster_height, 1});
  std::optional<HeatDetection> detection = DetectHeat(source, t, whole, {}, error);
  return detection ? std::move(*detection) : HeatDetection{};
}

}  // namespace cg
