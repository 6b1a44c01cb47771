#include "stripchart/contrast.h"

#include <cmath>

namespace cg {

void ScanBStatistics::AddLine(std::span<const std::int32_t> samples,
                              std::span<const std::uint8_t> image_line,
                              std::int32_t longitude_mas) {
  longitude.Add(longitude_mas * 2.7777777777777776e-07);
  // Whole-number partial sums of the line: the double sums they are added to hold whole
  // numbers exactly, so this gives the same sums as adding sample by sample, only faster.
  std::int64_t line_sum = 0;
  std::int64_t line_squares = 0;
  int used = 0;
  for (int p = 0; p < kLinePixels; ++p) {
    const bool has_data = image_line[kLinePixels - 1 - p] != kNoData;
    const std::int64_t x = has_data ? samples[kScanBFirst + p] : 0;
    line_sum += x;
    line_squares += x * x;
    used += has_data;
  }
  sum += static_cast<double>(line_sum);
  sum_squares += static_cast<double>(line_squares);
  count += used;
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
    double v = samples[2 * kLinePixels - 1 - i] * map.gain + map.offset;
    // Clamped before the conversion so that far-out samples cannot overflow it; truncation
    // toward zero of a value in 0..254 is the conversion itself.
    v = v < 0.0 ? 0.0 : v;
    v = v > 254.0 ? 254.0 : v;
    const std::uint8_t grey = static_cast<std::uint8_t>(static_cast<int>(v));
    image_line[i] = image_line[i] == kNoData ? kNoData : grey;
  }
}

int RoundMeridian(double longitude_degrees) {
  return static_cast<int>(longitude_degrees >= 0.0 ? longitude_degrees + 0.5
                                                   : longitude_degrees - 0.5);
}

}  // namespace cg
