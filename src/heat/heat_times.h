// When the scanner passed over a place: the aircraft's position, direction and time of every
// image line of a run, and for a ground position the time of the line that imaged it.
//
// A line images the ground across the flight: the strip of it lies on the line through the
// aircraft's position at right angles to its heading. A place was imaged by the line whose
// strip passes nearest to it, within the swath's half width beside the track (the scanner
// sweeps 60 degrees either side, so tan 60 times the height above the place; the height above
// sea level is used, which only widens it).
//
// Times: the instant of the log name's minute in the mission's time zone, plus the line's
// counter at the run's scan rate (log_times.h): true UTC instants.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/time_zone.h"

namespace cg {

class RunPasses {
 public:
  // Reads the image lines with navigation data of a log, their positions converted into the CRS
  // `crs_wkt` (metres). False with `error` when the log cannot be read or nothing converts.
  // The log's name is read on the clocks of `zone`.
  bool Read(const std::string& log_path, const std::string& crs_wkt, const TimeZone& zone,
            std::string& error);

  // The instant (UTC, whole seconds) the place (x, y) of the CRS was imaged; none when no line
  // passed over it.
  std::optional<std::time_t> ImagedAt(double x, double y) const;

  // How far beside the aircraft's track (metres, on the ground) the line that imaged the place
  // saw it; none when no line passed over it. Positions are the less certain the farther out
  // the scanner looked.
  std::optional<double> OffTrackAt(double x, double y) const;

  std::size_t Lines() const { return lines_.size(); }

 private:
  struct Line {
    double x = 0.0, y = 0.0;    // aircraft, CRS metres
    double dx = 0.0, dy = 0.0;  // unit vector of the heading in the CRS
    double half_swath = 0.0;    // metres
    double seconds = 0.0;       // after the log name's minute
  };
  const Line* LineImaging(double x, double y) const;

  std::vector<Line> lines_;
  std::time_t start_ = 0;
};

}  // namespace cg
