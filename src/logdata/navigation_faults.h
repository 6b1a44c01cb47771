// Navigation faults: a line whose recorded position lies farther from the rest of its flight
// than the aircraft can fly in the time between them (a damaged navigation word, a bit flip)
// is no position at all. Its line is left out of everything placed on the ground, like a line
// without navigation, instead of stretching a picture over half a continent.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cg {

// Where the aircraft says it was when it scanned one line.
struct TrackPoint {
  std::uint32_t line_index = 0;  // LineIndex of the line
  double latitude = 0.0;         // degrees
  double longitude = 0.0;        // degrees
  double altitude = 0.0;         // metres
};

// Whether point `to`, `lines_between` lines after `from`, lies within what an aircraft can fly
// in that time (with room for the scatter of the navigation fix). Longitudes compare across
// the antimeridian.
bool WithinFlightReach(const TrackPoint& from, const TrackPoint& to, std::int64_t lines_between);

// One flag per point, in order: true for a navigation fault. The longest stretch of points
// that follow one another within reach is trusted; from its ends the flight is followed forward
// and backward, each point checked against the last one kept, so a single wild point (or a
// short burst of them) anywhere, the first included, is left out and never becomes the anchor.
std::vector<bool> FindNavigationFaults(std::span<const TrackPoint> points);

}  // namespace cg
