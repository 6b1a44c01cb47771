#include "ortho/exact_geometry.h"

#include <cmath>
#include <numbers>

namespace cg {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Half the span over which the grid's distortion is measured: about 11 m, short enough for the
// difference to be the derivative to better than 1e-9, long enough for the grid metres to keep
// nine significant digits.
constexpr double kStepDegrees = 1.0e-4;
// A secant step further than this many substitution steps is not trusted.
constexpr double kMaxSecantRatio = 10.0;

const EllipsoidConstants& Ellipsoid(DatumCode datum) {
  const EllipsoidConstants* e = EllipsoidFor(datum);
  return e != nullptr ? *e : *EllipsoidFor(kDatumWgs84);
}

// Meridian radius of curvature M at a latitude, metres.
double MeridianRadius(double latitude_deg, const EllipsoidConstants& e) {
  const double s = std::sin(latitude_deg * kRadiansPerDegree);
  const double w = 1.0 - e.e2 * s * s;
  return e.a * (1.0 - e.e2) / (w * std::sqrt(w));
}

}  // namespace

GridDistortion MeasureGridDistortion(double latitude_deg, double longitude_deg, DatumCode datum,
                                     const Georeference& georef) {
  double south_n = 0.0, south_e = 0.0, north_n = 0.0, north_e = 0.0;
  georef.GeoToTm(latitude_deg - kStepDegrees, longitude_deg, south_n, south_e, datum);
  georef.GeoToTm(latitude_deg + kStepDegrees, longitude_deg, north_n, north_e, datum);
  const double de = north_e - south_e;
  const double dn = north_n - south_n;
  GridDistortion d;
  d.north_bearing_deg = std::atan2(de, dn) / kRadiansPerDegree;
  const double ground =
      MeridianRadius(latitude_deg, Ellipsoid(datum)) * 2.0 * kStepDegrees * kRadiansPerDegree;
  d.scale = std::hypot(de, dn) / ground;
  return d;
}

double MeanEarthRadius(double latitude_deg, DatumCode datum) {
  const EllipsoidConstants& e = Ellipsoid(datum);
  const double s = std::sin(latitude_deg * kRadiansPerDegree);
  const double prime_vertical = e.a / std::sqrt(1.0 - e.e2 * s * s);
  return std::sqrt(MeridianRadius(latitude_deg, e) * prime_vertical);
}

void CellCentredSamplePoint(const BilHeader& raster, double& longitude, double& latitude) {
  // The sample reads cell c's value at column c; the value belongs to column c + 0.5.
  longitude -= 0.5 * raster.pix_siz_x;
  latitude += (raster.coord_type != 0 ? 0.5 : -0.5) * raster.pix_siz_y;
}

double ElevationSearch::Next(double z, double terrain) {
  const double gap = terrain - z;
  double next = terrain;
  if (has_previous_) {
    const double change = gap - previous_gap_;
    if (change != 0.0) {
      // The root of the gap along the secant through the last two passes.
      const double step = -gap * (z - previous_z_) / change;
      if (std::isfinite(step) && std::fabs(step) <= kMaxSecantRatio * std::fabs(gap)) {
        next = z + step;
      }
    }
  }
  has_previous_ = true;
  previous_z_ = z;
  previous_gap_ = gap;
  return next;
}

}  // namespace cg
