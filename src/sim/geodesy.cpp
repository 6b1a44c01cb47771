/*
 * Converts positions between latitude, longitude and height and earth-centred coordinates, and
 * builds the local axes used to step away from a point. The functions share no state; a typical
 * path takes an origin from GeodeticToEcef and axes from EnuAt, moves with FromEnu and returns
 * through EcefToGeodetic.
 */
#include "sim/geodesy.h"

#include <cmath>

namespace cg::sim {

double PrimeVerticalRadius(double lat) {
  const double s = std::sin(lat * kDegToRad);
  return kWgs84A / std::sqrt(1.0 - kWgs84E2 * s * s);
}

double MeridianRadius(double lat) {
  const double s = std::sin(lat * kDegToRad);
  const double w2 = 1.0 - kWgs84E2 * s * s;
  return kWgs84A * (1.0 - kWgs84E2) / (w2 * std::sqrt(w2));
}

Vec3 GeodeticToEcef(const Geodetic& g) {
  const double phi = g.lat * kDegToRad;
  const double lam = g.lon * kDegToRad;
  const double n = PrimeVerticalRadius(g.lat);
  const double cp = std::cos(phi);
  return {(n + g.h) * cp * std::cos(lam), (n + g.h) * cp * std::sin(lam),
          (n * (1.0 - kWgs84E2) + g.h) * std::sin(phi)};
}

Geodetic EcefToGeodetic(const Vec3& p) {
  const double r = std::hypot(p[0], p[1]);
  // This first latitude is already exact for a point on the ellipsoid; the passes below correct it
  // for height.
  double phi = std::atan2(p[2], r * (1.0 - kWgs84E2));
  double h = 0.0;
  // The fixed-point form converges by a factor of about e2 per pass near the surface.
  for (int i = 0; i < 10; ++i) {
    const double s = std::sin(phi);
    const double n = kWgs84A / std::sqrt(1.0 - kWgs84E2 * s * s);
    const double c = std::cos(phi);
    // Near a pole both r and the cosine approach zero, so the height is taken from the polar axis
    // instead.
    h = std::abs(c) > 1e-9 ? r / c - n : std::abs(p[2]) / std::abs(s) - n * (1.0 - kWgs84E2);
    const double next = std::atan2(p[2], r * (1.0 - kWgs84E2 * n / (n + h)));
    const bool done = std::abs(next - phi) < 1e-15;
    phi = next;
    if (done) break;
  }
  {
    // The loop's h belongs to the latitude before its last update, so it is computed again from
    // the final one.
    const double s = std::sin(phi);
    const double n = kWgs84A / std::sqrt(1.0 - kWgs84E2 * s * s);
    const double c = std::cos(phi);
    h = std::abs(c) > 1e-9 ? r / c - n : std::abs(p[2]) / std::abs(s) - n * (1.0 - kWgs84E2);
  }
  return {phi / kDegToRad, std::atan2(p[1], p[0]) / kDegToRad, h};
}

EnuFrame EnuAt(double lat, double lon) {
  const double sp = std::sin(lat * kDegToRad), cp = std::cos(lat * kDegToRad);
  const double sl = std::sin(lon * kDegToRad), cl = std::cos(lon * kDegToRad);
  // At latitude 0, longitude 0 this gives east (0, 1, 0), north (0, 0, 1) and up (1, 0, 0).
  return {{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}};
}

Vec3 FromEnu(const Vec3& origin, const EnuFrame& frame, const Vec3& enu) {
  return Add(origin, Add(Scale(frame.east, enu[0]),
                         Add(Scale(frame.north, enu[1]), Scale(frame.up, enu[2]))));
}

}  // namespace cg::sim
