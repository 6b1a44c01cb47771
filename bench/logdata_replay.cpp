// Replay speed: lines per second handed out through GetPriorImageLine on a generated log, as a
// product pass reads it (open, then advance and copy every new line until the end).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "logdata/cindral_dsp_log.h"
#include "logdata/log_writer.h"

namespace {

constexpr int kLines = 6000;

class GeneratedLog {
 public:
  explicit GeneratedLog(int version) {
    std::string templ = (std::filesystem::temp_directory_path() / "cg-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
    path_ = dir_ + "/030722_2104_Bench_1.plf";
    cg::LogFileWriter writer;
    if (!writer.Open(path_, version)) std::abort();
    cg::LogRec rec{};
    rec.Gain = 1.0f;
    rec.VhInterval = 1;
    rec.Latitude = 39 * 3600 * 1000;
    rec.Longitude = -120 * 3600 * 1000;
    rec.Altitude = 300000;
    rec.Heading = 9000;
    for (int line = 0; line < kLines; ++line) {
      rec.LineIndex = static_cast<std::uint32_t>(line + 1);
      rec.Latitude += 10;
      for (int i = 0; i < cg::kSamplesPerLine; ++i) rec.Samples[i] = (i * 7 + line) % 4000 - 2000;
      writer.Append(rec);
    }
    if (!writer.Close()) std::abort();
  }
  ~GeneratedLog() {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// One product pass from the source's current state: every new line copied out, oldest first,
// until the log ends. Returns the number of lines handed out.
std::int64_t ReadEveryLine(cg::CindralDspLog& log, cg::LogRec& line) {
  std::int64_t lines = 0;
  for (;;) {
    for (int age = log.GetNumNewImageLines() - 1; age >= 0; --age) {
      log.GetPriorImageLine(age, line);
      benchmark::DoNotOptimize(line.Samples[0]);
      ++lines;
    }
    if (log.DoNextFwdCycle(0)) return lines;
  }
}

void BM_ReplayThroughGetPriorImageLine(benchmark::State& state) {
  const GeneratedLog log_file(static_cast<int>(state.range(0)));
  cg::NullMessageSink messages;
  cg::NullCaptionSink caption;
  cg::LogRec line{};
  std::int64_t lines = 0;
  for (auto _ : state) {
    cg::CindralDspLog log(messages, caption);
    log.OnFileOpen(log_file.path());
    lines += ReadEveryLine(log, line);
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayThroughGetPriorImageLine)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Later passes of a product: one source, rewound before each pass, its history already touched.
void BM_RewoundPass(benchmark::State& state) {
  const GeneratedLog log_file(1);
  cg::NullMessageSink messages;
  cg::NullCaptionSink caption;
  cg::CindralDspLog log(messages, caption);
  log.OnFileOpen(log_file.path());
  cg::LogRec line{};
  std::int64_t lines = 0;
  for (auto _ : state) {
    log.Rewind();
    lines += ReadEveryLine(log, line);
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RewoundPass)->Unit(benchmark::kMillisecond);

}  // namespace
