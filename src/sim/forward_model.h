// The simulator's forward model: where each pixel of a scan line meets the terrain. The
// aircraft's position is geodetic WGS-84 (heights above the ellipsoid, taken as mean sea
// level); each pixel's line of sight leaves it in the local east-north-up frame, and the ground
// point is found by iterating the terrain height lookup along the ray until the height of the
// ray and the terrain agree. Written from the scanner's geometry, not from the program's
// projection code, so that the program's orthorectification can be measured against it.
//
// Scanner: 1680 pixels over 120 degrees; scan position j = 0..1679 looks
// (j - 840 + 0.5) / 14 degrees to the right of the aircraft's down axis (pixel p = 1679 - j).
// The scanner is roll-stabilised: the aircraft's heading (yaw) and pitch orient it, its roll
// does not.
#pragma once

#include <array>

#include "sim/geodesy.h"
#include "sim/terrain.h"

namespace cg::sim {

inline constexpr int kScanPixels = 1680;
inline constexpr double kDegreesPerPixel = 1.0 / 14.0;

// Scan angle of scan position j, degrees, positive to the right.
inline double ScanAngleDegrees(int j) { return (j - 840 + 0.5) * kDegreesPerPixel; }

struct AircraftState {
  double lat = 0.0;      // degrees
  double lon = 0.0;      // degrees
  double height = 0.0;   // metres above the ellipsoid (= mean sea level in the simulation)
  double heading = 0.0;  // degrees clockwise from true north
  double pitch = 0.0;    // degrees, nose up positive
};

struct GroundHit {
  double lat = 0.0;
  double lon = 0.0;
  double height = 0.0;  // terrain height, metres
  double grid_x = 0.0;  // terrain grid coordinates of the point
  double grid_y = 0.0;
  double dh_dx = 0.0;  // terrain derivatives per grid unit (x east, y south)
  double dh_dy = 0.0;
  double range = 0.0;  // slant range from the aircraft, metres
  int iterations = 0;
  bool converged = false;
};

// Per-line geometry. The mapping from local east-north-up offsets to terrain grid coordinates
// and ellipsoidal height is expanded to second order about the point below the aircraft at the
// line's reference height (exact to millimetres over a swath), so that each pixel's ray is a
// quadratic in its range parameter and the terrain iteration needs no trigonometry.
class LineGeometry {
 public:
  // `reference_height`: a terrain height near the line (metres), the expansion point.
  void Prepare(const Terrain& terrain, const AircraftState& aircraft, double reference_height);

  // Ground point of scan position j; `height_guess` starts the iteration (the neighbouring
  // pixel's height is a good one).
  GroundHit Intersect(int j, double height_guess) const;

  // The same ground point found slowly with exact ellipsoid conversions at every step
  // (bisection along the ray); for checking the fast path.
  GroundHit IntersectExact(int j) const;

 private:
  struct Quadratic {  // value along a pixel's ray: c0 + c1 t + c2 t^2 with c1, c2 from k
    double c0, a1, b1, a2, b2, q2;
  };
  const Terrain* terrain_ = nullptr;
  AircraftState aircraft_;
  std::array<Quadratic, 3> model_{};  // grid x, grid y, height
  Vec3 down_enu_{};
  Vec3 right_enu_{};
};

}  // namespace cg::sim
