// The mission simulator: writes a synthetic mission disc into a directory, deterministic for a
// seed: one log per run (group name + "_" + run + ".plf"), the aircraft's strip chart image of
// each run (".tif"), the mission's elevation raster (group name + ".bil", ".hdr", ".blw"), the
// road and river layers in "GeoData" and "truth.json" with what was simulated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cg::sim {

struct MissionOptions {
  std::uint64_t seed = 1;
  int runs = 3;
  int lines = 3000;                          // image lines per run
  int version = 1;                           // log file version 1, 2 or 3
  std::string name = "250815_1420_SimFire";  // group name yymodd_hhmi_Name
  // The IANA zone whose clocks the name's minute is read on. The line counters count scan
  // lines from that minute (logdata/log_times.h), the runs one after another.
  std::string time_zone = "UTC";
  // Centre of the mission area, degrees (north and east positive); without it a place in
  // central Oregon chosen by the seed.
  std::optional<double> latitude;
  std::optional<double> longitude;
};

// Latitudes the simulator flies at: the terrain grid and the equirectangular mission frame hold
// up well to here, and the area must not reach a pole.
inline constexpr double kMaxMissionLatitude = 80.0;

inline constexpr int kMaxRuns = 20;
inline constexpr int kMaxLinesPerRun = 100000;

// Empty when the options are usable; otherwise what is wrong with them.
std::string CheckMissionOptions(const MissionOptions& options);

// The program recognises a log's version from its size alone, trying 8560-, 8552- and then
// 8544-byte records. The smallest record count >= `records` whose file the program takes for
// `version` (the simulator pads a run with records that are not image lines to reach it).
int DetectableRecordCount(int version, int records);

struct WrittenFile {
  std::string path;
  std::uint64_t bytes = 0;
};

struct RunSummary {
  std::string log_path;
  int records = 0;
  int image_lines = 0;
  std::uint32_t first_line_index = 0;
  std::uint32_t last_line_index = 0;
  int missing_data_lines = 0;
  int unconverged_pixels = 0;  // forward-model iterations that did not converge (should be 0)
};

struct MissionSummary {
  std::vector<WrittenFile> files;
  std::vector<RunSummary> runs;
  int fires = 0;
};

// Progress: (run number from 1, lines done, lines of the run).
using MissionProgress = std::function<void(int, int, int)>;

// Writes the mission into `dir` (created if missing). False with `error` naming the file and
// the problem on failure; a file that failed is removed.
bool SimulateMission(const std::string& dir, const MissionOptions& options,
                     const MissionProgress& progress, MissionSummary& summary, std::string& error);

}  // namespace cg::sim
