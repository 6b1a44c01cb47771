// Radiometry of a scan line: every pixel's ground point from the forward model, the scene's
// radiance there turned into scan A and B counts, and the aircraft's 8-bit rendering.
#include <array>

#include "sim/simulator.h"

namespace cg::sim {

void Simulator::ImageLine(const RunPlan& run, int slot, const NavWords& nav, bool dropout_line,
                          std::uint64_t noise_key, LogRec& rec, RunSummary& rs) {
  // The program sees only the recorded words; the scene is imaged from exactly those values.
  AircraftState a;
  a.lat = nav.lat * 0.001 / 3600.0;
  a.lon = LongitudeNear(nav.lon * 0.001 / 3600.0, frame_.lon_ref);
  a.height = nav.alt * 0.01;
  a.heading = nav.heading * 0.01;
  a.pitch = nav.pitch * 0.01;
  const double nadir = terrain_.HeightAtGrid(terrain_.GridX(a.lon), terrain_.GridY(a.lat));
  LineGeometry geom;
  geom.Prepare(terrain_, a, nadir);
  RunFacts& facts = facts_[static_cast<std::size_t>(run.number - 1)];
  facts.agl_min = std::min(facts.agl_min, a.height - nadir);
  facts.agl_max = std::max(facts.agl_max, a.height - nadir);

  const double sh = std::sin(a.heading * kDegToRad), ch = std::cos(a.heading * kDegToRad);
  PixelView view;
  view.across = {ch, -sh};
  view.along = {sh, ch};
  const double m_lon = kCellDeg * frame_.metres_per_deg_lon;
  const double m_lat = kCellDeg * frame_.metres_per_deg_lat;

  // Occasional dropout pixels: a short run at a random place on some lines.
  Rng line_rng(noise_key ^ 0xd0d0u);
  int drop_from = -1, drop_to = -1;
  if (line_rng.Unit() < 0.25) {
    drop_from = line_rng.Int(0, kScanPixels - 1);
    drop_to = std::min(kScanPixels - 1, drop_from + line_rng.Int(0, 3));
  }
  double sum_b = 0.0, sum_bb = 0.0;
  int count_b = 0;
  std::array<std::int16_t, kScanPixels> scan_a{}, scan_b{};
  static const std::array<double, kScanPixels> inv_cos = [] {
    std::array<double, kScanPixels> t{};
    for (int j = 0; j < kScanPixels; ++j) t[j] = 1.0 / std::cos(ScanAngleDegrees(j) * kDegToRad);
    return t;
  }();
  // Each pixel's iteration starts from the height extrapolated from its two neighbours.
  double prev = nadir, prev2 = nadir;
  for (int j = 0; j < kScanPixels; ++j) {
    const GroundHit hit = geom.Intersect(j, j > 1 ? 2.0 * prev - prev2 : prev);
    if (!hit.converged) ++rs.unconverged_pixels;
    prev2 = prev;
    prev = hit.height;
    view.ground = {frame_.East(hit.lon), frame_.North(hit.lat)};
    view.height = hit.height;
    view.slope_east = hit.dh_dx / m_lon;
    view.slope_north = -hit.dh_dy / m_lat;
    view.footprint_along = kIfovRad * hit.range;
    view.footprint_across = view.footprint_along * inv_cos[static_cast<std::size_t>(j)];
    const PixelRadiance rad = scene_->Radiance(view);
    const auto [na, nb] = NoisePair(noise_key * 2048u + static_cast<std::uint64_t>(j));
    const double ca = Radiometry::kOffsetA + Radiometry::kGainA * rad.a + Radiometry::kNoiseA * na;
    const double cb = Radiometry::kOffsetB + Radiometry::kGainB * rad.b + Radiometry::kNoiseB * nb;
    scan_a[j] = CountOf(ca);
    scan_b[j] = CountOf(cb);
    if (rad.fire_fraction == 0.0) {
      sum_b += scan_b[j];
      sum_bb += static_cast<double>(scan_b[j]) * scan_b[j];
      ++count_b;
    }
  }
  (void)slot;
  // The aircraft's rendering follows the background's mean and spread slowly.
  if (count_b > 0) {
    const double mean = sum_b / count_b;
    const double sigma = std::sqrt(std::max(1.0, sum_bb / count_b - mean * mean));
    if (!level_init_) {
      level_mean_ = mean, level_sigma_ = sigma, level_init_ = true;
    } else {
      level_mean_ += 0.05 * (mean - level_mean_);
      level_sigma_ += 0.05 * (sigma - level_sigma_);
    }
  }
  const double gain = std::clamp(254.0 / (6.0 * std::max(level_sigma_, 1.0)), 0.12, 40.0);
  const auto level = static_cast<std::int32_t>(std::lround(level_mean_ - 3.0 * level_sigma_));
  rec.Gain = static_cast<float>(gain);
  rec.Level = level;
  const double stored_gain = rec.Gain;  // the byte must follow from the recorded words
  for (int j = 0; j < kScanPixels; ++j) {
    // Pixel p = 1679 - j: samples by p, the 8-bit image by scan position j.
    rec.Samples[static_cast<std::size_t>(kScanPixels - 1 - j)] = scan_a[j];
    rec.Samples[static_cast<std::size_t>(2 * kScanPixels - 1 - j)] = scan_b[j];
    const bool no_data = dropout_line || (j >= drop_from && j <= drop_to);
    const double v = std::trunc((scan_b[j] - level) * stored_gain + 0.5);
    rec.ImageLine[static_cast<std::size_t>(j)] =
        no_data ? kNoDataPixel : static_cast<std::uint8_t>(std::clamp(v, 0.0, 254.0));
  }
}

}  // namespace cg::sim
