#include "ortho/ortho_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cg {
namespace {

constexpr std::uint8_t kBrightest = 254;

// The three-sigma window of a channel and the table over it. Scan B's window is moved up
// whole when it starts below the lowest sample; scan A's lower end is only raised to it.
void BuildChannel(OrthoStatistics::Channel& ch, std::int64_t n, bool shift_window) {
  const double mean = ch.sum / static_cast<double>(n);
  double squares = 0.0;
  for (std::int64_t v = std::max<std::int64_t>(ch.lowest, -kHistogramOffset);
       v <= std::min<std::int64_t>(ch.highest, kHistogramSize - kHistogramOffset - 1); ++v) {
    const double d = static_cast<double>(v) - mean;
    squares +=
        d * d * static_cast<double>(ch.table[static_cast<std::size_t>(v + kHistogramOffset)]);
  }
  // One sample has no spread; its window is that one value.
  const double sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;
  std::int64_t lo = static_cast<std::int64_t>(mean - 3.0 * sd);
  std::int64_t hi = static_cast<std::int64_t>(mean + 3.0 * sd);
  if (lo < ch.lowest) {
    if (shift_window) hi += ch.lowest - lo;
    lo = ch.lowest;
  }
  // A window of one value (every sample equal) maps that value to 0 and everything above to
  // the brightest grey.
  const float step =
      hi > lo ? 254.0f / static_cast<float>(hi - lo) : std::numeric_limits<float>::infinity();
  // Only samples the table can index are entered. Samples beyond them (possible only in a
  // record the plausibility check moved) would otherwise mean billions of steps; the steps
  // before the first entry are taken at once.
  const std::int64_t first = std::max<std::int64_t>(ch.lowest, -kHistogramOffset);
  const std::int64_t last =
      std::min<std::int64_t>(ch.highest, kHistogramSize - kHistogramOffset - 1);
  const std::int64_t skipped =
      std::clamp<std::int64_t>(first - lo, 0, std::max<std::int64_t>(hi - lo + 1, 0));
  float accumulated = skipped > 0 ? static_cast<float>(skipped) * step : 0.0f;
  for (std::int64_t v = first; v <= last; ++v) {
    std::int64_t value = 0;
    if (v > hi) {
      value = kBrightest;
    } else if (v >= lo) {
      // Single-precision steps may drift past 254.5 over a very wide window; 255 would read
      // as "no data".
      value = std::min<std::int64_t>(static_cast<std::int64_t>(accumulated + 0.5), kBrightest);
      accumulated += step;
    }
    ch.table[static_cast<std::size_t>(v + kHistogramOffset)] = value;
  }
}

std::uint8_t Map(const OrthoStatistics::Channel& ch, std::int64_t sample) {
  const std::int64_t value = ch.table[static_cast<std::size_t>(SampleIndex(sample))];
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, kBrightest));
}

}  // namespace

int SampleIndex(std::int64_t sample) {
  return static_cast<int>(
      std::clamp<std::int64_t>(sample + kHistogramOffset, 0, kHistogramSize - 1));
}

void OrthoStatistics::AddLine(const LogRec& line) {
  for (int p = 0; p < kPixelsPerScan; ++p) {
    if (line.ImageLine[static_cast<std::size_t>(kPixelsPerScan - 1 - p)] == kNoDataPixel) continue;
    const std::int32_t a = line.Samples[static_cast<std::size_t>(p)];
    const std::int32_t b = line.Samples[static_cast<std::size_t>(kPixelsPerScan + p)];
    ++a_.table[static_cast<std::size_t>(SampleIndex(a))];
    ++b_.table[static_cast<std::size_t>(SampleIndex(b))];
    a_.lowest = std::min(a_.lowest, a);
    a_.highest = std::max(a_.highest, a);
    b_.lowest = std::min(b_.lowest, b);
    b_.highest = std::max(b_.highest, b);
    a_.sum += a;
    b_.sum += b;
    sum_b_stored_ += b;
    // The square is formed as a 32-bit integer. Samples are 16-bit values widened, so it fits;
    // only a record moved by the plausibility check can carry a wider one, which wraps.
    const std::int64_t square = std::int64_t{b} * b;
    sum_sq_b_ += static_cast<std::int32_t>(static_cast<std::uint32_t>(square));
    ++num_pts_;
  }
}

void OrthoStatistics::BuildContrastTables() {
  if (num_pts_ == 0) {
    a_.table.fill(0);
    b_.table.fill(0);
    return;
  }
  BuildChannel(a_, num_pts_, false);
  BuildChannel(b_, num_pts_, true);
}

std::uint8_t OrthoStatistics::MapA(std::int64_t sample) const { return Map(a_, sample); }
std::uint8_t OrthoStatistics::MapB(std::int64_t sample) const { return Map(b_, sample); }

std::int32_t OrthoStatistics::NumPts() const {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(num_pts_, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace cg
