// The Ortho product on a simulated mission log: end to end (log scan, both grid preparation
// passes, the output pass, TIFF directory, flip, grey JPEG copy and colour JPEG), and the
// output pass alone, with the ground points found on worker threads (the default) and on the
// processing thread only. Lines per second are reported as items per second.
//
// Peak memory: the benchmark simulates its log in the same process, and the simulator's own
// peak (about 510 MB at 100,000 lines) hides the ortho's. Measure the program instead and read
// "Maximum resident set size":
//   build/cindral-ground simulate /tmp/m100k --runs 1 --lines 100000
//   /usr/bin/time -v build/cindral-ground process --ortho --no-gis
//       --input /tmp/m100k --output /tmp/o100k   (one command)
#include "ortho/ortho_product.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "logdata/base_doc.h"
#include "logdata/product_context.h"
#include "ortho/ortho_rectifier.h"
#include "platform/caption_sink.h"
#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "sim/mission.h"
#include "util/files.h"

namespace cg {
namespace {

// One simulated mission per line count, made once and kept until the program ends.
class SimulatedLogs {
 public:
  ~SimulatedLogs() {
    std::error_code ec;
    for (const auto& [lines, dir] : dirs_) std::filesystem::remove_all(dir, ec);
  }
  // The log of a one-run mission of `lines` image lines; empty when it cannot be made.
  std::string Log(int lines) {
    auto it = dirs_.find(lines);
    if (it == dirs_.end()) {
      std::string templ = (std::filesystem::temp_directory_path() / "cg-bench-XXXXXX").string();
      if (::mkdtemp(templ.data()) == nullptr) return {};
      sim::MissionOptions options;
      options.runs = 1;
      options.lines = lines;
      sim::MissionSummary summary;
      std::string error;
      if (!sim::SimulateMission(templ + "/disc", options, {}, summary, error)) return {};
      std::filesystem::create_directories(templ + "/out");
      it = dirs_.emplace(lines, templ).first;
    }
    return it->second + "/disc/" + sim::MissionOptions{}.name + "_1.plf";
  }
  std::string Out(int lines) const { return dirs_.at(lines) + "/out/"; }

 private:
  std::map<int, std::string> dirs_;
};

SimulatedLogs& Logs() {
  static SimulatedLogs logs;
  return logs;
}

// Runs the Ortho step once; the phase times of its rectification.
OrthoPhaseTimes MakeOrtho(const std::string& log, const std::string& out, int threads) {
  StderrMessageSink messages;
  NullCaptionSink caption;
  NullMessagePump pump;
  CCindralBaseDoc doc;
  bool stop = false;
  const char* program_dir = std::getenv("CG_PROGRAM_DIR");
  const ProductContext context{.output_dir = out,
                               .program_dir = program_dir ? program_dir : ProgramDirectory(),
                               .stop_requested = stop,
                               .doc = doc,
                               .messages = messages,
                               .pump = pump,
                               .caption = caption};
  OrthoOptions options;
  options.locate_threads = threads;
  std::unique_ptr<OrthoResult> kept;
  MakeOrthoProduct(context, log, kept, options);
  const auto* rectifier = dynamic_cast<const COrthoRectifier*>(kept.get());
  return rectifier != nullptr ? rectifier->PhaseTimes() : OrthoPhaseTimes{};
}

// Arguments: image lines, locate threads (-1: the default for the machine).
void BM_OrthoProduct(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string log = Logs().Log(lines);
  if (log.empty()) {
    state.SkipWithError("cannot simulate the mission");
    return;
  }
  OrthoPhaseTimes times;
  for (auto _ : state) {
    times = MakeOrtho(log, Logs().Out(lines), static_cast<int>(state.range(1)));
  }
  // Seconds of each phase of the last run.
  state.counters["scan_s"] = times.scan;
  state.counters["grid_s"] = times.grid;
  state.counters["output_s"] = times.output;
  state.counters["finish_s"] = times.finish;
  if (!Exists(Logs().Out(lines) + "jpeg/" + sim::MissionOptions{}.name + "_1_color.jpg")) {
    state.SkipWithError("no colour JPEG was made");
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_OrthoProduct)
    ->Args({10000, -1})
    ->Args({10000, 0})
    ->Args({100000, -1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The output pass alone (its wall-clock time inside a whole product).
void BM_OrthoOutputPass(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string log = Logs().Log(lines);
  if (log.empty()) {
    state.SkipWithError("cannot simulate the mission");
    return;
  }
  for (auto _ : state) {
    const OrthoPhaseTimes times =
        MakeOrtho(log, Logs().Out(lines), static_cast<int>(state.range(1)));
    state.SetIterationTime(times.output);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_OrthoOutputPass)
    ->Args({10000, -1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace
}  // namespace cg
