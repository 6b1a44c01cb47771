// The run's background against which cells are judged hot: the relation between its two scans
// on ground without fire, the median and robust spread of every cell's flame residual, and the
// median scan B. All are learnt from every cell with data of the run, window by window in three
// passes (the relation's bands, then their medians, then the residuals), with the same result
// whatever the windows.
#pragma once

#include <cstdint>
#include <vector>

#include "heat/counts_grid.h"
#include "heat/heat_detection.h"

namespace cg {

struct RunBackground {
  BackgroundRelation relation;
  double residual_median = 0.0;  // counts
  double residual_sigma = 0.0;   // robust, counts
  double scan_b_median = 0.0;    // counts
};

class RunBackgroundLearner {
 public:
  static constexpr int kPasses = 3;
  RunBackgroundLearner();
  // Adds a window to pass `pass` (0, 1, 2); each pass sees every window of the run once.
  void Add(int pass, const CountsGrid& window);
  // Ends a pass: what it learnt is then used by the next.
  void EndPass(int pass);
  const RunBackground& Result() const { return result_; }

 private:
  BackgroundRelation::Learner relation_learner_;
  std::vector<std::int64_t> scan_b_;     // histogram of every scan B value
  std::vector<std::int64_t> residuals_;  // of whole counts of residual
  RunBackground result_;
};

}  // namespace cg
