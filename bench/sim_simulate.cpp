// Speed of the mission simulator: one run of 10,000 image lines written to a temporary
// directory (logs, strip chart, elevation raster, map layers and truth file included).
// Target: 5,000 lines per second or better on one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "sim/mission.h"

namespace {

void BM_SimulateMission(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "cindral_bench_simulate";
  cg::sim::MissionOptions options;
  options.runs = 1;
  options.lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    cg::sim::MissionSummary summary;
    std::string error;
    if (!cg::sim::SimulateMission(dir.string(), options, nullptr, summary, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(summary.files.size());
  }
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["lines_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulateMission)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
