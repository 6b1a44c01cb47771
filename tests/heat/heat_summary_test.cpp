// The plain summary of a run's heat map, as shown after the run.
#include <gtest/gtest.h>

#include "heat/heat_map.h"

namespace cg {
namespace {

TEST(HeatSummary, SaysWhatWasFoundInPlainWords) {
  const struct {
    HeatSummary summary;
    const char* text;
  } cases[] = {
      {{3, 4200.0, 1630.0, 12100.0},
       "3 isolated heat sources, intense heat 0.42 ha, heat perimeter 1.63 km around 1.21 ha"},
      {{1, 0.0, 0.0, 0.0}, "1 isolated heat source, no intense heat, no heat perimeter"},
      {{0, 0.0, 480.0, 9000.0},
       "0 isolated heat sources, no intense heat, heat perimeter 0.48 km around 0.90 ha"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeatSummaryText(c.summary), c.text);
}

}  // namespace
}  // namespace cg
