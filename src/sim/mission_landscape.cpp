// The landscape under the flights: the mission area and its terrain grid, the roads and the
// river traced across it, and the fires placed in the runs' swaths.
#include "sim/simulator.h"

namespace cg::sim {

namespace {

// Distance in metres from point p to the segment from a to b.
double DistanceToSegment(Point2 p, Point2 a, Point2 b) {
  const double ve = b.e - a.e, vn = b.n - a.n;
  const double len2 = ve * ve + vn * vn;
  // The nearest point of the line is held to the segment's ends. From a (0, 0) to b (10, 0), p
  // (13, 4) gives t = 1.3, held to 1, so the distance is 5. A segment of zero length takes t = 0,
  // the distance to a.
  const double t =
      std::clamp(len2 > 0 ? ((p.e - a.e) * ve + (p.n - a.n) * vn) / len2 : 0.0, 0.0, 1.0);
  return std::hypot(p.e - a.e - t * ve, p.n - a.n - t * vn);
}

}  // namespace

// Needs the runs planned and frame_ set. It fixes the area and only sizes the grid;
// BuildTerrainAndScene fills in the heights later.
void Simulator::PlanArea() {
  // Area: every run's path, the widest swath and a margin.
  double emin = 1e18, emax = -1e18, nmin = 1e18, nmax = -1e18, half_swath = 0.0;
  for (const RunPlan& run : runs_) {
    const double duration = run.Duration();
    // The ends alone would not bound a turning run, so the path is sampled at 65 even times, both
    // ends included.
    for (int k = 0; k <= 64; ++k) {
      const Point2 p = run.Position(duration * k / 64.0);
      emin = std::min(emin, p.e), emax = std::max(emax, p.e);
      nmin = std::min(nmin, p.n), nmax = std::max(nmax, p.n);
    }
    // A generous half width: the aircraft 120 m above its planned altitude over ground 400 m below
    // the base elevation.
    half_swath =
        std::max(half_swath, (run.altitude + 120.0 - (kBaseElevation - 400.0)) * kHalfSwathTan);
  }
  const double pad = half_swath + 500.0 + kMarginMetres;
  area_min_ = {emin - pad, nmin - pad};
  area_max_ = {emax + pad, nmax + pad};

  const double west = frame_.Lon(area_min_.e), east = frame_.Lon(area_max_.e);
  const double south = frame_.Lat(area_min_.n), north = frame_.Lat(area_max_.n);
  // Cell centres on whole multiples of the cell size, like an extract of a national grid.
  const double ul_lon = std::floor(west / kCellDeg) * kCellDeg;
  // Rows run south from the top, so the north edge is rounded up while the west edge is rounded
  // down; both keep the area inside the grid.
  const double ul_lat = std::ceil(north / kCellDeg) * kCellDeg;
  // The count is of centres, one more than the steps between them: 10.3 cells of width need 11
  // steps and so 12 columns.
  const int cols = static_cast<int>(std::ceil((east - ul_lon) / kCellDeg)) + 1;
  const int rows = static_cast<int>(std::ceil((ul_lat - south) / kCellDeg)) + 1;
  terrain_ = Terrain(ul_lon, ul_lat, kCellDeg, cols, rows);
}

// Each trace takes its draws from rng_, so adding or reordering a line also changes the hills and
// fires drawn after it.
void Simulator::TraceMapLines() {
  // Scene lines: one interstate, two highways, a meandering river.
  scene_ = std::make_unique<Scene>(area_min_, area_max_, opt_.seed, kBaseElevation);
  const double w = area_max_.e - area_min_.e, h = area_max_.n - area_min_.n;
  // Follows a line in steps of 150 m from p. Directions are degrees clockwise from north, hence
  // the sine for east and the cosine for north.
  auto trace = [&](Point2 p, double dir, double wiggle, double meander, const char* layer,
                   const char* name, double width, double delta) {
    MapLine line;
    line.layer = layer;
    line.name = name;
    line.width_m = width;
    line.delta_k = delta;
    double walk = 0.0;
    const double phase = rng_.Uniform(0.0, 2 * kPi);
    // The cap ends a line that never leaves the area, after 600 km.
    for (int k = 0; k < 4000; ++k) {
      line.points.push_back(p);
      if (p.e < area_min_.e - 1000 || p.e > area_max_.e + 1000 || p.n < area_min_.n - 1000 ||
          p.n > area_max_.n + 1000) {
        // The point outside is already stored, so a line runs past the area's edge instead of
        // stopping short of it. The first point never ends a line.
        if (k > 0) break;
      }
      // The decay bounds the wander to ten times wiggle: with 2.0 the walk stays within 20 degrees
      // of the main direction.
      walk = 0.9 * walk + rng_.Uniform(-wiggle, wiggle);
      // The swing repeats about every 5.65 km along the line (2 pi times 900 m).
      const double d = (dir + walk + meander * std::sin(k * 150.0 / 900.0 + phase)) * kDegToRad;
      p.e += 150.0 * std::sin(d);
      p.n += 150.0 * std::cos(d);
    }
    scene_->AddLine(std::move(line));
  };
  trace({area_min_.e - 900, area_min_.n + h * rng_.Uniform(0.3, 0.7)}, rng_.Uniform(75, 105), 2.0,
        4.0, "interst", "I-97", 28.0, -6.0);
  trace({area_min_.e + w * rng_.Uniform(0.2, 0.45), area_min_.n - 900}, rng_.Uniform(-15, 15), 3.0,
        6.0, "highways", "US 20", 12.0, -4.0);
  trace({area_min_.e + w * rng_.Uniform(0.55, 0.8), area_max_.n + 900}, rng_.Uniform(160, 200), 3.0,
        6.0, "highways", "OR 126", 12.0, -4.0);
  // RiverDistances finds the river by this layer name, so the valley depends on it. The 28 degree
  // meander, against 4 to 6 for the roads, makes it wind.
  trace({area_min_.e - 900, area_max_.n - h * rng_.Uniform(0.1, 0.35)}, rng_.Uniform(115, 150), 4.0,
        28.0, "hydrolin", "Deschutes River", 22.0, -9.0);
}

// Gives one distance per cell, row by row, indexed like the relief. Cells that no segment's box
// reaches keep 1e18, so a caller must treat values beyond `reach` merely as far away.
std::vector<double> Simulator::RiverDistances(double reach) const {
  const double ul_lon = terrain_.ul_lon(), ul_lat = terrain_.ul_lat();
  const int cols = terrain_.cols(), rows = terrain_.rows();
  std::vector<double> river_dist(static_cast<std::size_t>(cols) * rows, 1e18);
  for (const MapLine& line : scene_->lines()) {
    if (line.layer != "hydrolin") continue;
    for (std::size_t s = 1; s < line.points.size(); ++s) {
      const Point2 a = line.points[s - 1], b = line.points[s];
      // Only the cells within `reach` of the segment's bounding box.
      const int c0 = std::max(
          0, static_cast<int>((frame_.Lon(std::min(a.e, b.e) - reach) - ul_lon) / kCellDeg));
      const int c1 = std::min(
          cols - 1,
          static_cast<int>((frame_.Lon(std::max(a.e, b.e) + reach) - ul_lon) / kCellDeg) + 1);
      // The northern side gives the smaller row. The casts drop fractions, so the far ends get one
      // cell more; a box well off the grid leaves an empty range.
      const int r0 = std::max(
          0, static_cast<int>((ul_lat - frame_.Lat(std::max(a.n, b.n) + reach)) / kCellDeg));
      const int r1 = std::min(
          rows - 1,
          static_cast<int>((ul_lat - frame_.Lat(std::min(a.n, b.n) - reach)) / kCellDeg) + 1);
      for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
          const Point2 cell{frame_.East(ul_lon + c * kCellDeg),
                            frame_.North(ul_lat - r * kCellDeg)};
          double& best = river_dist[static_cast<std::size_t>(r) * cols + c];
          // Boxes of neighbouring segments overlap, so a cell is visited repeatedly and keeps its
          // smallest distance.
          best = std::min(best, DistanceToSegment(cell, a, b));
        }
      }
    }
  }
  return river_dist;
}

