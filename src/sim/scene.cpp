/*
 * Turns a pixel's ground position, slopes and footprint into relative radiance in two bands. Lines
 * and fires are collected first; Finish then cuts the lines into segments and sorts segments and
 * fires into buckets of square ground cells. Radiance finds the pixel's cell, builds a background
 * temperature, converts it through the band tables and mixes in that cell's fires by area. Finish
 * has to run before a point inside the area is evaluated, since the bucket offsets are empty until
 * then, and later additions stay out of the result until it runs again.
 */
#include "sim/scene.h"

#include <algorithm>
#include <cmath>

#include "sim/random.h"

namespace cg::sim {

namespace {

constexpr double kSecondRadiation = 14387.77;  // c2, um K
constexpr double kCellMetres = 64.0;           // cells of the spatial index (Scene::kInvCellMetres)
constexpr double kIndexSlack = 16.0;  // largest half footprint the index must reach, metres
constexpr int kLatticeSize = 256;
constexpr double kSunEast = -0.70710678;  // the sun stands in the south-west
constexpr double kSunNorth = -0.70710678;

// The wavelength factor of Planck's law is left out, so values are only meaningful as ratios at
// one wavelength, where it cancels.
double Planck(double lambda_um, double kelvin) {
  return 1.0 / std::expm1(kSecondRadiation / (lambda_um * kelvin));
}

// Relative radiance over the range of surface temperatures, tabulated every 0.05 K (linear
// interpolation between entries is good to a few parts in a million).
class RadianceTable {
 public:
  static constexpr double kLow = 150.0, kHigh = 450.0, kStep = 0.05, kPerKelvin = 20.0;
  explicit RadianceTable(double lambda) : lambda_(lambda) {
    // The two extra entries give the last interval a right-hand neighbour for values_[i + 1].
    const int n = static_cast<int>((kHigh - kLow) / kStep) + 2;
    values_.resize(n);
    const double ref = Planck(lambda, Radiometry::kReferenceK);
    for (int i = 0; i < n; ++i) values_[i] = Planck(lambda, kLow + i * kStep) / ref;
  }
  double operator()(double kelvin) const {
    // Written as a negation so that NaN also takes this branch instead of becoming an index.
    // Temperatures outside the table, such as an 800 K fire, are computed directly.
    if (!(kelvin >= kLow && kelvin < kHigh)) {
      return Planck(lambda_, kelvin) / Planck(lambda_, Radiometry::kReferenceK);
    }
    // For 300.02 K, x is 3000.4: entry 3000 plus 0.4 of the step to entry 3001.
    const double x = (kelvin - kLow) * kPerKelvin;
    const auto i = static_cast<std::size_t>(x);
    const double f = x - static_cast<double>(i);
    return values_[i] + (values_[i + 1] - values_[i]) * f;
  }

