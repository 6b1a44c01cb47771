#include "geo/projection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace cg {
namespace {

// Degrees per radian. pi is 4 arctan(1), which is the double nearest pi.
constexpr double kRad = 180.0 / std::numbers::pi;
constexpr double kK0 = 0.9996;
constexpr double kFalseEasting = 500000.0;
// Points this close to the central meridian +/- 3 degrees go to the neighbouring meridian.
constexpr double kBoundaryTolerance = (5.0 / 60.0) / kRad;  // radians

constexpr EllipsoidConstants Derive(double a, double inverse_flattening) {
  EllipsoidConstants k;
  const double f = 1.0 / inverse_flattening;
  k.a = a;
  k.e2 = 2.0 * f - f * f;
  k.ep2 = k.e2 / (1.0 - k.e2);
  const double b = (1.0 - f) * a;
  const double n = (a - b) / (a + b);
  const double n2 = n * n;
  const double n3 = n2 * n;
  const double n4 = n2 * n2;
  k.r = a * (1.0 - n) * (1.0 - n2) * (1.0 + (9.0 / 4.0) * n2 + (225.0 / 64.0) * n4);
  k.s2 = -(3.0 / 2.0) * n + (9.0 / 16.0) * n3;
  k.s4 = (15.0 / 16.0) * n2 - (15.0 / 32.0) * n4;
  k.s6 = -(35.0 / 48.0) * n3;
  const double d2 = (3.0 / 2.0) * n - (27.0 / 32.0) * n3;
  const double d4 = (21.0 / 16.0) * n2 - (55.0 / 32.0) * n4;
  const double d6 = (151.0 / 96.0) * n3;
  const double d8 = (1097.0 / 512.0) * n4;
  k.f0 = 2.0 * (d2 - 2.0 * d4 + 3.0 * d6 - 4.0 * d8);
  k.f2 = 8.0 * (d4 - 4.0 * d6 + 10.0 * d8);
  k.f4 = 32.0 * (d6 - 6.0 * d8);
  k.f6 = 128.0 * d8;
  return k;
}

constexpr EllipsoidConstants kClarke1866 = Derive(6378206.4, 294.9786982);
constexpr EllipsoidConstants kWgs84 = Derive(6378137.0, 298.257223563);
constexpr EllipsoidConstants kGrs80 = Derive(6378137.0, 298.257222101);

// Whole degrees toward zero; out-of-range or NaN input gives 0 instead of undefined behaviour.
int TruncDegrees(double degrees) {
  return std::fabs(degrees) < 1.0e6 ? static_cast<int>(degrees) : 0;
}

// Central meridian (west-positive degrees) of a zone as the inverse numbers zones.
double ZoneMeridianDeg(int zone) {
  return zone < 30 ? 183.0 - 6.0 * zone : 543.0 - 6.0 * static_cast<double>(zone);
}

int ZoneWest(int zone) { return zone - 1 == 0 ? 60 : zone - 1; }
int ZoneEast(int zone) { return zone + 1 == 61 ? 1 : zone + 1; }

struct GridPoint {
  double northing;
  double easting;
};

// The forward series about lambda0. phi, lambda and lambda0 in radians, lambda west-positive.
GridPoint ForwardSeries(const EllipsoidConstants& k, double phi, double lambda, double lambda0) {
  const double s = std::sin(phi);
  const double c = std::cos(phi);
  const double t = s / c;
  const double tt = t * t;
  const double eta2 = k.ep2 * c * c;
  const double l = (lambda - lambda0) * c;
  const double l2 = l * l;
  const double nr = kK0 * k.a / std::sqrt(1.0 - k.e2 * s * s);
  const double arc =
      kK0 * k.r *
      (phi + k.s2 * std::sin(2.0 * phi) + k.s4 * std::sin(4.0 * phi) + k.s6 * std::sin(6.0 * phi));
  const double a2 = nr * t / 2.0;
  const double a4 = (5.0 - tt + eta2 * (9.0 + 4.0 * eta2)) / 12.0;
  const double a6 = (61.0 + tt * (tt - 58.0) + eta2 * (270.0 - 330.0 * tt)) / 360.0;
  const double a1 = -nr;
  const double a3 = (1.0 - tt + eta2) / 6.0;
  const double a5 = (5.0 + tt * (tt - 18.0) + eta2 * (14.0 - 58.0 * tt)) / 120.0;
  const double a7 = (61.0 - 479.0 * tt + 179.0 * tt * tt - tt * tt * tt) / 5040.0;
  GridPoint p;
  p.northing = arc + a2 * l2 * (1.0 + l2 * (a4 + a6 * l2));
  p.easting = kFalseEasting + a1 * l * (1.0 + l2 * (a3 + l2 * (a5 + a7 * l2)));
  return p;
}

struct GeoPoint {
  double phi;     // radians
  double lambda;  // radians, west-positive
};

// The inverse series about lambda0 (radians, west-positive).
GeoPoint InverseSeries(const EllipsoidConstants& k, double northing, double easting,
                       double lambda0) {
  const double omega = northing / (k.r * kK0);
  const double so = std::sin(omega);
  const double co = std::cos(omega);
  const double co2 = co * co;
  const double phif = omega + so * co * (k.f0 + co2 * (k.f2 + co2 * (k.f4 + co2 * k.f6)));
  const double sf = std::sin(phif);
  const double c = std::cos(phif);
  const double t = sf / c;
  const double tt = t * t;
  const double eta2 = k.ep2 * c * c;
  const double nf = kK0 * k.a / std::sqrt(1.0 - k.e2 * sf * sf);
  const double q = (easting - kFalseEasting) / nf;
  const double q2 = q * q;
  const double b2 = -t * (1.0 + eta2) / 2.0;
  const double b4 = -(5.0 + 3.0 * tt + eta2 * (1.0 - 9.0 * tt) - 4.0 * eta2 * eta2) / 12.0;
  const double b6 =
      (61.0 + 45.0 * tt * (2.0 + tt) + eta2 * (46.0 - 252.0 * tt - 60.0 * tt * tt)) / 360.0;
  const double b3 = -(1.0 + 2.0 * tt + eta2) / 6.0;
  const double b5 = (5.0 + tt * (28.0 + 24.0 * tt) + eta2 * (6.0 + 8.0 * tt)) / 120.0;
  const double b7 = -(61.0 + 662.0 * tt + 1320.0 * tt * tt + 720.0 * tt * tt * tt) / 5040.0;
  GeoPoint g;
  g.phi = phif + b2 * q2 * (1.0 + q2 * (b4 + b6 * q2));
  g.lambda = lambda0 - q * (1.0 + q2 * (b3 + q2 * (b5 + b7 * q2))) / c;
  return g;
}

// Which way the boundary rule moves a point at west-positive lambda (radians) about lambda0
// (degrees): +1 to the meridian 6 degrees west, -1 to 6 degrees east, 0 to stay.
int BoundaryShift(double lambda0_deg, double lambda) {
  if (std::fabs((lambda0_deg + 3.0) / kRad - lambda) <= kBoundaryTolerance) return 1;
  if (std::fabs((lambda0_deg - 3.0) / kRad - lambda) <= kBoundaryTolerance) return -1;
  return 0;
}

// A longitude (degrees) brought into -180 (included) .. 180 (excluded).
double NormalizeLongitude(double longitude_deg) {
  if (longitude_deg >= -180.0 && longitude_deg < 180.0) return longitude_deg;
  double wrapped = std::fmod(longitude_deg + 180.0, 360.0);
  if (wrapped < 0.0) wrapped += 360.0;
  return wrapped - 180.0;
}

// lambda (west-positive degrees) moved by whole turns to lie within half a turn of lambda0, so
// that points across 180 degrees from their meridian are measured the short way.
double NearMeridian(double lambda_deg, double lambda0_deg) {
  if (lambda_deg - lambda0_deg > 180.0) return lambda_deg - 360.0;
  if (lambda_deg - lambda0_deg < -180.0) return lambda_deg + 360.0;
  return lambda_deg;
}

// Forward conversion about the fixed meridian (whole degrees, negative west) when `fixed`,
// else about the point's zone meridian.
void Forward(const EllipsoidConstants& k, bool fixed, int meridian_deg, double latitude_deg,
             double longitude_deg, double& northing_m, double& easting_m, int& zone) {
  // Northings count from the equator in both hemispheres (false northing 0, as the GeoTIFF
  // keys say): southern points have negative northings, and a flight across the equator stays
  // continuous. Inside the series longitudes are west-positive; east longitudes are negative.
  const double longitude = NormalizeLongitude(longitude_deg);
  double lambda_deg = -longitude;
  const double phi = latitude_deg / kRad;

  double lambda0_deg;
  if (longitude <= 0.0) {
    const int d = TruncDegrees(lambda_deg);
    zone = d < 180 ? 30 - d / 6 : 90 - d / 6;
    lambda0_deg = d < 180 ? 183.0 - 6.0 * zone : 543.0 - 6.0 * zone;
  } else {
    zone = 31 + TruncDegrees(longitude) / 6;
    lambda0_deg = 183.0 - 6.0 * zone;
  }
  if (fixed) lambda0_deg = -meridian_deg;
  lambda_deg = NearMeridian(lambda_deg, lambda0_deg);
  const double lambda = lambda_deg / kRad;

  const int shift = BoundaryShift(lambda0_deg, lambda);
  if (shift > 0) {
    lambda0_deg += 6.0;
    zone = ZoneWest(zone);
  } else if (shift < 0) {
    lambda0_deg -= 6.0;
    zone = ZoneEast(zone);
  }
  const GridPoint p = ForwardSeries(k, phi, lambda, lambda0_deg / kRad);
  northing_m = p.northing;
  easting_m = p.easting;
}

// Inverse conversion, the meridian chosen as in Forward (the zone's when not fixed).
void Inverse(const EllipsoidConstants& k, bool fixed, int meridian_deg, double northing_m,
             double easting_m, int zone, double& latitude_deg, double& longitude_deg) {
  double lambda0_deg = fixed ? -meridian_deg : ZoneMeridianDeg(zone);
  GeoPoint g = InverseSeries(k, northing_m, easting_m, lambda0_deg / kRad);
  // GeoToTm converts a point near the fixed meridian + 3 degrees about the meridian + 6, which
  // puts it where a point near the fixed meridian - 3 would be; send it back (and the mirror
  // case). In a zone the zone number already names the meridian GeoToTm used.
  if (fixed) {
    const int shift = BoundaryShift(lambda0_deg, g.lambda);
    if (shift != 0) {
      lambda0_deg -= 6.0 * shift;
      g = InverseSeries(k, northing_m, easting_m, lambda0_deg / kRad);
    }
  }
  latitude_deg = g.phi * kRad;
  // West-positive lambda to an east-positive longitude in -180..180.
  longitude_deg = NormalizeLongitude(-(g.lambda * kRad));
}

int HeldMeridian(int degrees) { return std::clamp(degrees, -360, 360); }

}  // namespace

