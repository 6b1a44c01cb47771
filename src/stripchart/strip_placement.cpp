#include "stripchart/strip_placement.h"

#include <cmath>
#include <numbers>

namespace cg {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
// The scan: 1680 positions over 120 degrees, port end first, resampled to the 1600 grid
// columns (21 positions to 20 columns), the grid's column 0 at picture column 33.
constexpr int kScanPositions = 1680;
constexpr double kPositionsPerDegree = 14.0;
constexpr double kPositionsPerColumn = 1.05;
constexpr int kFirstImageColumn = 33;
constexpr int kGridColumns = 1600;
constexpr int kSampleColumns = 33;  // columns sampled across the swath, edges included

// The solution of the 3 x 3 system m s = r (Cramer's rule); none when it is singular.
std::optional<std::array<double, 3>> Solve(const std::array<double, 9>& m,
                                           const std::array<double, 3>& r) {
  const auto det = [](const std::array<double, 9>& a) {
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
  };
  const double d = det(m);
  if (!(std::abs(d) > 1e-9)) return std::nullopt;
  std::array<double, 3> s{};
  for (int k = 0; k < 3; ++k) {
    std::array<double, 9> mk = m;
    for (int row = 0; row < 3; ++row) mk[row * 3 + k] = r[row];
    s[k] = det(mk) / d;
  }
  return s;
}

}  // namespace

void StripPlacement::AddLine(int line, double easting_m, double northing_m, double heading_deg,
                             double pitch_deg, double height_m) {
  if (!(height_m > 0.0)) return;  // below the ground it is said to scan: no sight of it
  const double sh = std::sin(heading_deg * kDegToRad), ch = std::cos(heading_deg * kDegToRad);
  const double tp = std::tan(pitch_deg * kDegToRad), cp = std::cos(pitch_deg * kDegToRad);
  const double u = line;  // the file row, less the rows before the first data line
  for (int k = 0; k < kSampleColumns; ++k) {
    const double column = (kGridColumns - 1) * k / (kSampleColumns - 1.0);
    // The scan position the column shows, and its angle right of the down axis.
    const double position = std::fmin((column + 0.5) * kPositionsPerColumn, kScanPositions - 0.5);
    const double angle = (position - kScanPositions / 2.0) / kPositionsPerDegree * kDegToRad;
    const double across = height_m * std::tan(angle) / cp;
    const double ahead = height_m * tp;  // a pitched-up scanner looks ahead
    const double e = easting_m + ahead * sh + across * ch;
    const double n = northing_m + ahead * ch - across * sh;
    const double v[3] = {kFirstImageColumn + column + 0.5, u, 1.0};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) xtx_[i * 3 + j] += v[i] * v[j];
      xte_[i] += v[i] * e;
      xtn_[i] += v[i] * n;
    }
  }
  ++lines_;
}

std::optional<std::array<double, 16>> StripPlacement::Fit(int picture_rows,
                                                          int first_data_row) const {
  if (lines_ < 3) return std::nullopt;
  const std::optional<std::array<double, 3>> east = Solve(xtx_, xte_);
  const std::optional<std::array<double, 3>> north = Solve(xtx_, xtn_);
  if (!east || !north) return std::nullopt;
  // The file row of data line u is first_data_row + u, and the picture reverses the rows: the
  // centre of picture row r (at r + 0.5) is u = picture_rows - 0.5 - r - first_data_row.
  const double shift = picture_rows - 0.5 - first_data_row;
  const auto& [ax, bx, cx] = *east;
  const auto& [ay, by, cy] = *north;
  return std::array<double, 16>{
      ax, -bx, 0, cx + bx * shift, ay, -by, 0, cy + by * shift, 0, 0, 0, 0, 0, 0, 0, 1};
}

}  // namespace cg
