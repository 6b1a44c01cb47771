#include "sim/mission.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "logdata/log_rec.h"
#include "logdata/log_writer.h"
#include "sim/companions.h"
#include "sim/forward_model.h"
#include "sim/random.h"
#include "sim/scene.h"
#include "sim/terrain.h"

namespace cg::sim {

namespace {

// Scanner and aircraft constants.
constexpr double kScanRateHz = 200.0;
constexpr std::int32_t kScanTiming = 5040;  // 1.008e6 / 5040 = 200 scans per second
constexpr double kIfovRad = kDegreesPerPixel * kDegToRad;
constexpr double kHalfSwathTan = 1.7320508075688772;  // tan 60 degrees
constexpr double kKnotsPerMps = 1.9438444924406;
constexpr double kCellDeg = 2.0 / 3600.0;  // terrain cells of 2 arc-seconds
constexpr double kBaseElevation = 1000.0;
constexpr double kMaxSlope = 0.28;
constexpr double kMarginMetres = 2500.0;
constexpr std::int32_t kFireThreshold = 6000;

// One record of a run's log, in file order.
enum class RecordKind { kImage, kRepeat, kNonImage };
struct PlannedRecord {
  RecordKind kind = RecordKind::kImage;
  int slot = 0;  // image line number (0-based) this record belongs to or follows
  std::uint32_t line_index = 0;
  std::int32_t skip_marker = 0;
  std::int32_t scan_timing = kScanTiming;
  bool dropout_line = false;
};

struct RunPlan {
  int number = 1;
  double start_e = 0.0, start_n = 0.0;
  double track0 = 0.0;     // degrees, mission frame
  double turn_rate = 0.0;  // degrees per second
  double speed = 70.0;     // metres per second over the ground
  double altitude = 3000.0;
  double crab = 4.0;  // heading minus track, degrees
  double pitch_bias = 1.5;
  double phase[4] = {0, 0, 0, 0};
  int vh_interval = 7;
  std::uint32_t index0 = 0;
  int lines = 0;
  std::vector<PlannedRecord> records;
  std::vector<std::uint32_t> slot_index;            // LineIndex of each image line
  std::vector<std::pair<std::uint32_t, int>> gaps;  // (LineIndex after the gap, lines skipped)
  std::vector<std::uint32_t> repeats, non_image, marked_image, dropout_lines;

  double Time(std::uint32_t line_index) const {
    return static_cast<double>(line_index - index0) / kScanRateHz;
  }
  double Track(double t) const { return track0 + turn_rate * t; }
  Point2 Position(double t) const {
    const double tau0 = track0 * kDegToRad;
    if (std::abs(turn_rate) < 1e-12) {
      return {start_e + speed * t * std::sin(tau0), start_n + speed * t * std::cos(tau0)};
    }
    const double w = turn_rate * kDegToRad;
    const double tau = tau0 + w * t;
    return {start_e + speed / w * (std::cos(tau0) - std::cos(tau)),
            start_n + speed / w * (std::sin(tau) - std::sin(tau0))};
  }
  double Duration() const { return slot_index.empty() ? 0.0 : Time(slot_index.back()); }
};

// What the aircraft recorded for one line, and the state decoded back from those words.
struct NavWords {
  std::int32_t lat = 0, lon = 0, alt = 0;
  std::int16_t pitch = 0, roll = 0, speed = 0;
  std::uint16_t heading = 0, track = 0;
};

double WrapDegrees(double d) {
  d = std::fmod(d, 360.0);
  return d < 0.0 ? d + 360.0 : d;
}

// A sample: rounded half away from zero and clamped to the scanner's 14-bit range.
std::int16_t CountOf(double v) {
  v = std::clamp(v, -8192.0, 8191.0);
  return static_cast<std::int16_t>(v < 0.0 ? v - 0.5 : v + 0.5);
}

std::uint16_t AngleWord(double degrees) {
  return static_cast<std::uint16_t>(std::lround(WrapDegrees(degrees) * 100.0) % 36000);
}

// Distance in metres from point p to the segment from a to b.
double DistanceToSegment(Point2 p, Point2 a, Point2 b) {
  const double ve = b.e - a.e, vn = b.n - a.n;
  const double len2 = ve * ve + vn * vn;
  const double t =
      std::clamp(len2 > 0 ? ((p.e - a.e) * ve + (p.n - a.n) * vn) / len2 : 0.0, 0.0, 1.0);
  return std::hypot(p.e - a.e - t * ve, p.n - a.n - t * vn);
}

class Simulator {
 public:
  Simulator(const std::string& dir, const MissionOptions& o, const MissionProgress& progress,
            MissionSummary& summary)
      : dir_(dir), opt_(o), progress_(progress), summary_(summary), rng_(o.seed * 0x51ed27u + 11) {}

  bool Run(std::string& error);

