#include "sim/forward_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cg::sim {

namespace {

// The iteration stops when the ray and the terrain agree to a millimetre.
constexpr double kHeightTolerance = 1e-3;
// Below this gap (metres) a last Newton step is taken without checking it.
constexpr double kFinalStep = 0.03;

const std::array<double, kScanPixels>& ScanTangents() {
  static const std::array<double, kScanPixels> table = [] {
    std::array<double, kScanPixels> t{};
    for (int j = 0; j < kScanPixels; ++j) t[j] = std::tan(ScanAngleDegrees(j) * kDegToRad);
    return t;
  }();
  return table;
}

// Terrain grid x, grid y and ellipsoidal height of an ECEF point.
Vec3 GridAndHeight(const Terrain& terrain, const Vec3& ecef) {
  const Geodetic g = EcefToGeodetic(ecef);
  return {terrain.GridX(g.lon), terrain.GridY(g.lat), g.h};
}

}  // namespace

void LineGeometry::Prepare(const Terrain& terrain, const AircraftState& aircraft,
                           double reference_height) {
  terrain_ = &terrain;
  aircraft_ = aircraft;
  const double sp = std::sin(aircraft.heading * kDegToRad),
               cp = std::cos(aircraft.heading * kDegToRad);
  const double st = std::sin(aircraft.pitch * kDegToRad), ct = std::cos(aircraft.pitch * kDegToRad);
  // Body down and right axes (yaw, then pitch, roll held level), as east, north, up.
  down_enu_ = {sp * st, cp * st, -ct};
  right_enu_ = {cp, -sp, 0.0};

  // Expansion of (grid x, grid y, height) in local east, north, up about (0, 0, u0).
  const EnuFrame frame = EnuAt(aircraft.lat, aircraft.lon);
  const Vec3 origin = GeodeticToEcef({aircraft.lat, aircraft.lon, 0.0});
  const double u0 = reference_height;
  const std::array<double, 3> step = {1500.0, 1500.0, 500.0};
  auto eval = [&](double de, double dn, double du) {
    return GridAndHeight(terrain, FromEnu(origin, frame, {de, dn, u0 + du}));
  };
  auto offset = [&](int axis, double s) {
    Vec3 v{0.0, 0.0, 0.0};
    v[axis] = s;
    return v;
  };
  const Vec3 f0 = eval(0, 0, 0);
  double grad[3][3];     // [output][axis]
  double hess[3][3][3];  // [output][axis][axis]
  for (int a = 0; a < 3; ++a) {
    const Vec3 p = offset(a, step[a]), m = offset(a, -step[a]);
    const Vec3 fp = eval(p[0], p[1], p[2]), fm = eval(m[0], m[1], m[2]);
    for (int o = 0; o < 3; ++o) {
      grad[o][a] = (fp[o] - fm[o]) / (2 * step[a]);
      hess[o][a][a] = (fp[o] - 2 * f0[o] + fm[o]) / (step[a] * step[a]);
    }
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      Vec3 pp{0, 0, 0}, pm{0, 0, 0}, mp{0, 0, 0}, mm{0, 0, 0};
      pp[a] = step[a], pp[b] = step[b];
      pm[a] = step[a], pm[b] = -step[b];
      mp[a] = -step[a], mp[b] = step[b];
      mm[a] = -step[a], mm[b] = -step[b];
      const Vec3 fpp = eval(pp[0], pp[1], pp[2]), fpm = eval(pm[0], pm[1], pm[2]);
      const Vec3 fmp = eval(mp[0], mp[1], mp[2]), fmm = eval(mm[0], mm[1], mm[2]);
      for (int o = 0; o < 3; ++o) {
        hess[o][a][b] = hess[o][b][a] =
            (fpp[o] - fpm[o] - fmp[o] + fmm[o]) / (4 * step[a] * step[b]);
      }
    }
  }
  // Compose with the ray x(t) = A + t (down + k right), A = the aircraft relative to the
  // expansion point.
  const Vec3 a_vec = {0.0, 0.0, aircraft.height - u0};
  auto gdot = [&](int o, const Vec3& v) {
    return grad[o][0] * v[0] + grad[o][1] * v[1] + grad[o][2] * v[2];
  };
  auto quad = [&](int o, const Vec3& v, const Vec3& w) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) s += v[i] * hess[o][i][k] * w[k];
    return s;
  };
  for (int o = 0; o < 3; ++o) {
    Quadratic& q = model_[o];
    q.c0 = f0[o] + gdot(o, a_vec) + 0.5 * quad(o, a_vec, a_vec);
    q.a1 = gdot(o, down_enu_) + quad(o, a_vec, down_enu_);
    q.b1 = gdot(o, right_enu_) + quad(o, a_vec, right_enu_);
    q.a2 = 0.5 * quad(o, down_enu_, down_enu_);
    q.b2 = quad(o, down_enu_, right_enu_);
    q.q2 = 0.5 * quad(o, right_enu_, right_enu_);
  }
}

