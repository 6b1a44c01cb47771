// WGS-84 geodesy for the mission simulator: geodetic <-> earth-centred coordinates and the
// local east-north-up frame. Written for the simulator's ground truth, independent of the
// program's map projection code. Angles in degrees, lengths in metres.
#pragma once

#include <array>

namespace cg::sim {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84InvF = 298.257223563;
inline constexpr double kWgs84F = 1.0 / kWgs84InvF;
inline constexpr double kWgs84E2 = kWgs84F * (2.0 - kWgs84F);

using Vec3 = std::array<double, 3>;

struct Geodetic {
  double lat = 0.0;  // degrees, north positive
  double lon = 0.0;  // degrees, east positive
  double h = 0.0;    // metres above the ellipsoid
};

Vec3 GeodeticToEcef(const Geodetic& g);
// Iterated to below a micrometre for points within 100 km of the surface.
Geodetic EcefToGeodetic(const Vec3& p);

// Radii of curvature at a latitude (degrees): prime vertical N and meridian M.
double PrimeVerticalRadius(double lat);
double MeridianRadius(double lat);

// The simulator keeps longitudes continuous about its mission centre (a flight across the
// antimeridian runs on past 180); files carry them within -180 (included) .. 180 (excluded).
inline double WrapLongitude(double lon) {
  while (lon >= 180.0) lon -= 360.0;
  while (lon < -180.0) lon += 360.0;
  return lon;
}
// `lon` counted within 180 degrees of `near`: a longitude read back from a file, continuous
// again with the mission's own.
inline double LongitudeNear(double lon, double near) {
  while (lon - near > 180.0) lon -= 360.0;
  while (lon - near < -180.0) lon += 360.0;
  return lon;
}

// Unit vectors of the local east, north and up axes at a geodetic position, in ECEF.
struct EnuFrame {
  Vec3 east;
  Vec3 north;
  Vec3 up;
};
EnuFrame EnuAt(double lat, double lon);

inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 Scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// ECEF point of a local offset (east, north, up metres) from `origin` in `frame`.
Vec3 FromEnu(const Vec3& origin, const EnuFrame& frame, const Vec3& enu);

}  // namespace cg::sim