 private:
  void PlanRuns();
  void PlanRecords(RunPlan& run, Rng& rng);
  void BuildTerrainAndScene();
  // The mission area around every run's swath, and the terrain grid that covers it.
  void PlanArea();
  // The scene's map lines (roads and the river), traced across the area.
  void TraceMapLines();
  // Per terrain cell, the distance in metres to the river, for cells within `reach` of it.
  std::vector<double> RiverDistances(double reach) const;
  void PlaceFires();
  NavWords Navigation(const RunPlan& run, std::uint32_t line_index) const;
  void ImageLine(const RunPlan& run, int slot, const NavWords& nav, bool dropout_line,
                 std::uint64_t noise_key, LogRec& rec, RunSummary& rs);
  bool WriteRun(RunPlan& run, std::string& error);
  bool WriteTruth(std::string& error);
  void Note(const std::string& path);

  std::string dir_;
  MissionOptions opt_;
  const MissionProgress& progress_;
  MissionSummary& summary_;
  Rng rng_;
  MissionFrame frame_;
  std::vector<RunPlan> runs_;
  Terrain terrain_;
  std::unique_ptr<Scene> scene_;
  Point2 area_min_, area_max_;
  double center_lat_ = 0.0, center_lon_ = 0.0;
  // Terrain parameters for the truth file.
  struct Hill {
    Point2 c;
    double sigma, amp;
  };
  std::vector<Hill> hills_;
  double relief_scale_ = 1.0;
  int zero_corner_cells_ = 0;
  // Per-run facts for the truth file.
  struct RunFacts {
    double lat_min = 1e9, lat_max = -1e9, lon_min = 1e9, lon_max = -1e9;
    double alt_min = 1e9, alt_max = -1e9, track_sum = 0.0, lon_sum = 0.0;
    int central_meridian = 0;
    double agl_min = 1e9, agl_max = -1e9;
  };
  std::vector<RunFacts> facts_;
  // Gain and level of the aircraft's 8-bit rendering (follow the scene slowly).
  double level_mean_ = 0.0, level_sigma_ = 0.0;
  bool level_init_ = false;
};

void Simulator::Note(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  summary_.files.push_back({path, ec ? 0 : static_cast<std::uint64_t>(size)});
}

void Simulator::PlanRuns() {
  // The same draws with or without a given place, so that the rest of the mission is the same.
  center_lat_ = 44.05 + rng_.Uniform(-0.15, 0.15);
  center_lon_ = -121.30 + rng_.Uniform(-0.05, 0.05);
  if (opt_.latitude) center_lat_ = *opt_.latitude;
  if (opt_.longitude) center_lon_ = *opt_.longitude;
  frame_ = MissionFrame::At(center_lat_, center_lon_);
  const double base_track = rng_.Uniform(50.0, 75.0);
  for (int r = 1; r <= opt_.runs; ++r) {
    RunPlan run;
    run.number = r;
    run.lines = opt_.lines;
    run.altitude = 3000.0 + rng_.Uniform(-80.0, 80.0);
    run.speed = rng_.Uniform(66.0, 76.0);
    run.crab = rng_.Uniform(2.0, 6.0) * (rng_.Unit() < 0.5 ? -1.0 : 1.0);
    run.pitch_bias = rng_.Uniform(0.8, 2.0);
    for (double& p : run.phase) p = rng_.Uniform(0.0, 2.0 * kPi);
    const double agl = run.altitude - kBaseElevation;
    run.vh_interval =
        std::max(1, static_cast<int>(std::lround(kScanRateHz * kIfovRad * agl / run.speed)));
    run.index0 = 20000u + static_cast<std::uint32_t>(rng_.Int(0, 400000));
    Rng rec_rng(opt_.seed * 1000003u + static_cast<std::uint64_t>(r));
    PlanRecords(run, rec_rng);
    // Alternate directions; even runs turn gently. Runs lie side by side, overlapping.
    const bool reverse = (r % 2) == 0;
    const double track = WrapDegrees(base_track + (reverse ? 180.0 : 0.0));
    run.turn_rate = reverse ? 0.012 * (r % 4 == 0 ? -1.0 : 1.0) : 0.0;
    const double duration = run.Duration();
    run.track0 = track - run.turn_rate * duration / 2.0;
    const double spacing = 0.72 * 2.0 * agl * kHalfSwathTan;
    const double offset = (r - (opt_.runs + 1) / 2.0) * spacing;
    const double bt = base_track * kDegToRad;
    // Centre of the run's path, shifted to the right of the base track by `offset`.
    const Point2 mid = {offset * std::cos(bt), -offset * std::sin(bt)};
    run.start_e = 0.0;
    run.start_n = 0.0;
    const Point2 half = run.Position(duration / 2.0);
    run.start_e = mid.e - half.e;
    run.start_n = mid.n - half.n;
    runs_.push_back(std::move(run));
  }
}

void Simulator::PlanRecords(RunPlan& run, Rng& rng) {
  const int n = run.lines;
  // Distinct lines for the irregular events, away from the run's ends.
  std::set<int> used = {0};
  auto pick = [&](int count) {
    std::vector<int> out;
    for (int tries = 0; static_cast<int>(out.size()) < count && tries < 100 * count + 100;
         ++tries) {
      const int i = rng.Int(std::min(5, n - 1), std::max(0, n - 3));
      if (used.insert(i).second) out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<int> gaps = pick(n >= 100 ? std::max(1, n / 600) : 0);
  const std::vector<int> repeats = pick(n >= 50 ? std::max(1, n / 3000) : 0);
  const std::vector<int> non_image = pick(n >= 50 ? 1 + n / 1000 : 0);
  const std::vector<int> marked = pick(n >= 100 ? std::max(1, n / 1500) : 0);
  const std::vector<int> dropouts = pick(n >= 300 ? std::max(1, n / 1500) : 0);
  auto has = [](const std::vector<int>& v, int i) {
    return std::binary_search(v.begin(), v.end(), i);
  };

  std::uint32_t index = run.index0;
  int non_image_count = 0, marked_count = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      int step_lines = 1;
      if (has(gaps, i)) step_lines += rng.Int(1, 12);
      index += static_cast<std::uint32_t>(run.vh_interval * step_lines);
      if (step_lines > 1) run.gaps.emplace_back(index, step_lines - 1);
    }
    run.slot_index.push_back(index);
    PlannedRecord rec;
    rec.slot = i;
    rec.line_index = index;
    if (has(marked, i)) {  // marked as not an image line, but timed as one: handed out
      rec.skip_marker = 1;
      rec.scan_timing = (marked_count++ % 2 == 0) ? 6000 : 5600;
      run.marked_image.push_back(index);
    }
    rec.dropout_line = has(dropouts, i);
    if (rec.dropout_line) run.dropout_lines.push_back(index);
    run.records.push_back(rec);
    if (has(repeats, i)) {
      PlannedRecord again = rec;
      again.kind = RecordKind::kRepeat;
      run.records.push_back(again);
      run.repeats.push_back(index);
    }
    if (has(non_image, i)) {  // a record that is not an image line: skipped by the replay
      PlannedRecord skip;
      skip.kind = RecordKind::kNonImage;
      skip.slot = i;
      skip.line_index = index;
      skip.skip_marker = 1;
      static constexpr std::int32_t kTimings[] = {5000, 4800, 4000};
      skip.scan_timing = kTimings[non_image_count++ % 3];
      run.records.push_back(skip);
      run.non_image.push_back(index);
    }
  }
  // A file whose size is also a whole number of another version's records would be read as
  // that version: pad with records that are not image lines.
  const int wanted = DetectableRecordCount(opt_.version, static_cast<int>(run.records.size()));
  while (static_cast<int>(run.records.size()) < wanted) {
    PlannedRecord pad;
    pad.kind = RecordKind::kNonImage;
    pad.slot = n - 1;
    pad.line_index = run.slot_index.back();
    pad.skip_marker = 1;
    pad.scan_timing = 4000;
    run.records.push_back(pad);
    run.non_image.push_back(pad.line_index);
  }
}

void Simulator::PlanArea() {
  // Area: every run's path, the widest swath and a margin.
  double emin = 1e18, emax = -1e18, nmin = 1e18, nmax = -1e18, half_swath = 0.0;
  for (const RunPlan& run : runs_) {
    const double duration = run.Duration();
    for (int k = 0; k <= 64; ++k) {
      const Point2 p = run.Position(duration * k / 64.0);
      emin = std::min(emin, p.e), emax = std::max(emax, p.e);
      nmin = std::min(nmin, p.n), nmax = std::max(nmax, p.n);
    }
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
  const double ul_lat = std::ceil(north / kCellDeg) * kCellDeg;
  const int cols = static_cast<int>(std::ceil((east - ul_lon) / kCellDeg)) + 1;
  const int rows = static_cast<int>(std::ceil((ul_lat - south) / kCellDeg)) + 1;
  terrain_ = Terrain(ul_lon, ul_lat, kCellDeg, cols, rows);
}

void Simulator::TraceMapLines() {
  // Scene lines: one interstate, two highways, a meandering river.
  scene_ = std::make_unique<Scene>(area_min_, area_max_, opt_.seed, kBaseElevation);
  const double w = area_max_.e - area_min_.e, h = area_max_.n - area_min_.n;
  auto trace = [&](Point2 p, double dir, double wiggle, double meander, const char* layer,
                   const char* name, double width, double delta) {
    MapLine line;
    line.layer = layer;
    line.name = name;
    line.width_m = width;
    line.delta_k = delta;
    double walk = 0.0;
    const double phase = rng_.Uniform(0.0, 2 * kPi);
    for (int k = 0; k < 4000; ++k) {
      line.points.push_back(p);
      if (p.e < area_min_.e - 1000 || p.e > area_max_.e + 1000 || p.n < area_min_.n - 1000 ||
          p.n > area_max_.n + 1000) {
        if (k > 0) break;
      }
      walk = 0.9 * walk + rng_.Uniform(-wiggle, wiggle);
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
  trace({area_min_.e - 900, area_max_.n - h * rng_.Uniform(0.1, 0.35)}, rng_.Uniform(115, 150), 4.0,
        28.0, "hydrolin", "Deschutes River", 22.0, -9.0);
}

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
          best = std::min(best, DistanceToSegment(cell, a, b));
        }
      }
    }
  }
  return river_dist;
}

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
    hill.amp = rng_.Uniform(80.0, 240.0) * (rng_.Unit() < 0.35 ? -1.0 : 1.0);
    hills_.push_back(hill);
  }
  const double cell_e = kCellDeg * frame_.metres_per_deg_lon;
  const double cell_n = kCellDeg * frame_.metres_per_deg_lat;
  constexpr double kValleySigma = 350.0, kValleyDepth = 60.0;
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
  for (int r = 1; r + 1 < rows; ++r) {
    for (int c = 1; c + 1 < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * cols + c;
      const double se = (relief[i + 1] - relief[i - 1]) / (2 * cell_e);
      const double sn = (relief[i - cols] - relief[i + cols]) / (2 * cell_n);
      max_slope = std::max(max_slope, std::hypot(se, sn));
    }
  }
  relief_scale_ = max_slope > kMaxSlope ? kMaxSlope / max_slope : 1.0;
  // A corner of the extract without data (zeros), well outside every swath.
  zero_corner_cells_ = static_cast<int>(0.4 * kMarginMetres / cell_n);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const double z =
          kBaseElevation + relief_scale_ * relief[static_cast<std::size_t>(r) * cols + c];
      const bool no_data = r + c < zero_corner_cells_;
      terrain_.Set(c, r,
                   no_data ? 0 : static_cast<std::int16_t>(std::clamp(std::lround(z), 1L, 8000L)));
    }
  }
}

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
    Point2 p = {c.e + across * std::cos(tr), c.n - across * std::sin(tr)};
    const double length = std::min(700.0, 0.35 * run.speed * run.Duration());
    double dir = run.Track(t) + 90.0 + rng_.Uniform(-30.0, 30.0);
    const double radius = 5.0;
    const double spacing = radius * 1.7724538509055159;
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
    for (int k = 0, tries = 0; k < count && tries < 200; ++tries) {
      const int slot = rng_.Int(run.lines / 10, std::max(run.lines / 10, run.lines * 9 / 10));
      const double t = run.Time(run.slot_index[static_cast<std::size_t>(slot)]);
      const Point2 c = run.Position(t);
      const double tr = run.Track(t) * kDegToRad;
      const double across = rng_.Uniform(-0.8, 0.8) * agl * kHalfSwathTan;
      const Point2 p = {c.e + across * std::cos(tr), c.n - across * std::sin(tr)};
      if (!far_enough(p, 40.0)) continue;
      add("spot", run.number, p, rng_.Uniform(0.4, 3.0), rng_.Uniform(650.0, 1100.0));
      ++k;
    }
  }
  scene_->Finish();
  summary_.fires = static_cast<int>(scene_->fires().size());
}

