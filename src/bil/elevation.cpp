#include "bil/elevation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "util/files.h"
#include "util/paths.h"
#include "util/unique_file.h"

namespace cg {

namespace {

// A bare name (no directory) stays relative.
std::string DirectoryWithSeparator(std::string_view directory) {
  return directory.empty() ? std::string() : WithTrailingSeparator(directory);
}

bool CanOpenForReading(const std::string& path) { return OpenFile(path, "rb") != nullptr; }

// Running sums of the average scan. Zero elevations mark cells without data: they count in
// the sum and the maximum but never become the minimum.
struct ScanTotals {
  double sum = 0.0;
  int min = 32000;
  int max = -32000;

  void Add(int v) {
    sum += v;
    if (v != 0 && v < min) min = v;
    if (v > max) max = v;
  }
};

// One row of 16-bit pixels. Partial sums stay exact in 32 bits for this many pixels, and the
// double sum of whole numbers below 2^53 is exact, so the result equals adding pixel by pixel.
constexpr int kBlockPixels = 32768;

template <bool kSwap>
void ScanRow16(const std::uint8_t* row, int columns, ScanTotals& totals) {
  for (int start = 0; start < columns; start += kBlockPixels) {
    const int n = std::min(kBlockPixels, columns - start);
    const std::uint8_t* p = row + std::size_t{2} * start;
    std::int32_t sum = 0;
    int min = totals.min, max = totals.max;
    for (int c = 0; c < n; ++c) {
      std::uint16_t raw = 0;
      std::memcpy(&raw, p + 2 * c, 2);
      if constexpr (kSwap) raw = static_cast<std::uint16_t>((raw << 8) | (raw >> 8));
      const int v = static_cast<std::int16_t>(raw);
      sum += v;
      // A zero elevation maps above every possible minimum (at most 32000).
      min = std::min(min, v == 0 ? std::numeric_limits<std::int16_t>::max() + 1 : v);
      max = std::max(max, v);
    }
    totals.sum += sum;
    totals.min = min;
    totals.max = max;
  }
}

// Why the data file of the raster `path` could not be mapped, naming it.
std::string WhyNotMapped(std::string_view path, const BilHeader& hdr) {
  std::string_view name = path;
  if (name.ends_with(".bil")) name.remove_suffix(4);
  const std::string file = std::string(name) + ".bil";
  if (!CanOpenForReading(file)) return "cannot open the data file " + file;
  if (!bil_sizes_valid(hdr)) return "the header's sizes do not fit together for " + file;
  const std::uint64_t size = FileSize(file);
  if (size < static_cast<std::uint64_t>(hdr.file_bytes)) {
    return "the data file " + file + " holds " + std::to_string(size) + " bytes, fewer than the " +
           std::to_string(hdr.file_bytes) + " its header describes";
  }
  return "the data file " + file + " cannot be mapped into memory";
}

}  // namespace

const std::uint8_t* mmap_bil(std::string_view directory, std::string_view name,
                             std::string_view extension, int mode, const BilHeader& hdr,
                             CMemMapFile& map, MessageSink* messages) {
  if (mode != kBilMapRead) return nullptr;
  map.Close(messages);
  if (!extension.empty() && name.ends_with(extension)) name.remove_suffix(extension.size());
  const std::string path =
      DirectoryWithSeparator(directory) + std::string(name) + std::string(extension);
  if (!CanOpenForReading(path) || !bil_sizes_valid(hdr)) return nullptr;
  if (!map.MapFile(path, static_cast<std::uint64_t>(hdr.file_bytes))) return nullptr;
  const std::uint8_t* const base = map.GetData(CMemMapFile::kWaitForever);
  if (base == nullptr) {
    map.Close(messages);
    return nullptr;
  }
  return base + hdr.skip_bytes;
}

std::unique_ptr<MappedElevation> ReadElevation(std::string_view path, MessageSink& messages,
                                               MessageSink* findings) {
  auto elevation = std::make_unique<MappedElevation>();
  if (!read_hdr("", path, kBilHdrEsri, elevation->header_, findings)) return nullptr;
  elevation->data_ =
      mmap_bil("", path, ".bil", kBilMapRead, elevation->header_, elevation->map_, &messages);
  if (elevation->data_ == nullptr) {
    messages.ShowMessage("Error memory mapping bil file (ReadElevation).");
    if (findings != nullptr) findings->ShowMessage(WhyNotMapped(path, elevation->header_));
    return nullptr;
  }
  return elevation;
}

int AverageElevation(const BilHeader& hdr, const std::uint8_t* data, std::int16_t& min_elev,
                     std::int16_t& max_elev, MessageSink& messages) {
  // A header whose sizes do not add up cannot be scanned without reading past its data.
  if (hdr.total_pix <= 0 || data == nullptr || !bil_sizes_valid(hdr)) {
    messages.ShowMessage("The BIL appears to be empty.");
    return 0;
  }
  ScanTotals totals;
  const bool swap =
      (hdr.byte_order == kBilMsbFirst) == (std::endian::native == std::endian::little);
  for (int r = 0; r < hdr.y; ++r) {
    const std::uint8_t* row = data + get_start_of_row(hdr, r, 0);
    if (hdr.bytes_per_pix == 2) {
      if (swap) {
        ScanRow16<true>(row, hdr.x, totals);
      } else {
        ScanRow16<false>(row, hdr.x, totals);
      }
      continue;
    }
    for (int c = 0; c < hdr.x; ++c) {
      std::int16_t v = 0;
      get_pix(data, hdr, c, r, 0, v);
      totals.Add(v);
    }
  }
  min_elev = static_cast<std::int16_t>(totals.min);
  max_elev = static_cast<std::int16_t>(totals.max);
  return static_cast<int>(std::trunc(totals.sum / hdr.total_pix));
}

}  // namespace cg
