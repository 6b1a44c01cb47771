#include "stripchart/contrast.h"

#include <cmath>

namespace cg {

void ScanBStatistics::AddLine(std::span<const std::int32_t> samples,
                              std::span<const std::uint8_t> image_line,
                              std::int32_t longitude_mas) {
  longitude_sum += longitude_mas * 2.7777777777777776e-07;
  for (int p = 0; p < kLinePixels; ++p) {
    if (image_line[kLinePixels - 1 - p] == kNoData) continue;
    const double x = samples[kScanBFirst + p];
    sum += x;
    sum_squares += x * x;
    count += 1.0;
  }
}

double ScanBStatistics::Deviation() const {
  const double mean = Mean();
  const double variance = sum_squares / count - mean * mean;
  return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

ContrastMap MakeContrastMap(double mean, double deviation) {
  ContrastMap map;
  const double half_width = 3.0 * deviation;
  map.lo = mean - half_width;
  map.hi = mean + half_width;
  if (!(map.hi - map.lo > 0.0)) {
    map.lo = mean - 3.0;
    map.hi = mean + 3.0;
  }
  map.gain = 254.0 / (map.hi - map.lo);
  map.offset = 254.0 - map.gain * map.hi + 0.5;
  return map;
}

void ApplyLineContrast(const ContrastMap& map, std::span<const std::int32_t> samples,
                       std::span<std::uint8_t> image_line) {
  for (int i = 0; i < kLinePixels; ++i) {
    if (image_line[i] == kNoData) continue;
    const double v = samples[2 * kLinePixels - 1 - i] * map.gain + map.offset;
    // Clamped before the conversion so that far-out samples cannot overflow it.
    if (v <= 0.0) {
      image_line[i] = 0;
    } else if (v >= 254.0) {
      image_line[i] = 254;
    } else {
      image_line[i] = static_cast<std::uint8_t>(v);
    }
  }
}

int RoundMeridian(double longitude_degrees) {
  return static_cast<int>(longitude_degrees >= 0.0 ? longitude_degrees + 0.5
                                                   : longitude_degrees - 0.5);
}

}  // namespace cg
