// The GIS exports of a 10,000-line ortho. A log of a straight flight over hills (and its
// elevation raster) is generated; then
//   BM_OrthoPass/0, /1      the whole ortho without and with the exports' row listener, which is
//                           what the listener costs the pass;
//   BM_OrthoGisExport/0, /1 the three export files from the kept rows (the time beyond the
//                           ortho), of an ortho in the classic and in the exact geometry, once
//                           GDAL and PROJ are set up.
// Times are wall-clock; the CPU column is the whole process's (GDAL's threads and the counts
// writer included), the fairer figure on a busy machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "export/ortho_export.h"
#include "logdata/base_doc.h"
#include "logdata/log_rec.h"
#include "logdata/log_writer.h"
#include "ortho/ortho_product.h"
#include "platform/message_sink.h"
#include "util/files.h"

namespace cg {
namespace {

constexpr int kLines = 10000;
constexpr char kGroup[] = "250815_1420_Bench";
constexpr double kTrackDeg = 62.0;
constexpr double kLineSpacingM = 2.5;  // ground distance between recorded lines

class BenchDir {
 public:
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

// Hills on a 0.0005-degree grid around 45.1 N 120.5 W, as a NED extract (.hdr, .bil, .blw).
bool WriteNed(const std::string& base) {
  const int columns = 1400, rows = 800;
  std::ofstream(base + ".hdr") << "BYTEORDER I\nLAYOUT BIL\nNROWS " << rows << "\nNCOLS " << columns
                               << "\nNBANDS 1\nNBITS 16\n";
  std::ofstream(base + ".blw") << "0.0005\n0\n0\n-0.0005\n-120.85\n45.3\n";
  std::ofstream bil(base + ".bil", std::ios::binary);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const auto h =
          static_cast<std::int16_t>(900 + 150 * std::sin(c * 0.021) * std::sin(r * 0.033));
      bil.put(static_cast<char>(h & 0xFF)).put(static_cast<char>((h >> 8) & 0xFF));
    }
  }
  return static_cast<bool>(bil);
}

// A straight flight at 3000 m along the track over the hills, with a warm texture on the
// ground and a hot spot now and then.
bool WriteLog(const std::string& path) {
  LogFileWriter writer;
  if (!writer.Open(path, 1)) return false;
  auto rec = std::make_unique<LogRec>();
  const double t = kTrackDeg * 3.141592653589793 / 180.0;
  for (int i = 0; i < kLines; ++i) {
    *rec = LogRec{};
    const double lat = 45.02 + i * kLineSpacingM * std::cos(t) / 111132.0;
    const double lon = -120.75 + i * kLineSpacingM * std::sin(t) / (111320.0 * std::cos(0.787));
    rec->LineIndex = static_cast<std::uint32_t>(i + 1);
    rec->VhInterval = 1;
    rec->Gain = 1.0f;
    rec->Latitude = static_cast<std::int32_t>(std::lround(lat * 3600000.0));
    rec->Longitude = static_cast<std::int32_t>(std::lround(lon * 3600000.0));
    rec->Altitude = 300000;
    rec->Speed = 14000;
    rec->Heading = static_cast<std::uint16_t>(kTrackDeg * 100);
    rec->Track = static_cast<std::uint16_t>(kTrackDeg * 100);
    rec->Pitch = 150;
    rec->ScanTiming = 5040;
    for (int p = 0; p < kPixelsPerScan; ++p) {
      const bool hot = (i % 700 == 350) && (p % 400 == 200);
      const int b = 1000 + static_cast<int>(200 * std::sin(p * 0.01 + i * 0.05)) + (hot ? 5000 : 0);
      rec->Samples[static_cast<std::size_t>(p)] = b / 2;
      rec->Samples[static_cast<std::size_t>(kPixelsPerScan + p)] = b;
      rec->ImageLine[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(b / 40);
    }
    if (!writer.Append(*rec)) return false;
  }
  return writer.Close();
}

struct Mission {
  Mission() {
    if (dir.path().empty()) return;
    const std::string base = dir.path() + "/" + kGroup;
    // The elevation raster after the log, as on a mission disc (an older one draws a warning).
    if (!WriteLog(base + "_1.plf") || !WriteNed(base)) return;
    log = base + "_1.plf";
    output = dir.path() + "/out/";
    std::filesystem::create_directories(output);
  }
  BenchDir dir;
  std::string log;
  std::string output;
};

Mission& SharedMission() {
  static Mission mission;
  return mission;
}

ProductContext MakeContext(const std::string& output, CCindralBaseDoc& doc, MessageSink& messages) {
  const char* program_dir = std::getenv("CG_PROGRAM_DIR");
  return ProductContext{.output_dir = output,
                        .program_dir = program_dir ? program_dir : ProgramDirectory(),
                        .doc = doc,
                        .messages = messages};
}

void BM_OrthoPass(benchmark::State& state) {
  Mission& m = SharedMission();
  if (m.log.empty()) {
    state.SkipWithError("cannot write the benchmark log");
    return;
  }
  StderrMessageSink messages;
  CCindralBaseDoc doc;
  const ProductContext context = MakeContext(m.output, doc, messages);
  for (auto _ : state) {
    OrthoOptions options;
    std::unique_ptr<OrthoGisExport> gis;
    if (state.range(0) != 0) {
      gis = std::make_unique<OrthoGisExport>(context, m.log, options.geometry);
      options.row_sink = gis->RowSink();
    }
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, m.log, kept, options);
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_OrthoPass)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_OrthoGisExport(benchmark::State& state) {
  Mission& m = SharedMission();
  if (m.log.empty()) {
    state.SkipWithError("cannot write the benchmark log");
    return;
  }
  StderrMessageSink messages;
  CCindralBaseDoc doc;
  const ProductContext context = MakeContext(m.output, doc, messages);
  const GeometryMode geometry = state.range(0) != 0 ? GeometryMode::kExact : GeometryMode::kClassic;
  OrthoOptions options;
  options.geometry = geometry;
  OrthoGisExport gis(context, m.log, geometry);
  options.row_sink = gis.RowSink();
  std::unique_ptr<OrthoResult> kept;
  MakeOrthoProduct(context, m.log, kept, options);
  if (!kept || kept->ProductPath().empty()) {
    state.SkipWithError("no ortho");
    return;
  }
  // The first export of a process also sets GDAL and PROJ up (a few tenths of a second, once);
  // it is left out of the timing.
  if (!gis.Write(*kept)) state.SkipWithError("the exports failed");
  for (auto _ : state) {
    if (!gis.Write(*kept)) state.SkipWithError("the exports failed");
  }
}
BENCHMARK(BM_OrthoGisExport)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace cg