EllipsoidConstants DeriveEllipsoidConstants(double semi_major_axis_m, double inverse_flattening) {
  return Derive(semi_major_axis_m, inverse_flattening);
}

const EllipsoidConstants* EllipsoidFor(DatumCode datum) {
  switch (datum) {
    case kDatumClarke1866:
      return &kClarke1866;
    case kDatumWgs84:
      return &kWgs84;
    case kDatumGrs80:
      return &kGrs80;
    default:
      return nullptr;
  }
}

void CProjection::SelectDatum(DatumCode datum) {
  // An unknown code leaves the previous ellipsoid in force.
  if (const EllipsoidConstants* k = EllipsoidFor(datum)) {
    ellipsoid_ = k;
    datum_ = datum;
  }
}

void CProjection::GeoToTm(double latitude_deg, double longitude_deg, double& northing_m,
                          double& easting_m, int& zone, DatumCode datum) {
  SelectDatum(datum);
  north_south_ = latitude_deg < 0.0 ? 'S' : 'N';
  east_west_ = NormalizeLongitude(longitude_deg) > 0.0 ? 'E' : 'W';
  Forward(*ellipsoid_, meridian_fixed_, fixed_meridian_deg_, latitude_deg, longitude_deg,
          northing_m, easting_m, zone);
}