NavWords Simulator::Navigation(const RunPlan& run, std::uint32_t line_index) const {
  const double t = run.Time(line_index);
  const Point2 p = run.Position(t);
  const double lat = frame_.Lat(p.n), lon = frame_.Lon(p.e);
  // Track over true north: the mission frame's metres are exact only at its centre.
  const double tau = run.Track(t) * kDegToRad;
  const double ke =
      PrimeVerticalRadius(lat) * std::cos(lat * kDegToRad) * kDegToRad / frame_.metres_per_deg_lon;
  const double kn = MeridianRadius(lat) * kDegToRad / frame_.metres_per_deg_lat;
  const double track = std::atan2(std::sin(tau) * ke, std::cos(tau) * kn) / kDegToRad;
  const double crab = run.crab + 0.3 * std::sin(2 * kPi * t / 41.0 + run.phase[0]);
  const double pitch = run.pitch_bias + 0.5 * std::sin(2 * kPi * t / 13.0 + run.phase[1]) +
                       0.25 * std::sin(2 * kPi * t / 5.3 + run.phase[2]);
  const double bank = std::atan(run.speed * run.turn_rate * kDegToRad / 9.80665) / kDegToRad;
  const double roll = bank + 2.0 * std::sin(2 * kPi * t / 9.0 + run.phase[3]);
  const double altitude = run.altitude + 8.0 * std::sin(2 * kPi * t / 60.0 + run.phase[0]);
  NavWords w;
  w.lat = static_cast<std::int32_t>(std::llround(lat * 3600000.0));
  w.lon = static_cast<std::int32_t>(std::llround(lon * 3600000.0));
  w.alt = static_cast<std::int32_t>(std::llround(altitude * 100.0));
  w.pitch = static_cast<std::int16_t>(std::lround(pitch * 100.0));
  w.roll = static_cast<std::int16_t>(std::lround(roll * 100.0));
  w.speed = static_cast<std::int16_t>(std::lround(run.speed * kKnotsPerMps * 100.0));
  w.heading = AngleWord(track + crab);
  w.track = AngleWord(track);
  return w;
}

