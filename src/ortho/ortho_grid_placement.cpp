#include "ortho/ortho_grid_placement.h"

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "logdata/navigation_faults.h"
#include "stripchart/contrast.h"

namespace cg {
namespace {

// Columns and rows of the frame that the ends of the lines reach; min > max when no end
// reaches the ground.
struct SwathExtent {
  double min_x = 9.99e99;
  double max_x = -9.99e99;
  double min_y = 9.99e99;
  double max_y = -9.99e99;
};

// One pass over the log locating the two ends of every line in the current frame. Nullopt when
// the pass was stopped.
std::optional<SwathExtent> GridPass(const OrthoPassContext& context, GridPlacement& grid) {
  SwathExtent extent;
  const LocateContext locate = MakeLocateContext(context, grid);
  const auto line = std::make_unique<LogRec>();
  context.source.Rewind();
  std::int64_t ordinal = 0;
  const bool completed = ReadOrthoLog(context, *line, [&](const LogRec& l) {
    if (HasNavigationFault(grid.navigation_faults, ordinal++)) {
      context.progress.StepIt();
      return;
    }
    const LineGeometry geometry =
        PrepareLineGeometry(l, context.early_log, grid.georef, context.geometry);
    for (const int j : {0, kScanPositions - 1}) {
      const GroundPoint p = LocateSample(geometry, j, locate, grid.lowest_elevation, grid.georef);
      if (!p.on_ground) continue;
      grid.lowest_elevation = std::min(grid.lowest_elevation, p.elevation);
      extent.min_x = std::min(extent.min_x, p.column);
      extent.max_x = std::max(extent.max_x, p.column);
      extent.min_y = std::min(extent.min_y, p.row);
      extent.max_y = std::max(extent.max_y, p.row);
    }
    context.progress.StepIt();
  });
  if (!completed) return std::nullopt;
  return extent;
}

// The track rounded to a whole degree, in 0..360 (exactly 360 stays).
double RoundTrack(double average) {
  double track = std::floor(average + 0.5);
  if (track > 360.0) {
    track -= 360.0;
  } else if (track < 0.0) {
    track += 360.0;
  }
  return track;
}

// The averages of the lines whose position is no navigation fault: the georeference about the
// central meridian of their mean longitude (on the circle), the track and the altitude. False
// when no line is left (then nothing is placed).
bool AverageFlight(std::span<const TrackPoint> points, std::span<const float> tracks,
                   GridPlacement& grid) {
  double track_sum = 0.0;
  double altitude_sum = 0.0;
  LongitudeMean longitude;
  std::optional<DatumCode> datum;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (grid.navigation_faults[i]) {
      ++grid.faulty_lines;
      continue;
    }
    const DatumCode line_datum = NedDatumFor(points[i].latitude);
    if (!datum) datum = line_datum;
    grid.mixed_datums = grid.mixed_datums || line_datum != *datum;
    track_sum += tracks[i];
    altitude_sum += points[i].altitude;
    longitude.Add(points[i].longitude);
  }
  if (longitude.Count() == 0) return false;
  const double lines = static_cast<double>(longitude.Count());
  grid.georef = Georeference::AboutMeridian(RoundMeridian(longitude.Mean()), *datum);
  grid.track = static_cast<float>(RoundTrack(track_sum / lines));
  grid.average_altitude = static_cast<float>(altitude_sum / lines);
  return true;
}

// The first line whose position is no navigation fault, read again: the frame is first placed
// under it. False when the reading was stopped.
bool FetchFirstPlacedLine(const OrthoPassContext& context, GridPlacement& grid) {
  std::int64_t ordinal = 0;
  bool found = false;
  const auto line = std::make_unique<LogRec>();
  context.source.Rewind();
  const bool completed = ReadOrthoLog(context, *line, [&](const LogRec& l) {
    if (!found && !HasNavigationFault(grid.navigation_faults, ordinal)) {
      grid.first_line = l;
      found = true;
    }
    ++ordinal;
  });
  return completed;
}

}  // namespace

LocateContext MakeLocateContext(const OrthoPassContext& context, const GridPlacement& grid) {
  LocateContext locate;
  locate.elevation = context.elevation;
  locate.frame = &grid.frame;
  locate.grid_scale = grid.grid_scale;
  locate.average_elevation = grid.terrain.average_elevation;
  locate.geometry = context.geometry;
  return locate;
}