void CProjection::TmToGeo(double northing_m, double easting_m, int zone, double& latitude_deg,
                          double& longitude_deg, DatumCode datum) {
  SelectDatum(datum);
  north_south_ = northing_m < 0.0 ? 'S' : 'N';
  Inverse(*ellipsoid_, meridian_fixed_, fixed_meridian_deg_, northing_m, easting_m, zone,
          latitude_deg, longitude_deg);
  east_west_ = longitude_deg > 0.0 ? 'E' : 'W';
}

void CProjection::SetCentralMeridian(int degrees) {
  fixed_meridian_deg_ = HeldMeridian(degrees);
  east_west_ = degrees < 0 ? 'W' : 'E';
  meridian_fixed_ = true;
}

int CProjection::GetCentralMeridian() const { return meridian_fixed_ ? fixed_meridian_deg_ : 0; }

Georeference Georeference::AboutMeridian(int central_meridian_deg, DatumCode datum) {
  Georeference georef;
  georef.central_meridian_deg = HeldMeridian(central_meridian_deg);
  georef.datum = datum;
  return georef;
}

void Georeference::GeoToTm(double latitude_deg, double longitude_deg, double& northing_m,
                           double& easting_m, DatumCode datum_code) const {
  const EllipsoidConstants* k = EllipsoidFor(datum_code);
  if (k == nullptr) k = EllipsoidFor(datum);
  int zone = 0;
  Forward(k != nullptr ? *k : kWgs84, true, HeldMeridian(central_meridian_deg), latitude_deg,
          longitude_deg, northing_m, easting_m, zone);
}

void Georeference::TmToGeo(double northing_m, double easting_m, double& latitude_deg,
                           double& longitude_deg, DatumCode datum_code) const {
  const EllipsoidConstants* k = EllipsoidFor(datum_code);
  if (k == nullptr) k = EllipsoidFor(datum);
  Inverse(k != nullptr ? *k : kWgs84, true, HeldMeridian(central_meridian_deg), northing_m,
          easting_m, 0, latitude_deg, longitude_deg);
}

DatumCode NedDatumFor(double latitude_deg) {
  return latitude_deg < 51.0 ? kDatumGrs80 : kDatumClarke1866;
}

DatumCode NedDatumOfGridPoint(const Georeference& georef, double northing_m, double easting_m,
                              double& latitude_deg, double& longitude_deg) {
  georef.TmToGeo(northing_m, easting_m, latitude_deg, longitude_deg, kDatumGrs80);
  if (latitude_deg < 51.0) return kDatumGrs80;
  georef.TmToGeo(northing_m, easting_m, latitude_deg, longitude_deg, kDatumClarke1866);
  return kDatumClarke1866;
}

}  // namespace cg
