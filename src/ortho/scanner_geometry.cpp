#include "ortho/scanner_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace cg {
namespace {

constexpr double kTan60Radians = 1.0471975511966667;             // 60 degrees, as pi / 3
constexpr double kDegreesPerScanPosition = 0.07142857142857142;  // 1/14 degree
constexpr int kNadirPosition = 840;
constexpr int kMaxPasses = 8;
// The exact geometry searches until the elevation holds to this (a centimetre moves a pixel at
// the swath's edge by less than two).
constexpr double kConvergedMetres = 0.01;
constexpr int kMaxExactPasses = 30;

// How far the ground at a horizontal distance `reach` from the aircraft lies below the plane
// through its foot, metres.
double EarthCurvatureDrop(double reach, double earth_radius) {
  return reach * reach / (2.0 * earth_radius);
}

// Metres on the ellipsoid per metre of ground at elevation z.
double GroundToEllipsoid(double z, double earth_radius) {
  return earth_radius / (earth_radius + z);
}

// Elevation of the raster at a geographic point, bilinear between the four pixels around it.
std::optional<double> SampleElevation(const ElevationRaster& raster, double longitude,
                                      double latitude) {
  if (raster.header == nullptr || raster.data == nullptr) return std::nullopt;
  double elevation = 0.0;
  const double raster_longitude = RasterLongitude(*raster.header, longitude);
  if (!get_pix_bilinear(raster.data, *raster.header, raster_longitude, latitude, 0, elevation)) {
    return std::nullopt;
  }
  return elevation;
}

// Roll of the attitude rotation: early logs carry the scanner's mounting angle in the scan
// timing; later logs need none. A zero timing has no angle (the line then has no ground).
double RollDegrees(const LogRec& line, bool early_log) {
  if (!early_log) return 0.0;
  if (line.ScanTiming == 0) return std::numeric_limits<double>::quiet_NaN();
  return line.EarlyLogAngle();
}

}  // namespace

void PlaceFrame(double scale, double easting, double northing, double track, BilHeader& frame) {
  if (frame.x != kNodeGridSize || frame.y != kNodeGridSize) {
    zero_hdr(frame);
    set_hdr_dims(kNodeGridSize, kNodeGridSize, 1, kBilInt8, frame);
  }
  set_hdr_georef({.pix_siz_x = scale,
                  .pix_siz_y = scale,
                  .reg_x = easting,
                  .reg_y = northing,
                  .rotation = -track,
                  .coord_type = 2},
                 frame);
}

float SetUpImgBil(const LogRec& first_line, float average_altitude, float track,
                  const TerrainEstimate& terrain, BilHeader& frame, const Georeference& georef) {
  const float height = average_altitude - terrain.average_elevation;
  const float half_width = static_cast<float>(height * std::tan(kTan60Radians));
  const float scale = 2.0f * half_width / static_cast<float>(kNodeGridSize);

  const double latitude = first_line.LatitudeDegrees();
  double northing = 0.0;
  double easting = 0.0;
  georef.GeoToTm(latitude, first_line.LongitudeDegrees(), northing, easting, NedDatumFor(latitude));

  // The left end of the first line, then one frame length ahead of it along the track.
  const double t = track;
  const double left_e = easting + half_width * std::sin((t - 90.0) * kOrthoDegToRad);
  const double left_n = northing + half_width * std::cos((t - 90.0) * kOrthoDegToRad);
  const double origin_e = left_e + std::sin(t * kOrthoDegToRad) * kNodeGridSize * scale;
  const double origin_n = left_n + std::cos(t * kOrthoDegToRad) * kNodeGridSize * scale;
  zero_hdr(frame);
  PlaceFrame(scale, origin_e, origin_n, t, frame);
  return scale;
}