// The order is fixed: the lines need the area, and the river distances need both the grid and the
// lines. Heights are first built as unscaled relief, because the scale is known only once the
// steepest slope has been measured.
void Simulator::BuildTerrainAndScene() {
  PlanArea();
  TraceMapLines();
  const double ul_lon = terrain_.ul_lon(), ul_lat = terrain_.ul_lat();
  const int cols = terrain_.cols(), rows = terrain_.rows();
  const double w = area_max_.e - area_min_.e, h = area_max_.n - area_min_.n;

  // Terrain: smooth hills and valleys, the river in a valley of its own.
  const int hill_count = 10;
  for (int k = 0; k < hill_count; ++k) {
    Hill hill;
    hill.c = {area_min_.e + w * rng_.Unit(), area_min_.n + h * rng_.Unit()};
    hill.sigma = rng_.Uniform(1200.0, 3200.0);
    // About one hill in three is a hollow.
    hill.amp = rng_.Uniform(80.0, 240.0) * (rng_.Unit() < 0.35 ? -1.0 : 1.0);
    hills_.push_back(hill);
  }
  const double cell_e = kCellDeg * frame_.metres_per_deg_lon;
  const double cell_n = kCellDeg * frame_.metres_per_deg_lat;
  constexpr double kValleySigma = 350.0, kValleyDepth = 60.0;
  // At three sigmas the valley is only 60 * exp(-4.5), about 0.7 m, deep, so cutting it off there
  // leaves no visible step.
  const std::vector<double> river_dist = RiverDistances(3.0 * kValleySigma);
  std::vector<double> relief(river_dist.size());
  const double wave_len = rng_.Uniform(5000.0, 9000.0), wave_dir = rng_.Uniform(0.0, kPi);
  const double wave_amp = rng_.Uniform(30.0, 60.0), wave_phase = rng_.Uniform(0.0, 2 * kPi);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const double pe = frame_.East(ul_lon + c * kCellDeg),
                   pn = frame_.North(ul_lat - r * kCellDeg);
      double z = wave_amp *
                 std::sin(2 * kPi * (pe * std::sin(wave_dir) + pn * std::cos(wave_dir)) / wave_len +
                          wave_phase);
      for (const Hill& hill : hills_) {
        const double de = pe - hill.c.e, dn = pn - hill.c.n;
        z += hill.amp * std::exp(-(de * de + dn * dn) / (2 * hill.sigma * hill.sigma));
      }
      const double d = river_dist[static_cast<std::size_t>(r) * cols + c];
      z -= kValleyDepth * std::exp(-d * d / (2 * kValleySigma * kValleySigma));
      relief[static_cast<std::size_t>(r) * cols + c] = z;
    }
  }
  // Keep slopes gentle enough that no hill hides the ground behind it from the scanner.
  double max_slope = 0.0;
  // Central differences need a neighbour on both sides, so the outermost cells are left out.
  for (int r = 1; r + 1 < rows; ++r) {
    for (int c = 1; c + 1 < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * cols + c;
      const double se = (relief[i + 1] - relief[i - 1]) / (2 * cell_e);
      // The row above is the northern one, hence i - cols minus i + cols.
      const double sn = (relief[i - cols] - relief[i + cols]) / (2 * cell_n);
      max_slope = std::max(max_slope, std::hypot(se, sn));
    }
  }
  // Slopes scale with the relief, so a steepest slope of twice kMaxSlope gives 0.5. Gentler
  // terrain is never exaggerated.
  relief_scale_ = max_slope > kMaxSlope ? kMaxSlope / max_slope : 1.0;
  // A corner of the extract without data (zeros), well outside every swath.
  zero_corner_cells_ = static_cast<int>(0.4 * kMarginMetres / cell_n);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const double z =
          kBaseElevation + relief_scale_ * relief[static_cast<std::size_t>(r) * cols + c];
      const bool no_data = r + c < zero_corner_cells_;
      // Ground is held to at least 1 m, so that 0 can only mean no data; WriteTruth relies on this
      // for its lowest elevation.
      terrain_.Set(c, r,
                   no_data ? 0 : static_cast<std::int16_t>(std::clamp(std::lround(z), 1L, 8000L)));
    }
  }
}

