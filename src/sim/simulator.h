// The mission simulator's inner parts, shared by its units: the flight plan of each run, the
// landscape (terrain, map lines, fires), the radiometry of each scan line, the log writing and
// the truth file. Only the simulator's own units include this; the interface is sim/mission.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "logdata/log_rec.h"
#include "sim/forward_model.h"
#include "sim/mission.h"
#include "sim/random.h"
#include "sim/scene.h"
#include "sim/terrain.h"

namespace cg::sim {

// Scanner and aircraft constants.
inline constexpr double kScanRateHz = 200.0;
inline constexpr std::int32_t kScanTiming = 5040;  // 1.008e6 / 5040 = 200 scans per second
inline constexpr double kIfovRad = kDegreesPerPixel * kDegToRad;
inline constexpr double kHalfSwathTan = 1.7320508075688772;  // tan 60 degrees
inline constexpr double kKnotsPerMps = 1.9438444924406;
inline constexpr double kCellDeg = 2.0 / 3600.0;  // terrain cells of 2 arc-seconds
inline constexpr double kBaseElevation = 1000.0;
inline constexpr double kMaxSlope = 0.28;
inline constexpr double kMarginMetres = 2500.0;
inline constexpr std::int32_t kFireThreshold = 6000;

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

inline double WrapDegrees(double d) {
  d = std::fmod(d, 360.0);
  return d < 0.0 ? d + 360.0 : d;
}

// A sample: rounded half away from zero and clamped to the scanner's 14-bit range.
inline std::int16_t CountOf(double v) {
  v = std::clamp(v, -8192.0, 8191.0);
  return static_cast<std::int16_t>(v < 0.0 ? v - 0.5 : v + 0.5);
}

inline std::uint16_t AngleWord(double degrees) {
  return static_cast<std::uint16_t>(std::lround(WrapDegrees(degrees) * 100.0) % 36000);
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

}  // namespace cg::sim