void Simulator::ImageLine(const RunPlan& run, int slot, const NavWords& nav, bool dropout_line,
                          std::uint64_t noise_key, LogRec& rec, RunSummary& rs) {
  // The program sees only the recorded words; the scene is imaged from exactly those values.
  AircraftState a;
  a.lat = nav.lat * 0.001 / 3600.0;
  a.lon = nav.lon * 0.001 / 3600.0;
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
    double na = 0.0, nb = 0.0;
    NoisePair(noise_key * 2048u + static_cast<std::uint64_t>(j), na, nb);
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

bool Simulator::WriteRun(RunPlan& run, std::string& error) {
  const std::string title = opt_.name + "_" + std::to_string(run.number);
  const std::string log_path = dir_ + "/" + title + ".plf";
  RunSummary rs;
  rs.log_path = log_path;
  LogFileWriter writer;
  if (!writer.Open(log_path, opt_.version)) {
    error = "Cannot create " + log_path;
    return false;
  }
  facts_.emplace_back();
  RunFacts& facts = facts_.back();
  level_init_ = false;
  auto rec = std::make_unique<LogRec>();
  std::vector<std::uint8_t> strip;
  strip.reserve(static_cast<std::size_t>(run.lines) * kScanPixels);
  int done = 0;
  const int step = std::max(1, run.lines / 100);
  bool ok = true;
  for (const PlannedRecord& planned : run.records) {
    if (planned.kind == RecordKind::kRepeat) {  // the same record once more
      ok = writer.Append(*rec);
      ++rs.records;
      if (!ok) break;
      continue;
    }
    const NavWords nav = Navigation(run, planned.line_index);
    *rec = LogRec{};
    rec->LineIndex = planned.line_index;
    rec->VhInterval = run.vh_interval;
    rec->VhOverride = run.vh_interval;
    rec->VhOverrideOn = 0;
    rec->Word12 = 1;
    rec->Word16 = static_cast<std::int32_t>(run.number);
    rec->DiagCounters[0] = rs.records;
    rec->FireThreshold = kFireThreshold;
    rec->Latitude = nav.lat;
    rec->Longitude = nav.lon;
    rec->Altitude = nav.alt;
    rec->Pitch = nav.pitch;
    rec->Roll = nav.roll;
    rec->Speed = nav.speed;
    rec->Heading = nav.heading;
    rec->Track = nav.track;
    rec->ScanTiming = planned.scan_timing;
    rec->SkipMarker = planned.skip_marker;
    rec->TrailerTail = {0x5a5a0000u + static_cast<std::uint32_t>(run.number),
                        static_cast<std::uint32_t>(rs.records)};
    if (planned.kind == RecordKind::kNonImage) {
      // A reference record between lines: flat black-body counts, no picture.
      rec->Gain = 1.0f;
      rec->Level = 0;
      for (int p = 0; p < kScanPixels; ++p) {
        rec->Samples[static_cast<std::size_t>(p)] = -3000;
        rec->Samples[static_cast<std::size_t>(kScanPixels + p)] = -1200;
      }
      rec->ImageLine.fill(kNoDataPixel);
    } else {
      const std::uint64_t key = (opt_.seed << 24) ^ (static_cast<std::uint64_t>(run.number) << 20) ^
                                static_cast<std::uint64_t>(planned.slot);
      ImageLine(run, planned.slot, nav, planned.dropout_line, SplitMix64(key), *rec, rs);
      strip.insert(strip.end(), rec->ImageLine.begin(), rec->ImageLine.end());
      ++rs.image_lines;
      const double lat = rec->LatitudeDegrees(), lon = rec->LongitudeDegrees();
      facts.lat_min = std::min(facts.lat_min, lat), facts.lat_max = std::max(facts.lat_max, lat);
      facts.lon_min = std::min(facts.lon_min, lon), facts.lon_max = std::max(facts.lon_max, lon);
      facts.alt_min = std::min(facts.alt_min, rec->AltitudeMetres());
      facts.alt_max = std::max(facts.alt_max, rec->AltitudeMetres());
      facts.track_sum += rec->TrackDegrees();
      facts.lon_sum += lon;
      ++done;
      if (progress_ && (done % step == 0 || done == run.lines))
        progress_(run.number, done, run.lines);
    }
    ok = writer.Append(*rec);
    ++rs.records;
    if (!ok) break;
  }
  ok = writer.Close() && ok;
  if (!ok) {
    error = "Cannot write " + log_path;
    std::remove(log_path.c_str());
    return false;
  }
  Note(log_path);
  rs.first_line_index = run.slot_index.front();
  rs.last_line_index = run.slot_index.back();
  rs.missing_data_lines = 1 + static_cast<int>(run.gaps.size());
  // The strip chart rolls out of the recorder newest line first: the last line is on top.
  const double mean_lon = facts.lon_sum / std::max(1, rs.image_lines);
  facts.central_meridian = static_cast<int>(mean_lon < 0 ? mean_lon - 0.5 : mean_lon + 0.5);
  std::vector<std::uint8_t> rows(strip.size());
  const std::size_t n = strip.size() / kScanPixels;
  for (std::size_t r = 0; r < n; ++r) {
    std::copy_n(strip.begin() + static_cast<std::ptrdiff_t>((n - 1 - r) * kScanPixels), kScanPixels,
                rows.begin() + static_cast<std::ptrdiff_t>(r * kScanPixels));
  }
  const std::string tif_path = dir_ + "/" + title + ".tif";
  if (!WriteStripChartTiff(tif_path, kScanPixels, rows, facts.central_meridian, error))
    return false;
  Note(tif_path);
  summary_.runs.push_back(rs);
  return true;
}

// Minimal JSON text building for the truth file.
class Json {
 public:
  void Open(const char* key, char bracket) {
    Key(key);
    text_ += bracket;
    first_ = true;
  }
  void Close(char bracket) {
    text_ += bracket;
    first_ = false;
  }
  void Num(const char* key, double v, int digits = 6) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    Key(key);
    text_ += buf;
  }
  void Int(const char* key, long long v) {
    Key(key);
    text_ += std::to_string(v);
  }
  void Str(const char* key, const std::string& v) {
    Key(key);
    text_ += '"';
    for (char c : v) {
      if (c == '"' || c == '\\') text_ += '\\';
      text_ += c;
    }
    text_ += '"';
  }
  const std::string& text() const { return text_; }

 private:
  void Key(const char* key) {
    if (!first_) text_ += ",";
    text_ += "\n";
    first_ = false;
    if (key != nullptr) {
      text_ += '"';
      text_ += key;
      text_ += "\": ";
    }
  }
  std::string text_;
  bool first_ = true;
};

