// Simulated missions mapped for heat, shared by the tests that measure the heat map against
// the simulator's truth and read its files: per seed, the disc, the truth's fires and per run
// the counts raster and the run's heat map.
#pragma once

#include <string>
#include <vector>

#include "heat/counts_grid.h"
#include "heat/heat_product.h"
#include "support/truth_file.h"

namespace cg::test {

struct HeatRun {
  int run = 0;
  std::string log;
  CountsGrid counts;
  HeatRunOutcome heat;
  double flight_m = 0.0;  // length of the run's flight line
  std::vector<std::string> messages;
};

struct HeatMission {
  unsigned seed = 0;
  std::string disc;
  std::string output;
  std::string group;
  std::vector<TruthFire> fires;
  std::vector<HeatRun> runs;
  bool group_made = false;
  std::vector<std::string> group_messages;
};

// The mission of a seed (simulated and mapped once per test program).
const HeatMission& SharedHeatMission(unsigned seed);

}  // namespace cg::test