 private:
  double lambda_;
  std::vector<double> values_;
};

const RadianceTable& TableA() {
  static const RadianceTable t(Radiometry::kLambdaA);
  return t;
}
const RadianceTable& TableB() {
  static const RadianceTable t(Radiometry::kLambdaB);
  return t;
}

// floor for the values met here, without a library call.
inline int FastFloor(double x) {
  // The cast truncates towards zero, so negative fractions need one less: -1.3 gives -1, then -2,
  // while -2.0 stays -2. The value must fit an int.
  const int i = static_cast<int>(x);
  return x < i ? i - 1 : i;
}

// The slope is zero at 0 and 1, so the noise has no creases where lattice cells meet.
double Smooth(double f) { return f * f * (3.0 - 2.0 * f); }

// Length of the overlap of [c - s/2, c + s/2] with [-w/2, w/2].
double Overlap(double c, double s, double w) {
  // With c = 2, s = 3 and w = 2.5 the overlap runs from 0.5 to 1.25, giving 0.75; disjoint
  // intervals give a negative difference, raised to 0.
  return std::max(0.0, std::min(c + 0.5 * s, 0.5 * w) - std::max(c - 0.5 * s, -0.5 * w));
}

double DistanceToSegment(double e, double n, const Point2& a, const Point2& b) {
  const double ve = b.e - a.e, vn = b.n - a.n;
  const double len2 = ve * ve + vn * vn;
  // A segment of zero length is treated as the point a, which avoids dividing by zero. The clamp
  // below keeps the nearest point between the ends.
  double t = len2 > 0.0 ? ((e - a.e) * ve + (n - a.n) * vn) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double de = e - (a.e + t * ve), dn = n - (a.n + t * vn);
  return std::sqrt(de * de + dn * dn);
}

}  // namespace

double Radiometry::RelativeRadianceA(double kelvin) { return TableA()(kelvin); }
double Radiometry::RelativeRadianceB(double kelvin) { return TableB()(kelvin); }

Scene::Scene(Point2 min, Point2 max, std::uint64_t seed, double base_elevation)
    : min_(min), base_elevation_(base_elevation) {
  Rng rng(seed ^ 0x7e47u);
  lattice_.resize(kLatticeSize * kLatticeSize);
  for (float& v : lattice_) v = static_cast<float>(rng.Uniform(-1.0, 1.0));
  // Rounded up so that the last cell reaches max: 1000 m makes 15.625, hence 16 cells.
  cells_x_ = std::max(1, static_cast<int>(std::ceil((max.e - min.e) / kCellMetres)));
  cells_y_ = std::max(1, static_cast<int>(std::ceil((max.n - min.n) / kCellMetres)));
}

void Scene::AddLine(MapLine line) { lines_.push_back(std::move(line)); }
void Scene::AddFire(Fire fire) { fires_.push_back(std::move(fire)); }

// A counting sort in two passes: the first counts the entries of each cell, the second writes
// them. Cell c owns items[start[c]] up to, but not including, items[start[c + 1]]. An item is
// listed in every cell its box touches, in ascending item order, and box_of must return the same
// box in both passes or the counts no longer fit.
template <typename BoxOf>
Scene::Bucketed Scene::BuildIndex(std::size_t count, BoxOf box_of) const {
  const std::size_t cells = static_cast<std::size_t>(cells_x_) * static_cast<std::size_t>(cells_y_);
  Bucketed idx;
  idx.start.assign(cells + 1, 0);
  auto visit = [&](std::size_t item, auto&& fn) {
    Point2 lo, hi;
    box_of(item, lo, hi);
    // Clamping trims boxes to the grid; a box wholly outside ends with its upper bound below its
    // lower one, so the loops visit nothing.
    const int x0 = std::max(0, static_cast<int>(std::floor((lo.e - min_.e) / kCellMetres)));
    const int x1 =
        std::min(cells_x_ - 1, static_cast<int>(std::floor((hi.e - min_.e) / kCellMetres)));
    const int y0 = std::max(0, static_cast<int>(std::floor((lo.n - min_.n) / kCellMetres)));
    const int y1 =
        std::min(cells_y_ - 1, static_cast<int>(std::floor((hi.n - min_.n) / kCellMetres)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) fn(static_cast<std::size_t>(y) * cells_x_ + x);
  };
  // Counting one place ahead lets the running sum turn counts into offsets: counts 2, 0, 1 become
  // starts 0, 2, 2, 3.
  for (std::size_t i = 0; i < count; ++i) visit(i, [&](std::size_t c) { ++idx.start[c + 1]; });
  for (std::size_t c = 0; c < cells; ++c) idx.start[c + 1] += idx.start[c];
  idx.items.resize(idx.start[cells]);
  // A separate write position per cell, because start must keep its values for the lookups.
  std::vector<std::uint32_t> fill(idx.start.begin(), idx.start.end() - 1);
  for (std::size_t i = 0; i < count; ++i) {
    visit(i, [&](std::size_t c) { idx.items[fill[c]++] = static_cast<std::uint32_t>(i); });
  }
  return idx;
}

void Scene::Finish() {
  segments_.clear();
  for (const MapLine& line : lines_) {
    for (std::size_t i = 1; i < line.points.size(); ++i) {
      segments_.push_back({line.points[i - 1], line.points[i], 0.5 * line.width_m, line.delta_k});
    }
  }
  segment_index_ = BuildIndex(segments_.size(), [&](std::size_t i, Point2& lo, Point2& hi) {
    const Segment& s = segments_[i];
    // A pixel looks only in the cell of its centre, so the box also has to reach centres half a
    // footprint beyond the line's edge.
    const double r = s.half_width + kIndexSlack;
    lo = {std::min(s.a.e, s.b.e) - r, std::min(s.a.n, s.b.n) - r};
    hi = {std::max(s.a.e, s.b.e) + r, std::max(s.a.n, s.b.n) + r};
  });
  // Kept in the order of fires_, so one index from fire_index_ serves all three vectors.
  fire_rad_a_.clear();
  fire_rad_b_.clear();
  for (const Fire& f : fires_) {
    fire_rad_a_.push_back(Radiometry::RelativeRadianceA(f.temperature_k));
    fire_rad_b_.push_back(Radiometry::RelativeRadianceB(f.temperature_k));
  }
  fire_index_ = BuildIndex(fires_.size(), [&](std::size_t i, Point2& lo, Point2& hi) {
    const Fire& f = fires_[i];
    const double r = f.radius_m + kIndexSlack;
    lo = {f.pos.e - r, f.pos.n - r};
    hi = {f.pos.e + r, f.pos.n + r};
  });
}

double Scene::Texture(double e, double n) const {
  auto octave = [&](double inv_scale, std::uint32_t salt) {
    // The salt shifts each octave, so the two do not line up at the frame's origin.
    const double x = e * inv_scale + salt * 17.31, y = n * inv_scale + salt * 5.77;
    const int x0 = FastFloor(x), y0 = FastFloor(y);
    const double fx0 = x0, fy0 = y0;
    // The mask wraps negative indices too (-1 becomes 255) and relies on the lattice size being a
    // power of two.
    const auto ix = static_cast<std::uint32_t>(x0) & (kLatticeSize - 1);
    const auto iy = static_cast<std::uint32_t>(y0) & (kLatticeSize - 1);
    const std::uint32_t ix1 = (ix + 1) & (kLatticeSize - 1), iy1 = (iy + 1) & (kLatticeSize - 1);
    const double fx = Smooth(x - fx0), fy = Smooth(y - fy0);
    const double v00 = lattice_[iy * kLatticeSize + ix], v10 = lattice_[iy * kLatticeSize + ix1];
    const double v01 = lattice_[iy1 * kLatticeSize + ix], v11 = lattice_[iy1 * kLatticeSize + ix1];
    const double top = v00 + (v10 - v00) * fx, bottom = v01 + (v11 - v01) * fx;
    return top + (bottom - top) * fy;
  };
  // Lattice values lie within -1..1, so the texture moves the temperature by at most 3.5 K either
  // way.
  return 2.5 * octave(1.0 / 230.0, 1) + 1.0 * octave(1.0 / 41.0, 2);
}

double Scene::BackgroundTemperature(const PixelView& v) const {
  return BackgroundAt(v, CellOf(v.ground.e, v.ground.n));
}

double Scene::BackgroundAt(const PixelView& v, int cell) const {
  double t = 290.0 - 0.0065 * (v.height - base_elevation_);
  // Ground facing the south-west rises to the north-east: slopes of 0.1 both ways make the bracket
  // -0.141 and add about 1.7 K.
  t -= 12.0 * (v.slope_east * kSunEast + v.slope_north * kSunNorth);  // sunlit slopes warmer
  t += Texture(v.ground.e, v.ground.n);
  if (cell >= 0) {
    const double fp = 0.5 * (v.footprint_across + v.footprint_along);
    double cover_left = 1.0;
    for (std::uint32_t k = segment_index_.start[cell]; k < segment_index_.start[cell + 1]; ++k) {
      const Segment& s = segments_[segment_index_.items[k]];
      const double d = DistanceToSegment(v.ground.e, v.ground.n, s.a, s.b);
      // The cover falls linearly from 1 to 0 across one footprint centred on the line's edge: at d
      // equal to half_width it is 0.5.
      const double cover = std::clamp((s.half_width + 0.5 * fp - d) / fp, 0.0, 1.0);
      // Segments share one pixel's area, so where two cover it fully, as at a bend, only the first
      // in the list applies its delta_k.
      const double used = std::min(cover, cover_left);
      t += used * s.delta_k;
      cover_left -= used;
    }
  }
  return t;
}

PixelRadiance Scene::Radiance(const PixelView& v) const {
  const int cell = CellOf(v.ground.e, v.ground.n);
  const double t = BackgroundAt(v, cell);
  PixelRadiance r{TableA()(t), TableB()(t), 0.0};
  if (cell < 0 || fire_index_.start[cell] == fire_index_.start[cell + 1]) return r;
  double frac = 0.0, sum_a = 0.0, sum_b = 0.0;
  for (std::uint32_t k = fire_index_.start[cell]; k < fire_index_.start[cell + 1]; ++k) {
    const std::uint32_t i = fire_index_.items[k];
    const Fire& f = fires_[i];
    const double de = f.pos.e - v.ground.e, dn = f.pos.n - v.ground.n;
    // The offset is turned into the pixel's own axes, so the overlap is a product of two lengths.
    const double dx = de * v.across.e + dn * v.across.n;
    const double dy = de * v.along.e + dn * v.along.n;
    // A centred fire of 1 m radius becomes a 1.77 m square and fills 3.14 / 6.25, about half, of a
    // 2.5 m pixel.
    const double side = f.radius_m * 1.7724538509055159;  // square of the disc's area
    const double part = Overlap(dx, side, v.footprint_across) *
                        Overlap(dy, side, v.footprint_along) /
                        (v.footprint_across * v.footprint_along);
    if (part <= 0.0) continue;
    frac += part;
    sum_a += part * fire_rad_a_[i];
    sum_b += part * fire_rad_b_[i];
  }
  if (frac <= 0.0) return r;
  if (frac > 1.0) {  // overlapping discs of the front fill the pixel at most once
    // Dividing by frac turns the sums into a weighted mean: parts of 0.8 and 0.7 are scaled by 1 /
    // 1.5, and the background drops out below.
    sum_a /= frac;
    sum_b /= frac;
    frac = 1.0;
  }
  // Mixing is done in radiance, not temperature; sum_a already carries the area weights, so it is
  // not multiplied by frac again.
  r.a = r.a * (1.0 - frac) + sum_a;
  r.b = r.b * (1.0 - frac) + sum_b;
  r.fire_fraction = frac;
  return r;
}

}  // namespace cg::sim