LineGeometry PrepareLineGeometry(const LogRec& line, bool early_log, const Georeference& georef,
                                 GeometryMode geometry) {
  LineGeometry g;
  const double latitude = line.LatitudeDegrees();
  g.datum = NedDatumFor(latitude);
  double heading = line.HeadingDegrees();
  if (geometry == GeometryMode::kExact) {
    // The heading is measured from true north; the grid's north differs by the convergence.
    const GridDistortion distortion =
        MeasureGridDistortion(latitude, line.LongitudeDegrees(), g.datum, georef);
    heading += distortion.north_bearing_deg;
    g.grid_scale_factor = distortion.scale;
    g.earth_radius = MeanEarthRadius(latitude, g.datum);
  }
  georef.GeoToTm(latitude, line.LongitudeDegrees(), g.northing, g.easting, g.datum);
  g.altitude = line.AltitudeMetres();

  const double phi = RollDegrees(line, early_log) * kOrthoDegToRad;
  const double theta = line.PitchDegrees() * kOrthoDegToRad;
  const double psi = heading * kOrthoDegToRad;
  const double c_phi = std::cos(phi), s_phi = std::sin(phi);
  const double c_theta = std::cos(theta), s_theta = std::sin(theta);
  const double c_psi = std::cos(psi), s_psi = std::sin(psi);
  g.r01 = -s_psi * c_phi + c_psi * s_theta * s_phi;
  g.r02 = s_psi * s_phi + c_psi * s_theta * c_phi;
  g.r11 = c_psi * c_phi + s_psi * s_theta * s_phi;
  g.r12 = -c_psi * s_phi + s_psi * s_theta * c_phi;
  g.r21 = c_theta * s_phi;
  g.r22 = c_theta * c_phi;
  return g;
}

double ScanAngleTangent(int j) {
  struct Table {
    std::array<double, kScanPositions> tangent{};
    Table() {
      for (int i = 0; i < kScanPositions; ++i) {
        const double alpha = (i - kNadirPosition + 0.5) * kDegreesPerScanPosition;
        tangent[static_cast<std::size_t>(i)] = std::tan(alpha * kOrthoDegToRad);
      }
    }
  };
  static const Table table;
  return table.tangent[static_cast<std::size_t>(std::clamp(j, 0, kScanPositions - 1))];
}

GroundPoint LocateSample(const LineGeometry& line, int j, const LocateContext& context,
                         double lowest, const Georeference& georef) {
  GroundPoint point;
  const double k = ScanAngleTangent(j);
  // Components of the line of sight per unit of descent.
  const double down = line.r21 * k + line.r22;
  const double east = line.r11 * k + line.r12;
  const double north = line.r01 * k + line.r02;
  if (!(down > 0.0) || !std::isfinite(east) || !std::isfinite(north) ||
      !std::isfinite(line.easting) || !std::isfinite(line.northing) ||
      !std::isfinite(line.altitude)) {
    return point;
  }

  const bool exact = context.geometry == GeometryMode::kExact;
  // Exact geometry: horizontal ground metres per metre of descent.
  const double reach_per_descent = exact ? std::hypot(east, north) / down : 0.0;
  double reach = 0.0;  // horizontal distance of the last position from the aircraft, metres
  // The position where the line of sight reaches elevation z.
  double e = line.easting;
  double n = line.northing;
  const auto place = [&](double z) {
    double h = line.altitude - z;
    if (!exact) {
      e = line.easting + h * east / down;
      n = line.northing + h * north / down;
      return;
    }
    h += EarthCurvatureDrop(reach, line.earth_radius);
    reach = h * reach_per_descent;
    const double to_grid = line.grid_scale_factor * GroundToEllipsoid(z, line.earth_radius);
    e = line.easting + h * east / down * to_grid;
    n = line.northing + h * north / down * to_grid;
  };

  double z = context.average_elevation;
  double dz = 0.0;
  int passes = 0;
  ElevationSearch search;
  do {
    place(z);
    double latitude = 0.0;
    double longitude = 0.0;
    georef.TmToGeo(n, e, latitude, longitude, line.datum);
    if (exact && context.elevation.header != nullptr) {
      CellCentredSamplePoint(*context.elevation.header, longitude, latitude);
    }
    const std::optional<double> sampled = SampleElevation(context.elevation, longitude, latitude);
    if (!sampled) point.used_lowest = true;
    const double next = sampled.value_or(lowest);
    dz = std::fabs(next - z);
    z = exact ? search.Next(z, next) : next;
    ++passes;
  } while (exact ? kConvergedMetres < dz && passes < kMaxExactPasses
                 : context.grid_scale < dz && passes < kMaxPasses);
  // The exact geometry places the point at the elevation it found, not at the one before.
  if (exact) place(z);

  point.elevation = z;
  point.passes = passes;
  point.easting = e;
  point.northing = n;
  if (context.frame != nullptr) {
    world_2_pix(e, n, point.column, point.row, *context.frame);
  }
  point.on_ground = std::isfinite(point.column) && std::isfinite(point.row);
  return point;
}

}  // namespace cg
