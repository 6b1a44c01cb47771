// Transverse Mercator grid coordinates from geographic coordinates and back, on three
// ellipsoids, with UTM zones or a fixed central meridian. Every product that places imagery on
// the ground goes through here.
//
// Geographic coordinates are decimal degrees, north and east positive (a west longitude is
// negative). Grid coordinates are northing and easting in metres (scale 0.9996 on the central
// meridian, false easting 500000 m, false northing 0) and a zone number 1..60 (the UTM zones:
// 1 starts at 180 degrees west, 31 at Greenwich). Both hemispheres both ways: northings south
// of the equator are negative, east longitudes have zones 31..60 and positive meridians.
//
// CProjection keeps state between calls: the fixed central meridian, the hemisphere letters of
// the last conversion and the ellipsoid it selected. The products convert through their own
// Georeference instead, a value whose conversions change nothing, so that two products (or a
// product's worker threads) never share a meridian by accident.
#pragma once

#include <cmath>
#include <cstdint>

namespace cg {

// Selects the ellipsoid of a conversion. No datum shift is ever applied: a code only changes
// the ellipsoid used in the formulas.
using DatumCode = std::int32_t;
inline constexpr DatumCode kDatumClarke1866 = 1;  // shown to users as NAD-27
inline constexpr DatumCode kDatumWgs84 = 2;       // WGS-84
inline constexpr DatumCode kDatumGrs80 = 3;       // NAD-83

// Quantities of one ellipsoid used by the series of both conversions.
struct EllipsoidConstants {
  double a = 0;    // semi-major axis, m
  double e2 = 0;   // first eccentricity squared
  double ep2 = 0;  // second eccentricity squared
  double r = 0;    // rectifying radius, m
  // Meridian arc: phi + s2 sin 2phi + s4 sin 4phi + s6 sin 6phi.
  double s2 = 0, s4 = 0, s6 = 0;
  // Footpoint latitude: omega + sin omega cos omega (f0 + f2 cos^2 + f4 cos^4 + f6 cos^6).
  double f0 = 0, f2 = 0, f4 = 0, f6 = 0;
};

// The ellipsoid quantities from the semi-major axis (m) and the inverse flattening.
EllipsoidConstants DeriveEllipsoidConstants(double semi_major_axis_m, double inverse_flattening);

// The constants of a datum, derived once; nullptr for a code other than 1, 2 or 3.
const EllipsoidConstants* EllipsoidFor(DatumCode datum);

class CProjection {
 public:
  // Latitude and longitude (degrees) to northing and easting (metres) and the zone. With a
  // fixed central meridian the conversion is about that meridian, but the zone number is still
  // the point's own (after the boundary rule). A point within 5 arc-minutes of the central
  // meridian +/- 3 degrees is converted about the meridian 6 degrees further out, and its zone
  // is moved by one.
  void GeoToTm(double latitude_deg, double longitude_deg, double& northing_m, double& easting_m,
               int& zone, DatumCode datum);

  // Northing and easting (metres) in `zone` (or about the fixed central meridian, whatever the
  // zone) to latitude and longitude (degrees). Exact inverse of GeoToTm, including the points
  // GeoToTm converted about a neighbouring meridian. Longitudes come back in -180..180.
  void TmToGeo(double northing_m, double easting_m, int zone, double& latitude_deg,
               double& longitude_deg, DatumCode datum);

  // Fixes the central meridian of every later conversion to a whole degree (negative west,
  // positive east); replaced by the next call, never released.
  void SetCentralMeridian(int degrees);

  // 0 before any SetCentralMeridian; otherwise the fixed meridian in degrees, negative west.
  int GetCentralMeridian() const;

  // 'N' or 'S' of the last conversion's point (the equator is north).
  char NorthSouthLetter() const { return north_south_; }
  // 'E' or 'W' of the last conversion's point (Greenwich is west), or of the meridian fixed by
  // SetCentralMeridian if that came later.
  char EastWestLetter() const { return east_west_; }
  // Datum of the ellipsoid in force (the last valid code passed; WGS 84 before any).
  DatumCode SelectedDatum() const { return datum_; }

 private:
  void SelectDatum(DatumCode datum);

  const EllipsoidConstants* ellipsoid_ = EllipsoidFor(kDatumWgs84);
  DatumCode datum_ = kDatumWgs84;
  bool meridian_fixed_ = false;
  int fixed_meridian_deg_ = 0;  // whole degrees, negative west
  char north_south_ = 'N';
  char east_west_ = 'E';
};

// Picture column I and row J (continuous; (0, 0) the outer corner of the first pixel) to grid
// easting X = a I + b J + c and northing Y = d I + e J + f, metres.
struct GridTransform {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

// Where a product lies on the ground: the Transverse Mercator grid its positions are in (a
// whole-degree central meridian, scale 0.9996, false easting 500000 m, false northing 0), the
// ellipsoid that grid was computed on, and the transform from its picture to the grid. Each
// product, each ortho result and each ortho file read back carries its own.
struct Georeference {
  int central_meridian_deg = 0;   // negative west, held to -360..360
  DatumCode datum = kDatumWgs84;  // the ellipsoid of the grid
  GridTransform transform;

  static Georeference AboutMeridian(int central_meridian_deg, DatumCode datum);

  // The conversions of CProjection about the central meridian, on the ellipsoid of `datum_code`
  // (an unknown code: the georeference's own). Units as there; they change nothing, so one
  // georeference serves any number of threads.
  void GeoToTm(double latitude_deg, double longitude_deg, double& northing_m, double& easting_m,
               DatumCode datum_code) const;
  void TmToGeo(double northing_m, double easting_m, double& latitude_deg, double& longitude_deg,
               DatumCode datum_code) const;
};

// Datum of the NED elevation data at a latitude (degrees): GRS 80 (NAD-83) below 51.0 degrees,
// Clarke 1866 (NAD-27) from 51.0 degrees north.
DatumCode NedDatumFor(double latitude_deg);

// The ellipsoid a grid point (northing, easting in metres about the georeference's meridian)
// of a product made on NedDatumFor was computed on, found from the point alone: inverted on
// GRS 80, a point from 51.0 degrees north is taken to be on Clarke 1866. `latitude_deg` and
// `longitude_deg` receive its position inverted on that ellipsoid.
DatumCode NedDatumOfGridPoint(const Georeference& georef, double northing_m, double easting_m,
                              double& latitude_deg, double& longitude_deg);

// The mean of longitudes taken on the circle: each is counted within 180 degrees of the first,
// so a flight across the antimeridian averages near 180, not near 0; a flight that does not
// cross it gets the plain mean. Degrees, east positive.
class LongitudeMean {
 public:
  void Add(double longitude) {
    if (count_ == 0) first_ = longitude;
    sum_ += longitude + 360.0 * std::round((first_ - longitude) / 360.0);
    ++count_;
  }
  std::int64_t Count() const { return count_; }
  // In -180..180; 0 without longitudes.
  double Mean() const {
    if (count_ == 0) return 0.0;
    const double mean = sum_ / static_cast<double>(count_);
    if (mean > 180.0) return mean - 360.0;
    if (mean < -180.0) return mean + 360.0;
    return mean;
  }

 private:
  double first_ = 0.0;
  double sum_ = 0.0;
  std::int64_t count_ = 0;
};

}  // namespace cg
