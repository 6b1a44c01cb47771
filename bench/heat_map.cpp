// The heat map of a 10,000-line run, beyond its ortho and GIS exports. A simulated mission of
// one run (spot fires and a burning front over hills, roads and a river) is orthorectified once
// in the exact geometry with its exports; then
//   BM_HeatRunMap     the whole heat map as it is made when the exports finish: on their counts
//                     in memory, hot cells found and classified, outlined, dated from the log
//                     and written as GeoPackage and KMZ;
//   BM_HeatCountsRead reading the counts file back instead (when the exports' raster is gone);
//   BM_HeatDetection  finding the hot cells alone, on the counts in memory;
//   BM_HeatVectors    clusters, classes and outlines of the found cells.
#include "heat/heat_map.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "export/ortho_export.h"
#include "heat/counts_grid.h"
#include "heat/heat_classes.h"
#include "heat/heat_detection.h"
#include "heat/heat_product.h"
#include "heat/heat_times.h"
#include "logdata/base_doc.h"
#include "ortho/ortho_product.h"
#include "platform/message_sink.h"
#include "sim/mission.h"
#include "util/paths.h"

namespace cg {
namespace {

class BenchRun {
 public:
  BenchRun() {
    std::string templ = (std::filesystem::temp_directory_path() / "cg-heat-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return;
    root_ = templ;
    sim::MissionOptions options;
    options.seed = 5;
    options.runs = 1;
    options.lines = 10000;
    sim::MissionSummary summary;
    std::string error;
    if (!sim::SimulateMission(root_ + "/disc", options, {}, summary, error)) return;
    log_ = root_ + "/disc/" + options.name + "_1.plf";
    output_ = root_ + "/out/";
    std::filesystem::create_directories(output_);
    NullMessageSink messages;
    const ProductContext context = Context(messages);
    OrthoOptions ortho;
    ortho.geometry = GeometryMode::kExact;
    OrthoGisExport gis(context, log_, ortho.geometry);
    ortho.row_sink = gis.RowSink();
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, log_, kept, ortho);
    if (!kept || !gis.Write(*kept)) return;
    std::optional<CountsGrid> grid = ReadCountsGrid(CountsPath(), error);
    ok_ = grid.has_value();
    if (grid) grid_ = std::move(*grid);
  }
  ~BenchRun() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  bool ok() const { return ok_; }
  const std::string& log() const { return log_; }
  const CountsGrid& grid() const { return grid_; }
  std::string CountsPath() const { return OrthoGisPathsFor(output_, FileTitle(log_)).counts_tif; }
  ProductContext Context(MessageSink& messages) {
    return ProductContext{
        .output_dir = output_, .program_dir = root_, .doc = doc_, .messages = messages};
  }

 private:
  std::string root_, log_, output_;
  CCindralBaseDoc doc_;
  CountsGrid grid_;
  bool ok_ = false;
};

BenchRun& Run() {
  static BenchRun run;
  return run;
}

void BM_HeatRunMap(benchmark::State& state) {
  BenchRun& run = Run();
  if (!run.ok()) {
    state.SkipWithError("the run could not be made");
    return;
  }
  NullMessageSink messages;
  const ProductContext context = run.Context(messages);
  int isolated = 0;
  for (auto _ : state) {
    const HeatRunOutcome outcome = MakeRunHeatMap(context, run.log(), &run.grid());
    if (!outcome.made) state.SkipWithError("no heat map");
    isolated = outcome.summary.isolated;
  }
  state.counters["cells"] = static_cast<double>(run.grid().Cells());
  state.counters["isolated"] = isolated;
}
BENCHMARK(BM_HeatRunMap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeatCountsRead(benchmark::State& state) {
  BenchRun& run = Run();
  if (!run.ok()) {
    state.SkipWithError("the run could not be made");
    return;
  }
  for (auto _ : state) {
    std::string error;
    const std::optional<CountsGrid> grid = ReadCountsGrid(run.CountsPath(), error);
    benchmark::DoNotOptimize(grid ? grid->a.data() : nullptr);
  }
}
BENCHMARK(BM_HeatCountsRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeatDetection(benchmark::State& state) {
  BenchRun& run = Run();
  if (!run.ok()) {
    state.SkipWithError("the run could not be made");
    return;
  }
  std::size_t hot = 0;
  for (auto _ : state) {
    const HeatDetection detection = DetectHeat(run.grid());
    hot = detection.hot.size();
    benchmark::DoNotOptimize(hot);
  }
  state.counters["hot_cells"] = static_cast<double>(hot);
}
BENCHMARK(BM_HeatDetection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeatVectors(benchmark::State& state) {
  BenchRun& run = Run();
  if (!run.ok()) {
    state.SkipWithError("the run could not be made");
    return;
  }
  const HeatDetection detection = DetectHeat(run.grid());
  for (auto _ : state) {
    std::string error;
    const std::optional<HeatMap> map =
        OutlineHeat(run.grid(), ClassifyHeat(run.grid(), detection), error);
    benchmark::DoNotOptimize(map ? map->features.size() : 0);
  }
}
BENCHMARK(BM_HeatVectors)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeatPasses(benchmark::State& state) {
  BenchRun& run = Run();
  if (!run.ok()) {
    state.SkipWithError("the run could not be made");
    return;
  }
  for (auto _ : state) {
    RunPasses passes;
    std::string error;
    passes.Read(run.log(), run.grid().crs_wkt, TimeZone::Machine(), error);
    benchmark::DoNotOptimize(passes.Lines());
  }
}
BENCHMARK(BM_HeatPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cg
