// A wild position in a flight is told apart from the flight itself, wherever it lies.
#include "logdata/navigation_faults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cg {
namespace {

// A straight flight north at 0.5 m a line: 100 m/s at 200 lines a second.
std::vector<TrackPoint> Flight(int lines, double longitude = -120.0, double east_deg = 0.0) {
  std::vector<TrackPoint> points;
  for (int i = 0; i < lines; ++i) {
    double lon = longitude + east_deg * i;
    if (lon > 180.0) lon -= 360.0;
    points.push_back({.line_index = static_cast<std::uint32_t>(1000 + i),
                      .latitude = 45.0 + i * 0.5 / 111320.0,
                      .longitude = lon,
                      .altitude = 1500.0});
  }
  return points;
}

std::vector<int> Faults(const std::vector<TrackPoint>& points) {
  const std::vector<bool> flags = FindNavigationFaults(points);
  std::vector<int> lines;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) lines.push_back(static_cast<int>(i));
  }
  return lines;
}

TEST(NavigationFaults, WildPositionsAreFoundWhereverTheyLie) {
  const struct {
    const char* name;
    std::vector<int> damaged;
    void (*damage)(TrackPoint&);
  } cases[] = {
      {"one line at 40 degrees", {400}, [](TrackPoint& p) { p.latitude = 40.0; }},
      {"the first line", {0}, [](TrackPoint& p) { p.longitude += 2.0; }},
      {"the last line", {799}, [](TrackPoint& p) { p.latitude -= 0.1; }},
      {"a burst of three", {300, 301, 302}, [](TrackPoint& p) { p.longitude = 10.0; }},
      {"a jump in altitude", {500}, [](TrackPoint& p) { p.altitude = 30000.0; }},
      {"no number", {10}, [](TrackPoint& p) { p.latitude = std::nan(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrackPoint> points = Flight(800);
    for (const int i : c.damaged) c.damage(points[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Faults(points), c.damaged);
  }
}

TEST(NavigationFaults, ARealFlightKeepsEveryLine) {
  // Across the antimeridian, eastward at about 100 m/s.
  EXPECT_TRUE(Faults(Flight(2000, 179.99, 0.5 / 78850.0)).empty());
  // A recording gap of a minute: the aircraft flew on meanwhile, 6 km farther.
  std::vector<TrackPoint> points = Flight(200);
  for (std::size_t i = 100; i < points.size(); ++i) {
    points[i].line_index += 12000;
    points[i].latitude += 6000.0 / 111320.0;
  }
  EXPECT_TRUE(Faults(points).empty());
}

}  // namespace
}  // namespace cg
