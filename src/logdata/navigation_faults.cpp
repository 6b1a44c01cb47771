#include "logdata/navigation_faults.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cg {
namespace {

// Faster than any aircraft that carries the scanner flies over the ground, metres a second.
constexpr double kMaxGroundSpeed = 350.0;
// Faster than it climbs or descends, metres a second.
constexpr double kMaxClimbRate = 150.0;
// The slowest line rate a log is scanned at, lines a second: the longest a line can take.
constexpr double kSlowestLineRate = 50.0;
// Room for the scatter of a navigation fix, metres.
constexpr double kFixScatter = 1000.0;
constexpr double kAltitudeScatter = 300.0;
constexpr double kMetresPerDegree = 111320.0;
// A jump in LineIndex longer than this many lines is no gap in the recording but a damaged
// index; the line count then stands for the time.
constexpr std::int64_t kLongestGapLines = 200 * 3600;

double SecondsBetween(const TrackPoint& from, const TrackPoint& to, std::int64_t lines_between) {
  const std::int64_t index_step = std::int64_t{to.line_index} - std::int64_t{from.line_index};
  std::int64_t lines = std::abs(lines_between);
  const std::int64_t indexed = std::abs(index_step);
  if (indexed > lines && indexed <= lines + kLongestGapLines) lines = indexed;
  return static_cast<double>(lines) / kSlowestLineRate;
}

}  // namespace

bool WithinFlightReach(const TrackPoint& from, const TrackPoint& to, std::int64_t lines_between) {
  const double seconds = SecondsBetween(from, to, lines_between);
  double east = std::remainder(to.longitude - from.longitude, 360.0);
  const double mid_latitude = (from.latitude + to.latitude) / 2.0;
  east *= kMetresPerDegree * std::cos(mid_latitude * std::numbers::pi / 180.0);
  const double north = (to.latitude - from.latitude) * kMetresPerDegree;
  const double reach = kMaxGroundSpeed * seconds + kFixScatter;
  const double climb = kMaxClimbRate * seconds + kAltitudeScatter;
  // Written so that NaN positions fail.
  return std::hypot(east, north) <= reach && std::fabs(to.altitude - from.altitude) <= climb;
}

std::vector<bool> FindNavigationFaults(std::span<const TrackPoint> points) {
  const std::size_t n = points.size();
  std::vector<bool> fault(n, true);
  if (n == 0) return fault;
  // The longest run of neighbours within reach of each other.
  std::size_t best_start = 0, best_length = 0, start = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i < n && WithinFlightReach(points[i - 1], points[i], 1)) continue;
    if (i - start > best_length) {
      best_start = start;
      best_length = i - start;
    }
    start = i;
  }
  for (std::size_t i = best_start; i < best_start + best_length; ++i) fault[i] = false;
  const auto follow = [&](std::size_t kept, std::ptrdiff_t step, std::size_t count) {
    std::size_t i = kept;
    for (std::size_t k = 0; k < count; ++k) {
      i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + step);
      const auto between = static_cast<std::int64_t>(i > kept ? i - kept : kept - i);
      if (WithinFlightReach(points[kept], points[i], between)) {
        fault[i] = false;
        kept = i;
      }
    }
  };
  const std::size_t last = best_start + best_length - 1;
  follow(last, 1, n - 1 - last);
  follow(best_start, -1, best_start);
  return fault;
}

}  // namespace cg
