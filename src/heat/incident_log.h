// The interpreter's log of a night's flight: the runs with their times, lines and gaps in
// coverage, the acres inside the heat perimeter, of intense and of scattered heat, each
// isolated heat source with its position (degrees and decimal minutes) and time, and the
// growth since the previous night's package when there is one. Written as plain text beside
// the package and as the pages after the PDF map.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "heat/incident_features.h"
#include "platform/message_sink.h"
#include "platform/time_zone.h"

namespace cg {

struct RunFacts {
  std::string title;
  bool read = false;      // false: the log could not be read (nothing else is set)
  std::time_t start = 0;  // first and last image line, UTC
  std::time_t end = 0;
  std::uint64_t lines = 0;    // image lines
  std::uint64_t missing = 0;  // lines flagged "Missing data"
  std::uint64_t no_nav = 0;   // lines without navigation data
  double lines_per_second = 0.0;
};

struct FlightFacts {
  std::vector<RunFacts> runs;
  std::time_t start = 0;  // of the first run's first line and the last run's last line, UTC
  std::time_t end = 0;
  bool known = false;  // some run was read
};

// The runs of a group, each log found in `input_dir` ("<title>.plf", any letter case) and
// replayed as the products read it, its name read on the clocks of `zone`.
FlightFacts ReadFlightFacts(const std::string& input_dir, const std::vector<std::string>& titles,
                            const TimeZone& zone, MessageSink& messages);

// "2003-07-22 21:04-22:10 PDT (UTC-07:00)": the flight's date and times on the clocks of its
// zone; "time unknown" when no run could be read.
std::string FlightTimeText(const FlightFacts& flight, const TimeZone& zone);

// 37.80205 -> "37°48.123'S" (latitude) or "145°00.456'E" (longitude).
std::string DegreesMinutesText(double degrees, bool latitude);

// "123.4 acres (49.9 ha)".
std::string AcresText(double area_m2);

struct IncidentLogInput {
  std::string incident_name;
  std::string incident_number;
  std::string interpreter;
  std::string mission;   // the group name
  std::string crs;       // the package's CRS in words
  std::string program;   // "Cindral Ground v2.9"
  std::string made;      // when, ISO 8601 with its offset
  std::string accuracy;  // the horizontal error to expect
  const FlightFacts* flight = nullptr;
  const IncidentLayers* layers = nullptr;
  const TimeZone* zone = nullptr;
  // The interpreter's corrections of the heat maps the package is made from, one line each
  // (their logs in the gis folder); empty: none.
  std::string corrections;
};

// The log as lines of UTF-8 text, each ending in '\n'.
std::string IncidentLogText(const IncidentLogInput& input);

}  // namespace cg
