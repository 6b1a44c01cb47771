// Small synthetic counts grids for the heat tests: ground of a given temperature field seen by
// two black-body channels (about 4 um and 10 um) with their own gains and offsets (not the
// simulator's), noise from a fixed seed, and fires as shares of a cell burning at a
// temperature.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "heat/counts_grid.h"

namespace cg::test {

inline double Planck(double lambda_um, double kelvin) {
  return 1.0 / std::expm1(14387.77 / (lambda_um * kelvin));
}

struct HeatScene {
  int width = 120;
  int height = 120;
  double cell_m = 4.0;
  double gain_a = 3100.0, offset_a = -4800.0, noise_a = 5.0;
  double gain_b = 1700.0, offset_b = -2300.0, noise_b = 3.0;
  // Ground temperature of a cell, kelvin.
  std::function<double(int, int)> ground = [](int x, int y) {
    return 291.0 + 1.2 * std::sin(x * 0.11) + 0.9 * std::cos(y * 0.07 + 0.5 * x * 0.05);
  };
  // Share of a cell burning and the flame's temperature.
  std::function<double(int, int)> fire_share = [](int, int) { return 0.0; };
  double fire_k = 850.0;
  // Counts added to scan A alone (sunlight glinting off water or metal).
  std::function<double(int, int)> glint = [](int, int) { return 0.0; };
  std::function<bool(int, int)> has_data = [](int, int) { return true; };
  unsigned seed = 7;

  CountsGrid Make() const {
    CountsGrid grid;
    grid.Resize(width, height);
    grid.transform = {500000.0, cell_m, 0.0, 4800000.0, 0.0, -cell_m};
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double ref_a = Planck(3.9, 300.0), ref_b = Planck(10.5, 300.0);
    const auto count = [](double v) {
      return static_cast<std::int16_t>(std::lround(std::clamp(v, -8192.0, 8191.0)));
    };
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double t = ground(x, y), f = fire_share(x, y);
        const double ra = ((1.0 - f) * Planck(3.9, t) + f * Planck(3.9, fire_k)) / ref_a;
        const double rb = ((1.0 - f) * Planck(10.5, t) + f * Planck(10.5, fire_k)) / ref_b;
        const double na = noise(rng), nb = noise(rng);
        if (!has_data(x, y)) continue;
        const std::size_t i = grid.Index(x, y);
        grid.OwnA()[i] = count(offset_a + gain_a * ra + noise_a * na + glint(x, y));
        grid.OwnB()[i] = count(offset_b + gain_b * rb + noise_b * nb);
      }
    }
    return grid;
  }
};

// Distance from (x, y) to the segment from (x0, y0) to (x1, y1).
inline double SegmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
  const double vx = x1 - x0, vy = y1 - y0;
  const double t = std::clamp(((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(x - x0 - t * vx, y - y0 - t * vy);
}

}  // namespace cg::test
