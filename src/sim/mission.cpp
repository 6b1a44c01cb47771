/*
 * Checks the options of a mission and drives its writing from start to end. SimulateMission
 * refuses bad options before anything is created, then hands over to Simulator::Run, which plans
 * the runs, builds the terrain and scene, and writes the logs, map layers, truth file and
 * elevation raster in that order. The first step that fails ends the run with its message in
 * `error`.
 */
#include "sim/mission.h"

#include <filesystem>
#include <system_error>

#include "platform/time_zone.h"
#include "sim/companions.h"
#include "sim/simulator.h"

namespace cg::sim {

// Call it once the file is complete, as the size is read from disk. A size that cannot be read is
// recorded as 0 and does not fail the mission.
void Simulator::Note(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  summary_.files.push_back({path, ec ? 0 : static_cast<std::uint64_t>(size)});
}

bool Simulator::Run(std::string& error) {
  PlanRuns();
  BuildTerrainAndScene();
  // Tests the north edge and then the south edge of the grid, rows times the cell size further
  // down. It needs the built terrain but comes before the directory is created, so a refusal
  // leaves nothing on disk.
  if (std::abs(terrain_.ul_lat()) > 89.0 ||
      std::abs(terrain_.ul_lat() - terrain_.cell_deg() * terrain_.rows()) > 89.0) {
    error = "The mission area would reach a pole; choose --at further from it";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec || !std::filesystem::is_directory(dir_)) {
    error = "Cannot create the directory " + dir_ + (ec ? ": " + ec.message() : "");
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
  // WriteMapLayer picks lines by comparing these names with each line's layer, so they must match
  // the scene's spelling exactly.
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

// Counts up from `records`, repeating the size test in the program's order, until the wanted
// version is the first to fit. For version 3, 1069 records also make 1068 of 8552 bytes, and 1070
// make 1068 of 8560, so 1069 becomes 1071. An empty file fits version 1, so 0 records become 1 for
// versions 2 and 3. An unknown version returns the count unchanged.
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
  // Written as a negated comparison so that NaN is refused too.
  if (o.latitude && !(std::abs(*o.latitude) <= kMaxMissionLatitude)) {
    return "--at: the latitude must be within -80..80 degrees";
  }
  if (o.longitude && !(std::abs(*o.longitude) < 180.0)) {
    return "--at: the longitude must be within -180..180 degrees";
  }
  // yymodd_hhmi_Name: the name becomes file names, so only letters and digits.
  const std::string& n = o.name;
  // The length is tested before the two underscores are indexed, and more than 12 characters
  // leaves at least one for the name part.
  bool ok = n.size() > 12 && n[6] == '_' && n[11] == '_' && n.size() <= 64;
  for (std::size_t i = 0; ok && i < n.size(); ++i) {
    const char c = n[i];
    if (i == 6 || i == 11) continue;
    const bool digit = c >= '0' && c <= '9';
    const bool alnum = digit || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Digits alone before position 11 mean that the std::stoi calls below cannot throw and that
    // hour and minute need no lower bound.
    ok = i < 11 ? digit : alnum;
  }
  if (ok) {
    const int month = std::stoi(n.substr(2, 2)), day = std::stoi(n.substr(4, 2));
    const int hour = std::stoi(n.substr(7, 2)), minute = std::stoi(n.substr(9, 2));
    ok = month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59;
  }
  if (!ok) return "--name must be yymodd_hhmi_Name (date, time, then letters and digits): " + n;
  std::string zone_error;
  // The zone is looked up only to prove that it exists; the result is dropped.
  if (!TimeZone::Named(o.time_zone, zone_error)) return "--time-zone: " + zone_error;
  return "";
}

bool SimulateMission(const std::string& dir, const MissionOptions& options,
                     const MissionProgress& progress, MissionSummary& summary, std::string& error) {
  error = CheckMissionOptions(options);
  if (!error.empty()) return false;
  // Clears what an earlier mission left in the caller's summary, since Note only appends.
  summary = MissionSummary{};
  Simulator sim(dir, options, progress, summary);
  return sim.Run(error);
}

}  // namespace cg::sim
