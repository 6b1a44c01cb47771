#include "bil/elevation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "util/files.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/unique_file.h"

namespace cg {

namespace {

// A bare name (no directory) stays relative.
std::string DirectoryWithSeparator(std::string_view directory) {
  return directory.empty() ? std::string() : WithTrailingSeparator(directory);
}

bool CanOpenForReading(const std::string& path) {
  std::string error;
  return OpenRegularFile(path, error) != nullptr;
}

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
void ScanRow16(const std::uint8_t* row, int columns, const BilHeader& hdr, ScanTotals& totals) {
  // Values without data (beyond the earth's range, the no-data value) count as zero, as the
  // extracts mark missing cells.
  const int lowest = static_cast<int>(std::max(hdr.valid_min, -32768.0));
  const int highest = static_cast<int>(std::min(hdr.valid_max, 32767.0));
  const int nodata = hdr.has_nodata && hdr.nodata == std::trunc(hdr.nodata) &&
                             hdr.nodata >= -32768.0 && hdr.nodata <= 32767.0
                         ? static_cast<int>(hdr.nodata)
                         : 32768;
  for (int start = 0; start < columns; start += kBlockPixels) {
    const int n = std::min(kBlockPixels, columns - start);
    const std::uint8_t* p = row + std::size_t{2} * start;
    std::int32_t sum = 0;
    int min = totals.min, max = totals.max;
    for (int c = 0; c < n; ++c) {
      std::uint16_t raw = 0;
      std::memcpy(&raw, p + 2 * c, 2);
      if constexpr (kSwap) raw = static_cast<std::uint16_t>((raw << 8) | (raw >> 8));
      int v = static_cast<std::int16_t>(raw);
      if (v < lowest || v > highest || v == nodata) v = 0;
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

// The first of the raster's files (.hdr, .bil, world files) that exists and is not a regular
// file; empty when there is none.
std::string NotRegularFile(const std::string& stem) {
  for (const char* ending : {".hdr", ".bil", ".bilw", ".blw"}) {
    const std::string path = stem + ending;
    if (Exists(path) && !IsRegularFile(path)) return path;
  }
  return {};
}

// Pixels of band 0 that are no elevation: not finite or beyond the header's valid range (the
// no-data value is data's usual absence, not a fault, and is not counted).
std::int64_t CountUnusableElevations(const BilHeader& hdr, const std::uint8_t* data) {
  if (data == nullptr || !bil_sizes_valid(hdr)) return 0;
  BilHeader range = hdr;
  range.has_nodata = false;
  std::int64_t count = 0;
  if (hdr.data_type == kBilInt16 && hdr.bytes_per_pix == 2) {
    // The elevation tiles: read in place, without a call per pixel.
    const bool swap =
        (hdr.byte_order == kBilMsbFirst) == (std::endian::native == std::endian::little);
    for (int r = 0; r < hdr.y; ++r) {
      const std::uint8_t* row = data + get_start_of_row(hdr, r, 0);
      for (int c = 0; c < hdr.x; ++c) {
        std::uint16_t raw = 0;
        std::memcpy(&raw, row + std::size_t{2} * c, 2);
        if (swap) raw = static_cast<std::uint16_t>((raw << 8) | (raw >> 8));
        const int v = static_cast<std::int16_t>(raw);
        count += (v < hdr.valid_min || v > hdr.valid_max) ? 1 : 0;
      }
    }
    return count;
  }
  for (int r = 0; r < hdr.y; ++r) {
    for (int c = 0; c < hdr.x; ++c) {
      double v = 0.0;
      if (get_pix_double(data, hdr, c, r, 0, v) && !bil_value_usable(range, v)) ++count;
    }
  }
  return count;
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
  std::string_view stem_view = path;
  if (stem_view.ends_with(".bil")) stem_view.remove_suffix(4);
  const std::string stem(stem_view);
  if (const std::string odd = NotRegularFile(stem); !odd.empty()) {
    messages.ShowMessage(odd +
                         " is not a regular file (a named pipe, device or folder); the "
                         "elevation data are not read from it.");
    return nullptr;
  }
  auto elevation = std::make_unique<MappedElevation>();
  if (!read_hdr("", path, kBilHdrEsri, elevation->header_, findings)) return nullptr;
  if (const std::string problem = ElevationGeoreferenceProblem(elevation->header_);
      !problem.empty()) {
    messages.ShowMessage(stem + ".hdr: " + problem +
                         "; its elevations cannot be placed on the ground and are not used.");
    return nullptr;
  }
  elevation->header_.valid_min = kLowestElevationM;
  elevation->header_.valid_max = kHighestElevationM;
  elevation->data_ =
      mmap_bil("", path, ".bil", kBilMapRead, elevation->header_, elevation->map_, &messages);
  if (elevation->data_ == nullptr) {
    messages.ShowMessage("Error memory mapping bil file (ReadElevation).");
    if (findings != nullptr) findings->ShowMessage(WhyNotMapped(path, elevation->header_));
    return nullptr;
  }
  const std::int64_t unusable = CountUnusableElevations(elevation->header_, elevation->data_);
  if (unusable > 0) {
    messages.ShowMessage(
        Format("%s.bil: %lld of its %d elevations are not a number, infinite or beyond the earth's "
               "range (%.0f to %.0f m); they are treated as missing data.",
               stem.c_str(), static_cast<long long>(unusable), elevation->header_.band_pix,
               kLowestElevationM, kHighestElevationM));
  }
  return elevation;
}

std::string ElevationGeoreferenceProblem(const BilHeader& hdr) {
  if (!hdr.georeferenced) {
    return "it has no georeference (no XDIM, YDIM, ULXMAP and ULYMAP lines and no world file)";
  }
  const double dx = hdr.pix_siz_x, dy = hdr.pix_siz_y;
  if (!(dx > 0.0 && dy > 0.0 && std::isfinite(dx) && std::isfinite(dy))) {
    return Format("its pixel size (%g x %g degrees) is not a positive size", dx, dy);
  }
  // Longitudes run to 360 so that a raster may reach across the antimeridian.
  const bool on_earth = hdr.x_min >= -360.0 && hdr.x_max <= 360.0 && hdr.y_min >= -90.0 &&
                        hdr.y_max <= 90.0 && hdr.x_max - hdr.x_min <= 360.0;
  if (!on_earth) {
    return Format(
        "its georeference places it outside the earth (longitudes %g to %g, latitudes %g to %g)",
        hdr.x_min, hdr.x_max, hdr.y_min, hdr.y_max);
  }
  return {};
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
        ScanRow16<true>(row, hdr.x, hdr, totals);
      } else {
        ScanRow16<false>(row, hdr.x, hdr, totals);
      }
      continue;
    }
    for (int c = 0; c < hdr.x; ++c) {
      // Pixels of 4 and 8 bytes are read whole; get_pix delivers only their first two bytes.
      double v = 0.0;
      if (hdr.bytes_per_pix > 2) {
        get_pix_double(data, hdr, c, r, 0, v);
      } else {
        std::int16_t v16 = 0;
        get_pix(data, hdr, c, r, 0, v16);
        v = v16;
      }
      if (!bil_value_usable(hdr, v)) v = 0.0;
      totals.Add(static_cast<int>(std::clamp(v, -32768.0, 32767.0)));
    }
  }
  min_elev = static_cast<std::int16_t>(totals.min);
  max_elev = static_cast<std::int16_t>(totals.max);
  return static_cast<int>(std::trunc(totals.sum / hdr.total_pix));
}

}  // namespace cg
