// World/pixel conversion, the bilinear elevation sample on a mapped raster and the average
// elevation scan of a 10,000 x 10,000 raster (generated once in a temporary directory).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bil/bil.h"
#include "bil/elevation.h"
#include "platform/message_sink.h"

namespace cg {
namespace {

// A NED-like raster: signed 16-bit, most significant byte first, 1/3 arc-second cells.
class ScratchDem {
 public:
  explicit ScratchDem(int size) {
    // mkdtemp fills in the X's in place, so it needs a writable buffer. On failure both members
    // stay empty and no file is written.
    std::string templ = (std::filesystem::temp_directory_path() / "cg-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return;
    dir_ = templ;
    stem_ = dir_ + "/dem";
    // BYTEORDER M has to match the high-byte-first rows of WriteElevations. Cells of 1/10800
    // degree make a 10,000-cell side about 0.926 degrees, so the large raster reaches from -121.0
    // to about -120.074 and from 39.0 down to about 38.074.
    WriteText(stem_ + ".hdr", "BYTEORDER M\nLAYOUT BIL\nNROWS " + std::to_string(size) +
                                  "\nNCOLS " + std::to_string(size) +
                                  "\nNBANDS 1\nNBITS 16\nULXMAP -121.0\nULYMAP 39.0\n"
                                  "XDIM 0.0000925925925926\nYDIM 0.0000925925925926\n");
    WriteElevations(stem_ + ".bil", size);
  }
  ~ScratchDem() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& stem() const { return stem_; }

 private:
  static void WriteText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  static void WriteElevations(const std::string& path, int size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::vector<std::uint8_t> row(std::size_t{2} * size);
    for (int r = 0; r < size; ++r) {
      for (int c = 0; c < size; ++c) {
        // Values other than 0 run from 200 to 2999, so they fit a signed 16-bit cell. At r = 100,
        // c = 100 the sum 300 + 500 gives e = 1000, stored as the bytes 3 and 232.
        const int e = (c % 7 == 0) ? 0 : 200 + (r * 3 + c * 5) % 2800;  // some no-data cells
        row[2 * c] = static_cast<std::uint8_t>(e >> 8);
        row[2 * c + 1] = static_cast<std::uint8_t>(e & 0xFF);
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }

  std::string dir_;
  std::string stem_;
};

// The scan raster is generated once for the whole run.
const ScratchDem& BigDem() {
  // Built on the first call, which writes about 200 MB, and removed by the destructor at program
  // exit. Both raster benchmarks call it before their timed loops.
  static const ScratchDem dem(10000);
  return dem;
}

std::unique_ptr<MappedElevation> Map(const ScratchDem& dem) {
  NullMessageSink messages;
  return ReadElevation(dem.stem(), messages);
}

void BM_World2Pix(benchmark::State& state) {
  BilHeader hdr;
  set_hdr_dims(1600, 1600, 1, kBilInt8, hdr);
  set_hdr_georef({.pix_siz_x = 3.3,
                  .pix_siz_y = 3.3,
                  .reg_x = 512345.0,
                  .reg_y = 4123456.0,
                  .rotation = static_cast<double>(state.range(0)),
                  .coord_type = 2},
                 hdr);
  double wx = 513000.0, wy = 4122000.0, col = 0, row = 0;
  for (auto _ : state) {
    // Hides the value of wx from the optimizer, so the conversion cannot be worked out ahead of
    // the loop.
    benchmark::DoNotOptimize(wx);
    world_2_pix(wx, wy, col, row, hdr);
    benchmark::DoNotOptimize(col);
    benchmark::DoNotOptimize(row);
    wx += 0.37;
    // wx stays 655 to 4655 beyond reg_x, about 198 to 1411 cells of 3.3, which is within the 1600
    // columns when the rotation is 0.
    if (wx > 517000.0) wx = 513000.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_World2Pix)->Arg(0)->Arg(-37);

void BM_BilinearElevationSample(benchmark::State& state) {
  const auto dem = Map(BigDem());
  if (dem == nullptr) return state.SkipWithError("elevation raster not mapped");
  // Ground points as an ortho meets them: 1680 per scan line across about 1300 cells, the
  // lines following one another along the track.
  constexpr int kLinePoints = 1680;
  // A step is about 0.77 of a cell, so neighbouring samples often fall in the same cell. A line
  // ends near -120.78, well inside the raster.
  constexpr double kWest = -120.9, kStep = 0.12 / kLinePoints;
  double lat = 38.95;
  int i = 0;
  double e = 0;
  for (auto _ : state) {
    get_pix_bilinear(dem->Data(), dem->Header(), kWest + i * kStep, lat, 0, e);
    benchmark::DoNotOptimize(e);
    if (++i == kLinePoints) {
      i = 0;
      // Each line moves about a third of a cell south. Starting over below 38.1 keeps the samples
      // clear of the raster's southern edge.
      lat -= 0.00003;
      if (lat < 38.1) lat = 38.95;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BilinearElevationSample);

void BM_AverageElevationScan(benchmark::State& state) {
  const auto dem = Map(BigDem());
  if (dem == nullptr) return state.SkipWithError("elevation raster not mapped");
  NullMessageSink messages;
  for (auto _ : state) {
    std::int16_t min = 0, max = 0;
    benchmark::DoNotOptimize(AverageElevation(dem->Header(), dem->Data(), min, max, messages));
    benchmark::DoNotOptimize(min);
  }
  // Counts pixels instead of scans, so the reported rate is in pixels per second.
  state.SetItemsProcessed(state.iterations() * dem->Header().total_pix);
}
BENCHMARK(BM_AverageElevationScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cg
