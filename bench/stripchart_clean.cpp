// The Clean product end to end (both passes, TIFF, row reversal and JPEG copy) on a generated
// 20,000-line log of a moving aircraft. Lines per second are reported as items per second.
// Peak memory: run under /usr/bin/time -v and read "Maximum resident set size".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "logdata/base_doc.h"
#include "logdata/log_rec.h"
#include "logdata/log_writer.h"
#include "logdata/product_context.h"
#include "platform/message_sink.h"
#include "stripchart/clean_product.h"
#include "util/files.h"

namespace cg {
namespace {

// Times repeated runs of MakeCleanProduct on one generated log in a temporary directory. The log
// is written once, before the timed loop, so its cost stays out of the figures. The three runs
// share that log and one output directory, which BenchDir removes at the end.
constexpr int kLines = 20000;

class BenchDir {
 public:
  // mkdtemp fills in the X's in place and returns null on failure, which leaves path_ empty; users
  // must test for that.
  BenchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "cg-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~BenchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool WriteLog(const std::string& path) {
  LogFileWriter writer;
  if (!writer.Open(path, 1)) return false;
  auto rec = std::make_unique<LogRec>();
  for (int i = 0; i < kLines; ++i) {
    *rec = LogRec{};
    rec->LineIndex = static_cast<std::uint32_t>(i + 1);
    rec->VhInterval = 1;
    rec->Gain = 1.0f;
    // Positions count 3,600,000 units to the degree, so each line moves 180 units north.
    rec->Latitude = static_cast<std::int32_t>((34.2 + i * 0.00005) * 3600000);
    rec->Longitude = static_cast<std::int32_t>(-118.6 * 3600000);
    rec->Altitude = 300000;
    rec->Speed = 6000;
    rec->ScanTiming = 6000;
    for (int p = 0; p < 1680; ++p) {
      rec->Samples[p] = 5;
      rec->Samples[1680 + p] = 1000 + static_cast<int>(200 * std::sin(p * 0.01 + i * 0.05));
      // The line is stored reversed: p = 700 sets element 979 to 255 on every 50th line, 400 times
      // in the log.
      rec->ImageLine[1679 - p] = (p == 700 && i % 50 == 0) ? 255 : 10;
    }
    if (!writer.Append(*rec)) return false;
  }
  return writer.Close();
}

void BM_CleanProduct20000Lines(benchmark::State& state) {
  BenchDir dir;
  const std::string log = dir.path() + "/030722_2104_Bench_1.plf";
  // The empty path is tested first; otherwise the log would be written at the file system's root.
  if (dir.path().empty() || !WriteLog(log) || !MakeDirectory(dir.path() + "/out")) {
    state.SkipWithError("cannot write the benchmark log");
    return;
  }
  StderrMessageSink messages;
  CCindralBaseDoc doc;
  const char* program_dir = std::getenv("CG_PROGRAM_DIR");
  const ProductContext context{.output_dir = dir.path() + "/out/",
                               .program_dir = program_dir ? program_dir : ProgramDirectory(),
                               .doc = doc,
                               .messages = messages};
  for (auto _ : state) {
    MakeCleanProduct(context, log);
  }
  // The loop takes no result from MakeCleanProduct, so the JPEG on disk is what shows that the
  // product was made.
  if (!Exists(dir.path() + "/out/jpeg/030722_2104_Bench_1_clean.jpg")) {
    state.SkipWithError("no JPEG copy was made");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CleanProduct20000Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace cg
