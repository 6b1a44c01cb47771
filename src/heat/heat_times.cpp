/*
 * Turns a run's log into a list of aircraft positions, headings and times in the raster's CRS,
 * then answers questions about single ground points from that list. Read must succeed before the
 * lookups give results. It steps the log to its end and dates the lines in a second pass. ImagedAt
 * and OffTrackAt both rely on LineImaging, which scans the whole list for each point.
 */
#include "heat/heat_times.h"

#include <ogr_spatialref.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "export/gdal_session.h"
#include "logdata/cindral_dsp_log.h"
#include "logdata/log_times.h"
#include "platform/caption_sink.h"

namespace cg {
namespace {

constexpr double kTanHalfSweep = 1.7320508075688772;  // tan 60 degrees
constexpr double kDegrees = std::numbers::pi / 180.0;

struct CtDeleter {
  void operator()(OGRCoordinateTransformation* ct) const {
    OGRCoordinateTransformation::DestroyCT(ct);
  }
};

}  // namespace

bool RunPasses::Read(const std::string& log_path, const std::string& crs_wkt, const TimeZone& zone,
                     std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  OGRSpatialReference geographic;
  OGRSpatialReference target;
  geographic.SetWellKnownGeogCS("WGS84");
  // With this mapping x is longitude and y latitude, the order in which Read fills them; WGS 84's
  // own axis order puts latitude first.
  geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (target.importFromWkt(crs_wkt.c_str()) != OGRERR_NONE) {
    error = "the counts raster's CRS is not understood";
    return false;
  }
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::unique_ptr<OGRCoordinateTransformation, CtDeleter> to_target(
      OGRCreateCoordinateTransformation(&geographic, &target));
  if (!to_target) {
    error = trap.Text("no transformation from WGS 84 to the counts raster's CRS");
    return false;
  }

  NullMessageSink messages;
  NullCaptionSink caption;
  CindralDspLog log(messages, caption);
  log.SetTimeZone(zone);
  log.OnFileOpen(log_path);
  if (!log.IsOpen) {
    error = "cannot read the log";
    return false;
  }
  start_ = log.GetLogStartTime();
  lines_.clear();
  auto line = std::make_unique<LogRec>();
  std::vector<std::uint32_t> indices;
  std::vector<std::int32_t> timings;
  // Appends to lines_, indices and timings together, so entry k of each describes the same image
  // line. Every skip happens before the appends for that reason.
  const auto take_new_lines = [&] {
    for (int age = log.GetNumNewImageLines() - 1; age >= 0; --age) {
      log.GetPriorImageLine(age, *line);
      if ((line->StatusFlags & kStatusNoNavData) != 0) continue;
      Line l;
      l.x = line->LongitudeDegrees();
      l.y = line->LatitudeDegrees();
      // A point a kilometre ahead along the heading gives the heading's direction in the CRS,
      // whatever its convergence.
      const double heading = line->HeadingDegrees() * kDegrees;
      // About 0.00899 degrees of latitude. Dividing by the cosine of the latitude widens the
      // longitude step as meridians converge: at 60 degrees north, a heading due east steps 0.018
      // degrees.
      const double ahead = 1000.0 / 6371000.0 / kDegrees;
      double ax = l.x + ahead * std::sin(heading) / std::cos(l.y * kDegrees);
      double ay = l.y + ahead * std::cos(heading);
      // Transform overwrites its arguments, so the point ahead has to be worked out from the
      // degrees in l before this.
      if (!to_target->Transform(1, &l.x, &l.y) || !to_target->Transform(1, &ax, &ay)) continue;
      const double length = std::hypot(ax - l.x, ay - l.y);
      // Written as a negation so that a NaN length is dropped too, before it can spoil the unit
      // vector.
      if (!(length > 0.0)) continue;
      l.dx = (ax - l.x) / length;
      l.dy = (ay - l.y) / length;
      // At 1000 m the half swath is 1732 m; a negative altitude counts as zero.
      l.half_swath = kTanHalfSweep * std::max(0.0, line->AltitudeMetres());
      lines_.push_back(l);
      indices.push_back(line->LineIndex);
      timings.push_back(line->ScanTiming);
    }
  };
  bool ended = false;
  // Lines are collected before each cycle and once more after the last, so those of the final
  // cycle are kept.
  while (!ended) {
    take_new_lines();
    ended = log.DoNextFwdCycle(0);
  }
  take_new_lines();
  if (lines_.empty()) {
    error = "the log has no lines with navigation data";
    return false;
  }
  // Every line at the run's rate: a few records timed otherwise do not move their lines.
  const double rate = RunLinesPerSecond(timings);
  // Needs a pass of its own because the rate comes from the timings of the whole run.
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    lines_[k].seconds = SecondsAfterNameTime(indices[k], rate);
  }
  return true;
}

const RunPasses::Line* RunPasses::LineImaging(double x, double y) const {
  // Stays infinite when no strip is wide enough, so the distance limit at the end covers that case
  // too.
  double best = std::numeric_limits<double>::infinity();
  const Line* imaged = nullptr;
  for (const Line& l : lines_) {
    // Splits the offset into parts along and across the heading. Flying east (dx 1, dy 0) from the
    // origin, the point (30, -500) gives along 30 and across 500, positive to the right.
    const double along = (x - l.x) * l.dx + (y - l.y) * l.dy;
    const double across = (x - l.x) * l.dy - (y - l.y) * l.dx;
    if (std::abs(across) > l.half_swath) continue;
    // On a tie the earlier line in the log is kept.
    if (std::abs(along) < best) {
      best = std::abs(along);
      imaged = &l;
    }
  }
  // Farther than a few line spacings from every strip: the run did not pass over it.
  return best > 200.0 ? nullptr : imaged;
}

std::optional<std::time_t> RunPasses::ImagedAt(double x, double y) const {
  const Line* imaged = LineImaging(x, y);
  if (imaged == nullptr) return std::nullopt;
  // Rounds down to whole seconds: 12.9 s after the start gives 12.
  return start_ + static_cast<std::time_t>(std::floor(imaged->seconds));
}

std::optional<double> RunPasses::OffTrackAt(double x, double y) const {
  const Line* l = LineImaging(x, y);
  if (l == nullptr) return std::nullopt;
  return std::abs((x - l->x) * l->dy - (y - l->y) * l->dx);
}

}  // namespace cg