bool Simulator::WriteTruth(std::string& error) {
  Json j;
  j.Open(nullptr, '{');
  j.Str("generator", "cindral-ground simulate");
  j.Int("seed", static_cast<long long>(opt_.seed));
  j.Str("group", opt_.name);
  j.Int("file_version", opt_.version);
  j.Open("conventions", '{');
  j.Str("heights", "metres; the ellipsoid (WGS-84) is taken as mean sea level");
  j.Str("scanner",
        "1680 pixels over 120 degrees; scan position j = 0..1679 looks (j - 840 + 0.5)/14 "
        "degrees right of the down axis; pixel p = 1679 - j; imaged with the recorded "
        "heading and pitch and zero roll (the Roll word is not imaged)");
  j.Str("terrain_sampling",
        "cell values are point heights at cell centres; heights between them "
        "are bilinear between the four surrounding centres");
  j.Str("dropouts", "ImageLine byte 255; the pixel's samples are still valid");
  j.Str("fires", "discs of radius_m at lat/lon; a front is a chain of discs");
  j.Close('}');
  j.Open("scanner", '{');
  j.Int("pixels", kScanPixels);
  j.Num("degrees_per_pixel", kDegreesPerPixel, 12);
  j.Num("scan_rate_hz", kScanRateHz, 3);
  j.Int("scan_timing", kScanTiming);
  j.Int("fire_threshold", kFireThreshold);
  j.Close('}');
  j.Open("radiometry", '{');
  j.Num("scan_a_wavelength_um", Radiometry::kLambdaA, 2);
  j.Num("scan_b_wavelength_um", Radiometry::kLambdaB, 2);
  j.Str("counts",
        "offset + gain * band radiance relative to a black body at 300 K, plus noise, "
        "clamped to -8192..8191");
  j.Num("scan_a_offset", Radiometry::kOffsetA, 1);
  j.Num("scan_a_gain", Radiometry::kGainA, 1);
  j.Num("scan_b_offset", Radiometry::kOffsetB, 1);
  j.Num("scan_b_gain", Radiometry::kGainB, 1);
  j.Num("scan_a_noise", Radiometry::kNoiseA, 1);
  j.Num("scan_b_noise", Radiometry::kNoiseB, 1);
  j.Close('}');
  int zmin = 32767, zmax = -32768;
  for (std::int16_t v : terrain_.data()) {
    if (v != 0) zmin = std::min<int>(zmin, v), zmax = std::max<int>(zmax, v);
  }
  j.Open("terrain", '{');
  j.Str("bil", opt_.name + ".bil");
  j.Int("ncols", terrain_.cols());
  j.Int("nrows", terrain_.rows());
  j.Num("cell_deg", terrain_.cell_deg(), 12);
  j.Num("ulxmap", terrain_.ul_lon(), 12);
  j.Num("ulymap", terrain_.ul_lat(), 12);
  j.Num("base_elevation_m", kBaseElevation, 1);
  j.Int("min_elevation_m", zmin);
  j.Int("max_elevation_m", zmax);
  j.Num("relief_scale", relief_scale_, 6);
  j.Num("max_slope", kMaxSlope, 3);
  j.Int("zero_corner_cells", zero_corner_cells_);
  j.Str("zero_corner", "cells with row + column below zero_corner_cells hold 0 (no data)");
  j.Open("hills", '[');
  for (const Hill& h : hills_) {
    j.Open(nullptr, '{');
    j.Num("lat", frame_.Lat(h.c.n), 7);
    j.Num("lon", frame_.Lon(h.c.e), 7);
    j.Num("sigma_m", h.sigma, 1);
    j.Num("amplitude_m", h.amp * relief_scale_, 2);
    j.Close('}');
  }
  j.Close(']');
  j.Close('}');
  j.Open("runs", '[');
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const RunPlan& run = runs_[i];
    const RunFacts& f = facts_[i];
    const RunSummary& rs = summary_.runs[i];
    const std::string title = opt_.name + "_" + std::to_string(run.number);
    j.Open(nullptr, '{');
    j.Int("run", run.number);
    j.Str("log", title + ".plf");
    j.Str("strip_chart", title + ".tif");
    j.Int("records", rs.records);
    j.Int("image_lines", rs.image_lines);
    j.Int("first_line_index", rs.first_line_index);
    j.Int("last_line_index", rs.last_line_index);
    j.Int("missing_data_lines", rs.missing_data_lines);
    j.Int("vh_interval", run.vh_interval);
    j.Num("altitude_m", run.altitude, 2);
    j.Num("speed_mps", run.speed, 3);
    j.Num("speed_knots", run.speed * kKnotsPerMps, 3);
    j.Num("track_start_deg", WrapDegrees(run.track0), 4);
    j.Num("turn_rate_deg_per_s", run.turn_rate, 4);
    j.Num("crab_deg", run.crab, 4);
    j.Num("pitch_bias_deg", run.pitch_bias, 4);
    j.Num("duration_s", run.Duration(), 3);
    j.Num("lat_min", f.lat_min, 7);
    j.Num("lat_max", f.lat_max, 7);
    j.Num("lon_min", f.lon_min, 7);
    j.Num("lon_max", f.lon_max, 7);
    j.Num("altitude_min_m", f.alt_min, 2);
    j.Num("altitude_max_m", f.alt_max, 2);
    j.Num("height_above_ground_min_m", f.agl_min, 1);
    j.Num("height_above_ground_max_m", f.agl_max, 1);
    j.Num("mean_track_deg", f.track_sum / std::max(1, rs.image_lines), 4);
    j.Int("central_meridian", f.central_meridian);
    const Point2 start = run.Position(0.0), end = run.Position(run.Duration());
    j.Num("start_lat", frame_.Lat(start.n), 7);
    j.Num("start_lon", frame_.Lon(start.e), 7);
    j.Num("end_lat", frame_.Lat(end.n), 7);
    j.Num("end_lon", frame_.Lon(end.e), 7);
    j.Open("gaps", '[');
    for (const auto& [index, skipped] : run.gaps) {
      j.Open(nullptr, '{');
      j.Int("line_index", index);
      j.Int("lines_skipped", skipped);
      j.Close('}');
    }
    j.Close(']');
    auto list = [&](const char* key, const std::vector<std::uint32_t>& v) {
      j.Open(key, '[');
      for (std::uint32_t x : v) j.Int(nullptr, x);
      j.Close(']');
    };
    list("repeated_line_indices", run.repeats);
    list("non_image_records_after", run.non_image);
    list("skip_marked_image_lines", run.marked_image);
    list("dropout_lines", run.dropout_lines);
    j.Int("unconverged_pixels", rs.unconverged_pixels);
    j.Close('}');
  }
  j.Close(']');
  j.Open("fires", '[');
  for (const Fire& f : scene_->fires()) {
    j.Open(nullptr, '{');
    j.Int("id", f.id);
    j.Str("kind", f.kind);
    j.Int("run", f.run);
    j.Num("lat", f.lat, 8);
    j.Num("lon", f.lon, 8);
    j.Num("radius_m", f.radius_m, 3);
    j.Num("area_m2", kPi * f.radius_m * f.radius_m, 3);
    j.Num("temperature_k", f.temperature_k, 1);
    j.Close('}');
  }
  j.Close(']');
  j.Open("map_lines", '[');
  for (const MapLine& l : scene_->lines()) {
    j.Open(nullptr, '{');
    j.Str("layer", l.layer);
    j.Str("name", l.name);
    j.Num("width_m", l.width_m, 1);
    j.Num("temperature_difference_k", l.delta_k, 1);
    j.Int("vertices", static_cast<long long>(l.points.size()));
    j.Close('}');
  }
  j.Close(']');
  j.Close('}');
  const std::string path = dir_ + "/truth.json";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const std::string text = j.text() + "\n";
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    error = "Cannot write " + path;
    std::remove(path.c_str());
    return false;
  }
  Note(path);
  return true;
}

