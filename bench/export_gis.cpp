// The GIS exports of an ortho: a simulated 10,000-line run is orthorectified once with the
// exports' row listener; then
//   BM_OrthoPass/0, /1   the whole ortho without and with the listener (its cost to the pass),
//   BM_OrthoGisExport    the three export files from the kept rows (the time beyond the ortho),
//   BM_OrthoGisExport/exact the same for an ortho in the exact geometry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "export/ortho_export.h"
#include "logdata/base_doc.h"
#include "ortho/ortho_product.h"
#include "platform/message_sink.h"
#include "sim/mission.h"
#include "util/files.h"

namespace cg {
namespace {

constexpr int kLines = 10000;

struct Mission {
  Mission() {
    std::string templ = (std::filesystem::temp_directory_path() / "cg-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return;
    dir = templ;
    sim::MissionOptions options;
    options.seed = 3;
    options.runs = 1;
    options.lines = kLines;
    sim::MissionSummary summary;
    std::string error;
    if (!sim::SimulateMission(dir, options, {}, summary, error)) return;
    log = dir + "/" + options.name + "_1.plf";
    output = dir + "/out/";
    std::filesystem::create_directories(output);
  }
  ~Mission() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::string log;
  std::string output;
};

Mission& SharedMission() {
  static Mission mission;
  return mission;
}

// What a product run gives the makers, without a window.
struct Context {
  explicit Context(const std::string& output) {
    context.output_dir = output;
    context.program_dir = ProgramDirectory();
    context.stop_requested = &stop;
    context.doc = &doc;
    context.messages = &messages;
  }
  StderrMessageSink messages;
  CCindralBaseDoc doc;
  bool stop = false;
  ProductContext context{};
};

void BM_OrthoPass(benchmark::State& state) {
  Mission& m = SharedMission();
  if (m.log.empty()) {
    state.SkipWithError("no simulated mission");
    return;
  }
  for (auto _ : state) {
    Context c(m.output);
    OrthoOptions options;
    std::unique_ptr<OrthoGisExport> gis;
    if (state.range(0) != 0) {
      gis = std::make_unique<OrthoGisExport>(c.context, m.log, options.geometry);
      options.row_sink = gis->RowSink();
    }
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(c.context, m.log, kept, options);
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_OrthoPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OrthoGisExport(benchmark::State& state) {
  Mission& m = SharedMission();
  if (m.log.empty()) {
    state.SkipWithError("no simulated mission");
    return;
  }
  const GeometryMode geometry = state.range(0) != 0 ? GeometryMode::kExact : GeometryMode::kClassic;
  Context c(m.output);
  OrthoOptions options;
  options.geometry = geometry;
  OrthoGisExport gis(c.context, m.log, geometry);
  options.row_sink = gis.RowSink();
  std::unique_ptr<OrthoResult> kept;
  MakeOrthoProduct(c.context, m.log, kept, options);
  if (!kept || kept->ProductPath().empty()) {
    state.SkipWithError("no ortho");
    return;
  }
  for (auto _ : state) {
    if (!gis.Write(*kept)) state.SkipWithError("export failed");
  }
}
BENCHMARK(BM_OrthoGisExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cg
