// Finding heat in a run's counts: which ground cells hold fire.
//
// The scanner's two channels see the ground's temperature differently. Scan A (about 4 um)
// rises steeply with temperature and saturates on flame; scan B (about 10 um) rises gently.
// For ground at any ordinary temperature (sunlit or shaded slopes, cool rivers, warm or cool
// roads) the two counts move together along one curve, the run's background relation: the
// scan A count that goes with each scan B count. A cell that holds even a small share of
// flame lies far above that curve, because a few square decimetres at 800 K outshine the rest
// of the cell in scan A while adding little in scan B. So the flame signal is the scan A - scan
// B difference taken along that curve: the cell's scan A minus the scan A that its scan B
// predicts (the flame residual). It is near zero for every kind of ground without fire,
// whatever its temperature, and it grows by thousands of counts with flame.
//
// Each cell is judged against the robust background of a window around it (the context):
//   - flame:   its residual exceeds the window's median residual by flame_sigmas robust
//              standard deviations (1.4826 x the median absolute deviation) and by at least
//              flame_min_excess counts;
//   - thermal: its scan B exceeds the window's median scan B by thermal_sigmas robust
//              standard deviations and by at least thermal_min_excess counts (the cell is
//              also warm in the long wave, which a fault of the scan A channel alone is not);
//   - a cell that passes both is hot;
//   - so is a cell far warmer than its window in scan B alone (thermal_strong_sigmas robust
//     standard deviations and thermal_strong_excess counts): where flame covers much of a
//     cell, scan A has long saturated in part of the samples averaged into it while scan B
//     keeps rising, so the residual says little there, and ground that much warmer than its
//     surroundings is heat to an interpreter anyway.
// The window's background leaves out cells without data and every candidate cell with its
// neighbours (the fire's own light must not raise its background). A window holding fewer than
// min_background usable cells (or less than a quarter of its cells) is widened, up to
// max_window_radius; a cell still without enough background is not judged: it is hot only when
// its scan A is saturated.
// A cell whose scan A reaches the top of the scanner's range (saturation_a) is intense heat,
// and hot, whatever its context. Cells without data are never hot.
//
// Only candidate cells are judged in context: cells whose residual exceeds the run's median
// residual by candidate_excess counts, whose scan B exceeds the run's median scan B by
// candidate_thermal_excess counts, or whose scan A is saturated. Every cell that can pass the
// tests is one (the candidate margins are well below the tests' minimum excesses, and a
// window's background lies close to the run's), and there are few.
//
// On the simulated radiometry (used only to understand these values: see the simulator's
// truth.json) the residual of fire-free ground has a robust spread of about 7 counts, while a
// cell with 1/10,000 of its area burning at 800 K is about 470 counts above the curve and scan
// A saturates from about 1/400; scan B's window spread is 5..25 counts (texture, slopes, the
// edges of roads). So the thresholds leave fire-free ground some 20 standard deviations below
// the flame test, and detect flame down to a few square decimetres per cell. The strong thermal
// test asks for about 16 K above the surroundings; the simulated roads and river differ from
// theirs by 4..9 K.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/gis_raster.h"
#include "heat/counts_grid.h"

namespace cg {

struct HeatThresholds {
  int saturation_a = 8100;           // scan A counts (the scanner's range ends at 8191)
  double flame_sigmas = 8.0;         // robust standard deviations of the window's residual
  double flame_min_excess = 150.0;   // scan A counts above the window's median residual
  double thermal_sigmas = 2.0;       // robust standard deviations of the window's scan B
  double thermal_min_excess = 10.0;  // scan B counts above the window's median
  double thermal_strong_sigmas = 12.0;
  double thermal_strong_excess = 400.0;     // scan B counts above the window's median
  double candidate_excess = 75.0;           // scan A counts above the run's median residual
  double candidate_thermal_excess = 200.0;  // scan B counts above the run's median
  int window_radius = 10;                   // cells: a 21 x 21 window
  int max_window_radius = 40;               // cells
  int min_background = 40;                  // usable cells in a window
};

// The scan A count that ground without fire shows for each scan B count, learnt from the run:
// the median scan A of the cells in each 8-count band of scan B that holds enough cells,
// joined by straight lines, and continued beyond the first and last bands with their slopes.
class BackgroundRelation {
 public:
  // Learns the relation from the cells with data.
  static BackgroundRelation Learn(const CountsGrid& grid);
  // Expected scan A for a scan B count.
  float ExpectedA(std::int16_t b) const { return expected_[static_cast<std::size_t>(b + 32768)]; }
  // The flame residual of cell i (scan A counts above the relation).
  float Residual(const CountsGrid& grid, std::size_t i) const {
    return static_cast<float>(grid.a[i]) - ExpectedA(grid.b[i]);
  }
  int Bands() const { return bands_; }  // scan B bands the relation was learnt from

  // Learning window by window: every window of the run counted, then every window added to
  // the bands' medians; the windows may come in any order and must not overlap.
  class Learner {
   public:
    Learner();
    void Count(const CountsGrid& window);
    void AddToMedians(const CountsGrid& window);
    BackgroundRelation Finish() const;

   private:
    void PrepareMedians();
    std::vector<std::int64_t> count_, sum_a_, sum_b_;
    std::int64_t with_data_ = 0;
    bool medians_ready_ = false;
    std::vector<int> slot_;    // of each band: its place among the used bands, or -1
    std::vector<int> used_;    // the bands with enough cells
    std::vector<int> centre_;  // their mean scan A
    std::vector<std::vector<std::int64_t>> histograms_;  // scan A around the centre
  };

 private:
  std::vector<float> expected_;  // for every int16 value of scan B
  int bands_ = 0;
};

enum HeatCellClass : std::uint8_t {
  kNotHot = 0,
  kHot = 1,
  kIntense = 2,  // hot, with scan A saturated
};

struct HotCell {
  int column = 0;  // of the whole raster
  int row = 0;
  HeatCellClass heat_class = kHot;
  std::int16_t a = 0;  // its mean counts
  std::int16_t b = 0;
  float excess = 0.0f;   // flame residual above the cell's background (scan A counts), >= 0
  float thermal = 0.0f;  // scan B above the cell's background (counts), >= 0
};

struct HeatDetection {
  std::vector<HotCell> hot;  // the hot cells, in raster order (row by row)
  // How the run went, for the summary and for tests.
  int relation_bands = 0;
  double residual_median = 0.0;  // counts
  double residual_sigma = 0.0;   // robust, counts
  double scan_b_median = 0.0;    // counts
  int candidates = 0;
  int without_background = 0;  // candidates that had too little background to be judged
  // The class of a cell of the raster.
  HeatCellClass ClassAt(int column, int row) const;
};

// Finds the hot cells of a raster held whole.
HeatDetection DetectHeat(const CountsGrid& grid, const HeatThresholds& thresholds = {});

class CountsSource;
// Finds the hot cells of a raster read window by window: the run's background from every cell
// (three passes over the windows), then each window of `tile` cells a side judged with as much
// of its surroundings as a cell's widest context reaches, so that the result is the same as on
// the whole raster at once. `progress` (may stop the search) sees the share done. Nullopt with
// `error` when the raster cannot be read or the search was stopped ("stopped").
std::optional<HeatDetection> DetectHeat(CountsSource& source, const HeatThresholds& thresholds,
                                        int tile, GdalProgress progress, std::string& error);

}  // namespace cg