// Runs after BuildTerrainAndScene, which makes the scene. Fires are numbered from 1 in the order
// they are added, the front before the spots.
void Simulator::PlaceFires() {
  int id = 1;
  std::vector<Point2> taken;
  auto far_enough = [&](Point2 p, double d) {
    for (const Point2& q : taken)
      if (std::hypot(p.e - q.e, p.n - q.n) < d) return false;
    return true;
  };
  auto add = [&](const char* kind, int run, Point2 p, double radius, double kelvin) {
    Fire f;
    f.id = id++;
    f.kind = kind;
    f.run = run;
    f.pos = p;
    f.lat = frame_.Lat(p.n);
    f.lon = frame_.Lon(p.e);
    f.radius_m = radius;
    f.temperature_k = kelvin;
    scene_->AddFire(f);
    taken.push_back(p);
  };
  // The burning front: a curved line of burning ground across part of the first run's swath.
  {
    const RunPlan& run = runs_.front();
    const double agl = run.altitude - kBaseElevation;
    const double t = run.Duration() * rng_.Uniform(0.4, 0.6);
    const Point2 c = run.Position(t);
    const double tr = run.Track(t) * kDegToRad;
    const double across = rng_.Uniform(-0.3, 0.3) * agl * kHalfSwathTan;
    // Positive `across` lies right of the track: flying north it moves the point east, flying east
    // it moves it south.
    Point2 p = {c.e + across * std::cos(tr), c.n - across * std::sin(tr)};
    const double length = std::min(700.0, 0.35 * run.speed * run.Duration());
    double dir = run.Track(t) + 90.0 + rng_.Uniform(-30.0, 30.0);
    const double radius = 5.0;
    // About 8.9 m, less than the 10 m diameter, so neighbouring discs overlap and the front has no
    // holes. A 700 m front takes 79 discs.
    const double spacing = radius * 1.7724538509055159;
    // Back up half the length, so that the front is centred on the chosen point, apart from its
    // bend.
    p.e -= 0.5 * length * std::sin(dir * kDegToRad);
    p.n -= 0.5 * length * std::cos(dir * kDegToRad);
    const double bend = rng_.Uniform(-0.06, 0.06);  // degrees per metre
    for (double s = 0.0; s <= length; s += spacing) {
      add("front", run.number, p, radius, rng_.Uniform(820.0, 960.0));
      dir += bend * spacing;
      p.e += spacing * std::sin(dir * kDegToRad);
      p.n += spacing * std::cos(dir * kDegToRad);
    }
  }
  // Small very hot spots in every run's swath.
  for (const RunPlan& run : runs_) {
    const int count = std::max(3, run.lines / 400);
    const double agl = run.altitude - kBaseElevation;
    // Only a placed spot advances k; the limit on tries leaves a crowded swath with fewer spots
    // rather than looping forever.
    for (int k = 0, tries = 0; k < count && tries < 200; ++tries) {
      const int slot = rng_.Int(run.lines / 10, std::max(run.lines / 10, run.lines * 9 / 10));
      // Timed from a recorded line's index, so the spot lies abeam of a line that was written and
      // not inside a gap.
      const double t = run.Time(run.slot_index[static_cast<std::size_t>(slot)]);
      const Point2 c = run.Position(t);
      const double tr = run.Track(t) * kDegToRad;
      const double across = rng_.Uniform(-0.8, 0.8) * agl * kHalfSwathTan;
      const Point2 p = {c.e + across * std::cos(tr), c.n - across * std::sin(tr)};
      // The check covers the front and the spots of earlier runs too, since swaths overlap.
      if (!far_enough(p, 40.0)) continue;
      add("spot", run.number, p, rng_.Uniform(0.4, 3.0), rng_.Uniform(650.0, 1100.0));
      ++k;
    }
  }
  scene_->Finish();
  summary_.fires = static_cast<int>(scene_->fires().size());
}

}  // namespace cg::sim