bool ScanOrthoLog(const OrthoPassContext& context, std::int64_t estimate, GridPlacement& grid) {
  context.progress.SetLabel("Initializing (2/2)");
  context.progress.SetRange(0, ClampToInt(estimate), 1);
  float track_reference = 0.0f;
  // The averages wait for the navigation faults, which only the whole flight shows.
  std::vector<TrackPoint> points;
  std::vector<float> tracks;
  const auto line = std::make_unique<LogRec>();
  const bool completed = ReadOrthoLog(context, *line, [&](const LogRec& l) {
    if (grid.line_total == 0) {
      grid.first_line = l;
      track_reference = static_cast<float>(l.TrackDegrees());
    }
    grid.stats.AddLine(l);
    // Tracks either side of north average near north, not south.
    float track = static_cast<float>(l.TrackDegrees());
    if (std::fabs(track - track_reference) > 180.0f) {
      track = track > track_reference ? track - 360.0f : track + 360.0f;
    }
    tracks.push_back(track);
    points.push_back({.line_index = l.LineIndex,
                      .latitude = l.LatitudeDegrees(),
                      .longitude = l.LongitudeDegrees(),
                      .altitude = l.AltitudeMetres()});
    ++grid.line_total;
    context.progress.StepIt();
  });
  if (!completed) return false;

  grid.stats.BuildContrastTables();
  if (grid.line_total == 0) return true;
  grid.navigation_faults = FindNavigationFaults(points);
  if (!AverageFlight(points, tracks, grid)) return true;
  if (grid.navigation_faults.front() && !FetchFirstPlacedLine(context, grid)) return false;

  std::int16_t min_elevation = 0;
  std::int16_t max_elevation = 0;
  const ElevationRaster& elevation = context.elevation;
  const int average =
      AverageElevation(elevation.header != nullptr ? *elevation.header : BilHeader{},
                       elevation.data, min_elevation, max_elevation, context.messages);
  grid.terrain.average_elevation = static_cast<float>(average);
  grid.terrain.lowest_elevation = min_elevation;
  grid.lowest_elevation = grid.terrain.lowest_elevation;
  grid.grid_scale = SetUpImgBil(grid.first_line, grid.average_altitude, grid.track, grid.terrain,
                                grid.frame, grid.georef);
  return true;
}

bool PlaceOrthoGrid(const OrthoPassContext& context, std::int64_t estimate, GridPlacement& grid) {
  context.progress.SetLabel("Preparing Grid");
  context.progress.SetRange(0, ClampToInt(2 * estimate), 1);
  const std::optional<SwathExtent> first = GridPass(context, grid);
  if (!first) return false;
  // Without a single ground point there is no swath to fit: the first placement stays.
  if (first->min_x <= first->max_x) {
    const double left = std::floor(first->min_x) - 1.0;
    const double right = std::ceil(first->max_x) + 1.0;
    const double bottom = std::ceil(first->max_y) + 1.0;
    const double d = right - left;
    const double width = (d - 2.0) * grid.grid_scale;
    const double scale = width / kNodeGridSize;
    const double centre = d / 2.0 + left - 1.0;
    double easting = 0.0;
    double northing = 0.0;
    pix_2_world(centre, bottom, easting, northing, grid.frame);
    const double t = grid.track;
    const double left_e = easting + (width / 2.0) * std::sin((t - 90.0) * kOrthoDegToRad);
    const double left_n = northing + (width / 2.0) * std::cos((t - 90.0) * kOrthoDegToRad);
    PlaceFrame(scale, left_e + std::sin(t * kOrthoDegToRad) * kNodeGridSize * scale,
               left_n + std::cos(t * kOrthoDegToRad) * kNodeGridSize * scale, t, grid.frame);
    grid.grid_scale = static_cast<float>(scale);
  }
  const std::optional<SwathExtent> placed = GridPass(context, grid);
  if (!placed) return false;
  grid.first_output_row = TruncRow(placed->max_y) + 1;
  grid.min_row = placed->min_y;
  grid.max_row = placed->max_y;
  return true;
}

}  // namespace cg
