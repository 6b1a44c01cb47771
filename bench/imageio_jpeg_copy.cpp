// The JPEG copy of a strip chart: a 1728-column palette TIFF streamed into a quality-35 JPEG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imageio/image_copy.h"

namespace cg {
namespace {

// Appends the low `bytes` bytes of value, least significant first: 42 in two bytes becomes 42, 0.
// Higher bytes are dropped, so file offsets written in four bytes must stay below 4 GiB.
void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An uncompressed 1728-column palette TIFF of `rows` rows in strips of 10, like a strip chart.
std::string WriteStripChartLikeTiff(const std::string& path, int rows) {
  constexpr int kWidth = 1728;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::uint64_t image_bytes = std::uint64_t{kWidth} * rows;
  const int strips = (rows + 9) / 10;
  std::string head = "II";
  PutLe(head, 42, 2);
  // These offsets are fixed before the tables exist, so the tail must be built in the same order:
  // strip offsets, strip byte counts, colour map, directory. For 20,000 rows they are 34,560,008,
  // 34,568,008, 34,576,008 and 34,577,544.
  const std::uint64_t tables_at = 8 + image_bytes;
  const std::uint64_t counts_at = tables_at + 4ull * strips;
  const std::uint64_t map_at = counts_at + 4ull * strips;
  const std::uint64_t ifd_at = map_at + 768 * 2;
  PutLe(head, ifd_at, 4);
  out << head;
  std::vector<char> row(kWidth);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kWidth; ++x) row[x] = static_cast<char>((x / 7 + y / 3) % 254);
    out.write(row.data(), kWidth);
  }
  std::string tail;
  for (int s = 0; s < strips; ++s) PutLe(tail, 8 + std::uint64_t{17280} * s, 4);
  for (int s = 0; s < strips; ++s) {
    // The last strip takes what is left: 25 rows make strips of 17280, 17280 and 8640 bytes.
    PutLe(tail, s + 1 < strips ? 17280 : image_bytes - std::uint64_t{17280} * s, 4);
  }
  for (int channel = 0; channel < 3; ++channel) {
    // Multiplying by 257 stretches 8 bits to 16, so 255 becomes 65535. The three equal channels
    // give greys, with index 0 white.
    for (int i = 0; i < 256; ++i) PutLe(tail, (255 - i) * 257, 2);
  }
  // Each entry is tag, type, count and value, in the ascending tag order TIFF requires. The strip
  // tables are read through an offset only when their count exceeds one, so rows must be above 10.
  const std::uint32_t entries[][4] = {
      {256, 4, 1, kWidth},
      {257, 4, 1, static_cast<std::uint32_t>(rows)},
      {258, 3, 1, 8},
      {259, 3, 1, 1},
      {262, 3, 1, 3},
      {273, 4, static_cast<std::uint32_t>(strips), static_cast<std::uint32_t>(tables_at)},
      {277, 3, 1, 1},
      {278, 4, 1, 10},
      {279, 4, static_cast<std::uint32_t>(strips), static_cast<std::uint32_t>(counts_at)},
      {320, 3, 768, static_cast<std::uint32_t>(map_at)},
  };
  PutLe(tail, std::size(entries), 2);
  for (const auto& e : entries) {
    PutLe(tail, e[0], 2);
    PutLe(tail, e[1], 2);
    PutLe(tail, e[2], 4);
    PutLe(tail, e[3], 4);
  }
  // A next-directory offset of zero ends the chain of directories.
  PutLe(tail, 0, 4);
  out << tail;
  return path;
}

void BM_CopyStripChartTiffToJpeg(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string dir =
      std::filesystem::temp_directory_path().string() + "/cg-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string tiff = WriteStripChartLikeTiff(dir + "/chart.tif", rows);
  std::string error;
  for (auto _ : state) {
    if (!CopyTiffToJpeg(tiff, dir + "/chart.jpg", 35, error)) state.SkipWithError(error.c_str());
  }
  // The rate multiplies rows by the iteration count before dividing by time: 20,000 rows in 50 ms
  // per copy read as 400,000.
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CopyStripChartTiffToJpeg)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cg