bool Simulator::Run(std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec || !std::filesystem::is_directory(dir_)) {
    error = "Cannot create the directory " + dir_ + (ec ? ": " + ec.message() : "");
    return false;
  }
  PlanRuns();
  BuildTerrainAndScene();
  if (terrain_.ul_lon() <= -180.0 ||
      terrain_.ul_lon() + terrain_.cell_deg() * terrain_.cols() >= 180.0 ||
      std::abs(terrain_.ul_lat()) > 89.0 ||
      std::abs(terrain_.ul_lat() - terrain_.cell_deg() * terrain_.rows()) > 89.0) {
    error =
        "The mission area would reach 180 degrees of longitude or a pole; choose --at further "
        "from them";
    return false;
  }
  PlaceFires();
  for (RunPlan& run : runs_) {
    if (!WriteRun(run, error)) return false;
  }
  const std::string geo_dir = dir_ + "/GeoData";
  std::filesystem::create_directories(geo_dir, ec);
  if (ec) {
    error = "Cannot create the directory " + geo_dir + ": " + ec.message();
    return false;
  }
  for (const char* layer : {"highways", "interst", "hydrolin"}) {
    if (!WriteMapLayer(geo_dir, layer, scene_->lines(), frame_, error)) return false;
    Note(geo_dir + "/" + layer + ".shp");
  }
  if (!WriteTruth(error)) return false;
  // The elevation raster last: it must not be older than the logs it belongs to.
  if (!terrain_.Write(dir_, opt_.name, error)) return false;
  for (const char* ext : {".bil", ".hdr", ".blw"}) Note(dir_ + "/" + opt_.name + ext);
  return true;
}

}  // namespace

