#include "heat/heat_background.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

BackgroundRelation::Learner::Learner() : count_(kBands, 0), sum_a_(kBands, 0), sum_b_(kBands, 0) {}

void BackgroundRelation::Learner::Count(const CountsGrid& window) {
  for (std::size_t i = 0; i < window.Cells(); ++i) {
    if (!window.HasData(i)) continue;
    const auto band = static_cast<std::size_t>(BandOf(window.b[i]));
    ++count_[band];
    sum_a_[band] += window.a[i];
    sum_b_[band] += window.b[i];
    ++with_data_;
  }
}

void BackgroundRelation::Learner::PrepareMedians() {
  medians_ready_ = true;
  const std::int64_t enough = std::max<std::int64_t>(kMinBandCells, with_data_ / kCellsPerBandCell);
  slot_.assign(kBands, -1);
  for (int band = 0; band < kBands; ++band) {
    if (count_[static_cast<std::size_t>(band)] >= enough) {
      slot_[static_cast<std::size_t>(band)] = static_cast<int>(used_.size());
      used_.push_back(band);
    }
  }
  // The median scan A of each band, from a histogram around the band's mean: the few cells
  // with flame in a band cannot move it, as they could the mean.
  for (const int used : used_) {
    const auto band = static_cast<std::size_t>(used);
    centre_.push_back(static_cast<int>(
        std::lround(static_cast<double>(sum_a_[band]) / static_cast<double>(count_[band]))));
  }
  histograms_.assign(used_.size(), std::vector<std::int64_t>(2 * kMedianSpan, 0));
}

void BackgroundRelation::Learner::AddToMedians(const CountsGrid& window) {
  if (!medians_ready_) PrepareMedians();
  for (std::size_t i = 0; i < window.Cells(); ++i) {
    if (!window.HasData(i)) continue;
    const int k = slot_[static_cast<std::size_t>(BandOf(window.b[i]))];
    if (k < 0) continue;
    const int offset = window.a[i] - centre_[static_cast<std::size_t>(k)] + kMedianSpan;
    if (offset >= 0 && offset < 2 * kMedianSpan) {
      ++histograms_[static_cast<std::size_t>(k)][static_cast<std::size_t>(offset)];
    }
  }
}

BackgroundRelation BackgroundRelation::Learner::Finish() const {
  const std::vector<std::int64_t>& count = count_;
  const std::vector<int>& used = used_;
  std::vector<Band> bands;
  for (std::size_t k = 0; k < used.size(); ++k) {
    const auto band = static_cast<std::size_t>(used[k]);
    bands.push_back({static_cast<double>(sum_b_[band]) / static_cast<double>(count[band]),
                     HistogramMedian(histograms_[k], centre_[k] - kMedianSpan)});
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

BackgroundRelation BackgroundRelation::Learn(const CountsGrid& grid) {
  Learner learner;
  learner.Count(grid);
  learner.AddToMedians(grid);
  return learner.Finish();
}

RunBackgroundLearner::RunBackgroundLearner()
    : scan_b_(65536, 0), residuals_(2 * kResidualRange, 0) {}

void RunBackgroundLearner::Add(int pass, const CountsGrid& window) {
  if (pass == 0) {
    relation_learner_.Count(window);
    for (std::size_t i = 0; i < window.Cells(); ++i) {
      if (window.HasData(i)) ++scan_b_[static_cast<std::size_t>(window.b[i] + 32768)];
    }
  } else if (pass == 1) {
    relation_learner_.AddToMedians(window);
  } else {
    for (std::size_t i = 0; i < window.Cells(); ++i) {
      if (!window.HasData(i)) continue;
      const long r = std::lround(result_.relation.Residual(window, i)) + kResidualRange;
      ++residuals_[static_cast<std::size_t>(std::clamp<long>(r, 0, 2 * kResidualRange - 1))];
    }
  }
}

void RunBackgroundLearner::EndPass(int pass) {
  if (pass == 0) {
    result_.scan_b_median = HistogramMedian(scan_b_, -32768);
  } else if (pass == 1) {
    result_.relation = relation_learner_.Finish();
  } else {
    // The median and spread of the whole run's residual, in whole counts.
    result_.residual_median = HistogramMedian(residuals_, -kResidualRange);
    std::vector<std::int64_t> deviations(2 * kResidualRange, 0);
    for (std::size_t k = 0; k < residuals_.size(); ++k) {
      const long d =
          std::abs(static_cast<long>(k) - kResidualRange - std::lround(result_.residual_median));
      deviations[static_cast<std::size_t>(std::min<long>(d, 2 * kResidualRange - 1))] +=
          residuals_[k];
    }
    result_.residual_sigma = kMadToSigma * HistogramMedian(deviations, 0);
  }
}

}  // namespace cg
