// Whole-run contrast of the Clean product: the statistics of every scan B sample of the log
// (first pass), a window of three standard deviations either side of the mean, and the
// mapping of each sample into the grey values 0..254 (second pass). 255 stays "no data".
#pragma once

#include <cstdint>
#include <span>

#include "geo/projection.h"

namespace cg {

inline constexpr int kLinePixels = 1680;  // pixels of a scan line
inline constexpr int kScanBFirst = 1680;  // Samples entry of pixel 0 of scan B
inline constexpr std::uint8_t kNoData = 255;

// Running sums of the first pass, in double precision.
struct ScanBStatistics {
  double sum = 0.0;
  double sum_squares = 0.0;
  double count = 0.0;       // samples used (whole numbers, kept as double)
  LongitudeMean longitude;  // on the circle: a run across the antimeridian averages near 180
  std::int32_t line_count = 0;

  // Adds one line's longitude (milliarcseconds) and its scan B samples whose pixels carry
  // data. samples: the 3360 Samples entries; image_line: the 1680 ImageLine bytes (reverse
  // pixel order). The line count is kept by the caller, per data source step.
  void AddLine(std::span<const std::int32_t> samples, std::span<const std::uint8_t> image_line,
               std::int32_t longitude_mas);

  // False when no pixel carried data or no line was read: the product then makes nothing.
  bool HasData() const { return count >= 1.0 && line_count != 0; }
  double Mean() const { return sum / count; }
  // Population standard deviation (0 when rounding makes the variance negative).
  double Deviation() const;
  double MeanLongitude() const { return longitude.Mean(); }
};

// The linear map of a sample x to v = trunc(x * gain + offset), clamped to 0..254.
struct ContrastMap {
  double lo = 0.0;
  double hi = 0.0;
  double gain = 0.0;
  double offset = 0.0;
};

// Window mean -/+ 3 deviations. A deviation of 0 (every sample equal) would divide by zero;
// the window is then mean -/+ 3 sample counts, so the run comes out uniform mid-grey (127).
ContrastMap MakeContrastMap(double mean, double deviation);

// Rewrites the ImageLine bytes in place: bytes of 255 stay, every other byte i becomes the
// grey value of the scan B sample of pixel 1679 - i.
void ApplyLineContrast(const ContrastMap& map, std::span<const std::int32_t> samples,
                       std::span<std::uint8_t> image_line);

// Whole degree nearest to a longitude, halves away from zero (-118.5 gives -119).
int RoundMeridian(double longitude_degrees);

}  // namespace cg
