// Deterministic random numbers for the simulator: the same seed gives the same mission on every
// host and library (no standard distributions, whose results vary between implementations).
#pragma once

#include <cstdint>
#include <utility>

namespace cg::sim {

inline std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ += 0x9e3779b97f4a7c15ull;
    return SplitMix64(state_);
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // Uniform integer in [lo, hi].
  int Int(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::uint64_t state_;
};

// Counter-based noise: two approximately normal values (deviation 1) for a key.
inline std::pair<double, double> NoisePair(std::uint64_t key) {
  const std::uint64_t h = SplitMix64(key);
  // Four 8-bit uniforms each: their sum has deviation sqrt(4 * (256^2 - 1) / 12).
  constexpr double kScale = 1.0 / 147.80;
  const double s1 =
      static_cast<double>((h & 0xFF) + ((h >> 8) & 0xFF) + ((h >> 16) & 0xFF) + ((h >> 24) & 0xFF));
  const double s2 = static_cast<double>(((h >> 32) & 0xFF) + ((h >> 40) & 0xFF) +
                                        ((h >> 48) & 0xFF) + ((h >> 56) & 0xFF));
  return {(s1 - 510.0) * kScale, (s2 - 510.0) * kScale};
}

}  // namespace cg::sim