int DetectableRecordCount(int version, int records) {
  static constexpr std::uint64_t kSizes[] = {8560, 8552, 8544};
  if (version < 1 || version > 3) return records;
  for (int n = std::max(records, 0);; ++n) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * kSizes[version - 1];
    int detected = 0;
    for (int v = 1; v <= 3 && detected == 0; ++v) {
      if (bytes % kSizes[v - 1] == 0) detected = v;
    }
    if (detected == version) return n;
  }
}

std::string CheckMissionOptions(const MissionOptions& o) {
  if (o.runs < 1 || o.runs > kMaxRuns) return "--runs must be 1.." + std::to_string(kMaxRuns);
  if (o.lines < 10 || o.lines > kMaxLinesPerRun)
    return "--lines must be 10.." + std::to_string(kMaxLinesPerRun);
  if (o.version < 1 || o.version > 3) return "--version must be 1, 2 or 3";
  if (o.latitude.has_value() != o.longitude.has_value())
    return "--at needs a latitude and a longitude";
  if (o.latitude && !(std::abs(*o.latitude) <= kMaxMissionLatitude)) {
    return "--at: the latitude must be within -80..80 degrees";
  }
  if (o.longitude && !(std::abs(*o.longitude) < 180.0)) {
    return "--at: the longitude must be within -180..180 degrees";
  }
  // yymodd_hhmi_Name: the name becomes file names, so only letters and digits.
  const std::string& n = o.name;
  bool ok = n.size() > 12 && n[6] == '_' && n[11] == '_' && n.size() <= 64;
  for (std::size_t i = 0; ok && i < n.size(); ++i) {
    const char c = n[i];
    if (i == 6 || i == 11) continue;
    const bool digit = c >= '0' && c <= '9';
    const bool alnum = digit || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    ok = i < 11 ? digit : alnum;
  }
  if (ok) {
    const int month = std::stoi(n.substr(2, 2)), day = std::stoi(n.substr(4, 2));
    const int hour = std::stoi(n.substr(7, 2)), minute = std::stoi(n.substr(9, 2));
    ok = month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59;
  }
  if (!ok) return "--name must be yymodd_hhmi_Name (date, time, then letters and digits): " + n;
  return "";
}

bool SimulateMission(const std::string& dir, const MissionOptions& options,
                     const MissionProgress& progress, MissionSummary& summary, std::string& error) {
  error = CheckMissionOptions(options);
  if (!error.empty()) return false;
  summary = MissionSummary{};
  Simulator sim(dir, options, progress, summary);
  return sim.Run(error);
}

}  // namespace cg::sim
