#include "heat/heat_detection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cg {
namespace {

constexpr int kBandShift = 3;  // scan B bands of 8 counts
constexpr int kBands = 65536 >> kBandShift;
constexpr int kMinBandCells = 32;
constexpr int kCellsPerBandCell = 4000;  // a band needs 1/4000 of the cells with data
constexpr int kMedianSpan = 512;         // scan A counts either side of a band's mean
constexpr double kMadToSigma = 1.4826;
// Residuals of the whole run are gathered in whole counts over this range.
constexpr int kResidualRange = 4096;

int BandOf(std::int16_t b) { return (static_cast<int>(b) + 32768) >> kBandShift; }

struct Band {
  double b = 0.0;  // mean scan B of its cells
  double a = 0.0;  // median scan A
};

// a(b) = c0 + c1 (b - b0) + c2 (b - b0)^2, never falling: where its slope would turn
// negative it stays level.
struct Parabola {
  double b0 = 0.0, c0 = 0.0, c1 = 0.0, c2 = 0.0;
  double At(double b) const {
    double d = b - b0;
    if (c2 > 0.0 && c1 + 2.0 * c2 * d < 0.0) d = -c1 / (2.0 * c2);
    if (c2 < 0.0 && c1 + 2.0 * c2 * d < 0.0) d = -c1 / (2.0 * c2);
    return c0 + c1 * d + c2 * d * d;
  }
};

// Least-squares parabola through the bands, each weighted by its cells; a straight line for
// fewer than three bands, level for one.
Parabola FitParabola(const std::vector<Band>& bands, const std::vector<std::int64_t>& count,
                     const std::vector<int>& used) {
  Parabola p;
  double w_sum = 0.0, b_sum = 0.0;
  for (std::size_t k = 0; k < bands.size(); ++k) {
    const double w = static_cast<double>(count[static_cast<std::size_t>(used[k])]);
    w_sum += w;
    b_sum += w * bands[k].b;
  }
  p.b0 = b_sum / w_sum;
  // Normal equations of the weighted fit in d = b - b0.
  double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
  for (std::size_t k = 0; k < bands.size(); ++k) {
    const double w = static_cast<double>(count[static_cast<std::size_t>(used[k])]);
    const double d = bands[k].b - p.b0;
    double dp = 1.0;
    for (int e = 0; e < 5; ++e, dp *= d) {
      s[e] += w * dp;
      if (e < 3) t[e] += w * dp * bands[k].a;
    }
  }
  p.c0 = t[0] / s[0];
  if (bands.size() < 2 || !(s[2] > 0.0)) return p;
  const double line = t[1] / s[2];  // s[1] is 0 about the weighted mean
  p.c1 = std::max(0.0, line);
  if (bands.size() < 3) return p;
  // Solve [s0 s1 s2; s1 s2 s3; s2 s3 s4] c = t by Cramer's rule.
  const auto det3 = [](double a, double b, double c, double d, double e, double f, double g,
                       double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  if (!(std::abs(det) > 0.0)) return p;
  p.c0 = det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / det;
  p.c1 = det3(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / det;
  p.c2 = det3(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / det;
  return p;
}

// Median of a histogram of whole values starting at `first`; 0 for an empty one.
double HistogramMedian(const std::vector<std::int64_t>& counts, int first) {
  std::int64_t total = 0;
  for (const std::int64_t c : counts) total += c;
  if (total == 0) return 0.0;
  const std::int64_t half = (total + 1) / 2;
  std::int64_t seen = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    seen += counts[k];
    if (seen >= half) return static_cast<double>(first + static_cast<int>(k));
  }
  return static_cast<double>(first + static_cast<int>(counts.size()) - 1);
}

// Median and robust standard deviation of values; the values are reordered.
struct Spread {
  double median = 0.0;
  double sigma = 0.0;
};
Spread RobustSpread(std::vector<float>& values) {
  Spread s;
  if (values.empty()) return s;
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  s.median = *mid;
  for (float& v : values) v = std::abs(v - static_cast<float>(s.median));
  std::nth_element(values.begin(), mid, values.end());
  s.sigma = kMadToSigma * *mid;
  return s;
}

}  // namespace

BackgroundRelation BackgroundRelation::Learn(const CountsGrid& grid) {
  // Cells, scan A and scan B sums per band of scan B.
  std::vector<std::int64_t> count(kBands, 0), sum_a(kBands, 0), sum_b(kBands, 0);
  std::int64_t with_data = 0;
  for (std::size_t i = 0; i < grid.Cells(); ++i) {
    if (!grid.HasData(i)) continue;
    const int band = BandOf(grid.b[i]);
    ++count[static_cast<std::size_t>(band)];
    sum_a[static_cast<std::size_t>(band)] += grid.a[i];
    sum_b[static_cast<std::size_t>(band)] += grid.b[i];
    ++with_data;
  }
  const std::int64_t enough = std::max<std::int64_t>(kMinBandCells, with_data / kCellsPerBandCell);
  std::vector<int> slot(kBands, -1);
  std::vector<int> used;
  for (int band = 0; band < kBands; ++band) {
    if (count[static_cast<std::size_t>(band)] >= enough) {
      slot[static_cast<std::size_t>(band)] = static_cast<int>(used.size());
      used.push_back(band);
    }
  }
  // The median scan A of each band, from a histogram around the band's mean: the few cells
  // with flame in a band cannot move it, as they could the mean.
  std::vector<int> centre(used.size());
  for (std::size_t k = 0; k < used.size(); ++k) {
    const auto band = static_cast<std::size_t>(used[k]);
    centre[k] = static_cast<int>(
        std::lround(static_cast<double>(sum_a[band]) / static_cast<double>(count[band])));
  }
  std::vector<std::vector<std::int64_t>> histograms(used.size(),
                                                    std::vector<std::int64_t>(2 * kMedianSpan, 0));
  for (std::size_t i = 0; i < grid.Cells(); ++i) {
    if (!grid.HasData(i)) continue;
    const int k = slot[static_cast<std::size_t>(BandOf(grid.b[i]))];
    if (k < 0) continue;
    const int offset = grid.a[i] - centre[static_cast<std::size_t>(k)] + kMedianSpan;
    if (offset >= 0 && offset < 2 * kMedianSpan) {
      ++histograms[static_cast<std::size_t>(k)][static_cast<std::size_t>(offset)];
    }
  }
  std::vector<Band> bands;
  for (std::size_t k = 0; k < used.size(); ++k) {
    const auto band = static_cast<std::size_t>(used[k]);
    bands.push_back({static_cast<double>(sum_b[band]) / static_cast<double>(count[band]),
                     HistogramMedian(histograms[k], centre[k] - kMedianSpan)});
  }

  BackgroundRelation relation;
  relation.bands_ = static_cast<int>(bands.size());
  relation.expected_.assign(65536, 0.0f);
  if (bands.empty()) return relation;
  // Beyond the learnt bands the relation goes on along the parabola that fits all of them
  // best (each band weighted by its cells), joined to the end band: scan A is convex in scan
  // B (the short wave rises ever faster with temperature), and the end bands alone would give
  // a poor slope, their few cells being there partly by their noise. So ground a few kelvin
  // warmer or cooler than any the run learnt from still lies on the relation. It never falls.
  const Parabola fit = FitParabola(bands, count, used);
  const std::size_t last = bands.size() - 1;
  const auto continued = [&](const Band& end, double b) {
    return end.a + fit.At(b) - fit.At(end.b);
  };
  std::size_t k = 0;
  for (int v = -32768; v <= 32767; ++v) {
    const double b = v;
    double a = 0.0;
    if (b <= bands.front().b) {
      a = continued(bands.front(), b);
    } else if (b >= bands[last].b) {
      a = continued(bands[last], b);
    } else {
      while (bands[k + 1].b < b) ++k;
      const double f = (b - bands[k].b) / (bands[k + 1].b - bands[k].b);
      a = bands[k].a + f * (bands[k + 1].a - bands[k].a);
    }
    relation.expected_[static_cast<std::size_t>(v + 32768)] = static_cast<float>(a);
  }
  return relation;
}

namespace {

constexpr std::uint8_t kCandidateFlag = 0x10;
constexpr std::uint8_t kExcludedFlag = 0x20;

// The median of the whole run's scan B.
double RunScanBMedian(const CountsGrid& grid) {
  std::vector<std::int64_t> histogram(65536, 0);
  for (std::size_t i = 0; i < grid.Cells(); ++i) {
    if (grid.HasData(i)) ++histogram[static_cast<std::size_t>(grid.b[i] + 32768)];
  }
  return HistogramMedian(histogram, -32768);
}

// The median and spread of the whole run's residual, in whole counts.
Spread RunResidualSpread(const CountsGrid& grid, const BackgroundRelation& relation) {
  std::vector<std::int64_t> histogram(2 * kResidualRange, 0);
  for (std::size_t i = 0; i < grid.Cells(); ++i) {
    if (!grid.HasData(i)) continue;
    const long r = std::lround(relation.Residual(grid, i)) + kResidualRange;
    ++histogram[static_cast<std::size_t>(std::clamp<long>(r, 0, 2 * kResidualRange - 1))];
  }
  Spread s;
  s.median = HistogramMedian(histogram, -kResidualRange);
  std::vector<std::int64_t> deviations(2 * kResidualRange, 0);
  for (std::size_t k = 0; k < histogram.size(); ++k) {
    const long d = std::abs(static_cast<long>(k) - kResidualRange - std::lround(s.median));
    deviations[static_cast<std::size_t>(std::min<long>(d, 2 * kResidualRange - 1))] += histogram[k];
  }
  s.sigma = kMadToSigma * HistogramMedian(deviations, 0);
  return s;
}

// The context of one cell: its window's usable background.
class Context {
 public:
  Context(const CountsGrid& grid, const BackgroundRelation& relation,
          const std::vector<std::uint8_t>& flags, const HeatThresholds& t)
      : grid_(grid), relation_(relation), flags_(flags), t_(t) {}

  // Gathers the background around (column, row), widening the window until it holds enough;
  // false when even the widest has too little.
  bool Gather(int column, int row) {
    for (int radius = t_.window_radius;; radius = std::min(2 * radius, t_.max_window_radius)) {
      const int x0 = std::max(0, column - radius), x1 = std::min(grid_.width - 1, column + radius);
      const int y0 = std::max(0, row - radius), y1 = std::min(grid_.height - 1, row + radius);
      residuals_.clear();
      scan_b_.clear();
      for (int y = y0; y <= y1; ++y) {
        std::size_t i = grid_.Index(x0, y);
        for (int x = x0; x <= x1; ++x, ++i) {
          if ((flags_[i] & (kCandidateFlag | kExcludedFlag)) != 0 || !grid_.HasData(i)) continue;
          residuals_.push_back(relation_.Residual(grid_, i));
          scan_b_.push_back(grid_.b[i]);
        }
      }
      const std::size_t window = static_cast<std::size_t>(x1 - x0 + 1) * (y1 - y0 + 1);
      const std::size_t needed = std::max<std::size_t>(t_.min_background, window / 4);
      if (residuals_.size() >= needed) return true;
      if (radius >= t_.max_window_radius) return false;
    }
  }

  Spread Residual() { return RobustSpread(residuals_); }
  Spread ScanB() { return RobustSpread(scan_b_); }

 private:
  const CountsGrid& grid_;
  const BackgroundRelation& relation_;
  const std::vector<std::uint8_t>& flags_;
  const HeatThresholds& t_;
  std::vector<float> residuals_;
  std::vector<float> scan_b_;
};

}  // namespace

HeatDetection DetectHeat(const CountsGrid& grid, const HeatThresholds& t) {
  HeatDetection out;
  out.cell_class.assign(grid.Cells(), kNotHot);
  const BackgroundRelation relation = BackgroundRelation::Learn(grid);
  out.relation_bands = relation.Bands();
  const Spread run = RunResidualSpread(grid, relation);
  out.residual_median = run.median;
  out.residual_sigma = run.sigma;
  out.scan_b_median = RunScanBMedian(grid);

  // Candidates, and the cells their light may reach, left out of every background.
  std::vector<std::uint8_t>& flags = out.cell_class;  // class bits below the flags
  std::vector<std::size_t> candidates;
  for (int row = 0; row < grid.height; ++row) {
    for (int column = 0; column < grid.width; ++column) {
      const std::size_t i = grid.Index(column, row);
      if (!grid.HasData(i)) continue;
      const bool saturated = grid.a[i] >= t.saturation_a;
      const bool flame = relation.Residual(grid, i) - run.median > t.candidate_excess;
      const bool thermal = grid.b[i] - out.scan_b_median > t.candidate_thermal_excess;
      if (!saturated && !flame && !thermal) continue;
      flags[i] |= kCandidateFlag;
      candidates.push_back(i);
      for (int y = std::max(0, row - 1); y <= std::min(grid.height - 1, row + 1); ++y) {
        for (int x = std::max(0, column - 1); x <= std::min(grid.width - 1, column + 1); ++x) {
          flags[grid.Index(x, y)] |= kExcludedFlag;
        }
      }
    }
  }
  out.candidates = static_cast<int>(candidates.size());

  Context context(grid, relation, flags, t);
  for (const std::size_t i : candidates) {
    const int column = static_cast<int>(i % static_cast<std::size_t>(grid.width));
    const int row = static_cast<int>(i / static_cast<std::size_t>(grid.width));
    const bool saturated = grid.a[i] >= t.saturation_a;
    const float residual = relation.Residual(grid, i);
    bool hot = saturated;
    float excess = static_cast<float>(residual - run.median);
    auto thermal_excess = static_cast<float>(grid.b[i] - out.scan_b_median);
    if (context.Gather(column, row)) {
      const Spread r = context.Residual();
      const Spread b = context.ScanB();
      const double flame = residual - r.median;
      const double thermal = grid.b[i] - b.median;
      const bool flame_test = flame >= std::max(t.flame_sigmas * r.sigma, t.flame_min_excess);
      const bool thermal_test =
          thermal >= std::max(t.thermal_sigmas * b.sigma, t.thermal_min_excess);
      const bool strong_thermal =
          thermal >= std::max(t.thermal_strong_sigmas * b.sigma, t.thermal_strong_excess);
      hot = hot || (flame_test && thermal_test) || strong_thermal;
      excess = static_cast<float>(flame);
      thermal_excess = static_cast<float>(thermal);
    } else {
      ++out.without_background;
    }
    if (hot) {
      flags[i] = static_cast<std::uint8_t>((flags[i] & 0xF0) | (saturated ? kIntense : kHot));
      out.hot.push_back({i, std::max(0.0f, excess), std::max(0.0f, thermal_excess)});
    }
  }
  for (std::uint8_t& f : flags) f &= 0x0F;
  return out;
}

}  // namespace cg