GroundHit LineGeometry::Intersect(int j, double height_guess) const {
  const double k = ScanTangents()[j];
  double c0[3], c1[3], c2[3];
  for (int o = 0; o < 3; ++o) {
    const Quadratic& q = model_[o];
    c0[o] = q.c0;
    c1[o] = q.a1 + k * q.b1;
    c2[o] = q.a2 + k * (q.b2 + k * q.q2);
  }
  GroundHit hit;
  // Start where the ray reaches the guessed height: the linear root, refined once for the
  // small quadratic term (the earth's curvature).
  const double inv_c1 = 1.0 / c1[2];
  double t = (height_guess - c0[2]) * inv_c1;
  t = (height_guess - c0[2] - c2[2] * t * t) * inv_c1;
  if (!(t > 0.0)) t = 1.0;
  double t_lo = 0.0;  // the ray is above the terrain here
  double t_hi = std::numeric_limits<double>::infinity();
  double terrain_h = 0.0, dx = 0.0, dy = 0.0, gx = 0.0, gy = 0.0;
  for (int it = 1; it <= 60; ++it) {
    hit.iterations = it;
    gx = c0[0] + t * (c1[0] + t * c2[0]);
    gy = c0[1] + t * (c1[1] + t * c2[1]);
    const double h = c0[2] + t * (c1[2] + t * c2[2]);
    const Terrain::GridHeight at = terrain_->HeightAndSlopesAtGrid(gx, gy);
    terrain_h = at.height;
    dx = at.dh_dx;
    dy = at.dh_dy;
    const double g = h - terrain_h;
    if (g > 0.0) {
      t_lo = t;
    } else {
      t_hi = t;
    }
    if (std::abs(g) < kHeightTolerance) {
      hit.converged = true;
      break;
    }
    const double slope =
        (c1[2] + 2 * c2[2] * t) - dx * (c1[0] + 2 * c2[0] * t) - dy * (c1[1] + 2 * c2[1] * t);
    double next = slope < 0.0 ? t - g / slope : std::numeric_limits<double>::quiet_NaN();
    if (std::abs(g) < kFinalStep && next > t_lo && next < t_hi) {
      // Close enough that one more Newton step lands within a millimetre: take it without
      // another lookup (the terrain is bilinear, nearly linear over a few centimetres).
      t = next;
      gx = c0[0] + t * (c1[0] + t * c2[0]);
      gy = c0[1] + t * (c1[1] + t * c2[1]);
      terrain_h = c0[2] + t * (c1[2] + t * c2[2]);
      hit.converged = true;
      break;
    }
    if (!(next > t_lo && next < t_hi)) {
      next = std::isfinite(t_hi) ? 0.5 * (t_lo + t_hi) : t + std::max(50.0, 2.0 * std::abs(g));
    }
    t = next;
  }
  hit.grid_x = gx;
  hit.grid_y = gy;
  hit.height = terrain_h;
  hit.dh_dx = dx;
  hit.dh_dy = dy;
  hit.lon = terrain_->ul_lon() + gx * terrain_->cell_deg();
  hit.lat = terrain_->ul_lat() - gy * terrain_->cell_deg();
  hit.range = t * std::sqrt(1.0 + k * k);
  return hit;
}

GroundHit LineGeometry::IntersectExact(int j) const {
  const double k = ScanTangents()[j];
  const EnuFrame frame = EnuAt(aircraft_.lat, aircraft_.lon);
  const Vec3 start = GeodeticToEcef({aircraft_.lat, aircraft_.lon, aircraft_.height});
  const Vec3 d_enu = {down_enu_[0] + k * right_enu_[0], down_enu_[1] + k * right_enu_[1],
                      down_enu_[2] + k * right_enu_[2]};
  const Vec3 d = Add(Scale(frame.east, d_enu[0]),
                     Add(Scale(frame.north, d_enu[1]), Scale(frame.up, d_enu[2])));
  auto gap = [&](double t, Geodetic& g, double& th) {
    g = EcefToGeodetic(Add(start, Scale(d, t)));
    th = terrain_->HeightAtGrid(terrain_->GridX(g.lon), terrain_->GridY(g.lat));
    return g.h - th;
  };
  double lo = 0.0, hi = 4.0 * aircraft_.height;
  GroundHit hit;
  Geodetic g;
  double th = 0.0;
  for (int it = 0; it < 80; ++it) {
    const double mid = 0.5 * (lo + hi);
    (gap(mid, g, th) > 0.0 ? lo : hi) = mid;
    hit.iterations = it + 1;
  }
  const double t = 0.5 * (lo + hi);
  gap(t, g, th);
  hit.lat = g.lat;
  hit.lon = g.lon;
  hit.height = th;
  hit.grid_x = terrain_->GridX(g.lon);
  hit.grid_y = terrain_->GridY(g.lat);
  hit.range = t * std::sqrt(1.0 + k * k);
  hit.converged = true;
  return hit;
}

}  // namespace cg::sim
