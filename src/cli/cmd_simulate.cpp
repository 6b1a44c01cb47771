// cindral-ground simulate DIR: writes a synthetic mission disc for trying the program without
// flight data and for end-to-end tests.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "sim/mission.h"

namespace cg::cli {

namespace {

// What the command line fills in. The place stays raw text in `at` until RunSimulate parses it
// into options; the other settings are written to options directly.
struct SimulateArgs {
  std::string dir;
  std::string at;
  sim::MissionOptions options;
};

// "LAT,LON" in decimal degrees, north and east positive; false when it is not two numbers.
bool ParsePlace(const std::string& text, sim::MissionOptions& options) {
  // Splits at the first comma only. In "1,2,3" the second part is "2,3", where number stops at the
  // comma and fails, so extra fields are refused.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  // strtod stops at the first character it cannot use, so *end must be the terminator for the
  // whole part to count: "151.2E" fails. An empty part would pass that test and is refused
  // separately; isfinite turns away "nan", "inf" and values too large for a double.
  const auto number = [](const std::string& part, double& value) {
    char* end = nullptr;
    value = std::strtod(part.c_str(), &end);
    return !part.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
  };
  double latitude = 0.0, longitude = 0.0;
  // Both numbers are read before either is stored, so a failure leaves options unchanged. Their
  // range is not looked at here.
  if (!number(text.substr(0, comma), latitude) || !number(text.substr(comma + 1), longitude)) {
    return false;
  }
  options.latitude = latitude;
  options.longitude = longitude;
  return true;
}

// Units are powers of 1024 with one decimal: 1536 gives "1.5 KB". The unit is chosen before
// rounding, so 1048575, one byte short of a megabyte, prints as "1024.0 KB".
std::string Size(std::uint64_t bytes) {
  char buf[32];
  if (bytes >= 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (bytes >= 1024) {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return buf;
}

// Returns 2 when the options are refused, 1 when the simulation fails and 0 on success. args is
// not const because the parsed place is written into its options.
int RunSimulate(SimulateArgs& args) {
  // An empty text counts as no --at and keeps the place already in options.
  if (!args.at.empty() && !ParsePlace(args.at, args.options)) {
    std::fprintf(stderr, "simulate: --at must be LAT,LON in decimal degrees, e.g. -33.9,151.2\n");
    return 2;
  }
  const sim::MissionOptions& o = args.options;
  // Comes after --at has been parsed, so the check sees the place that will be simulated, and
  // before SimulateMission is called.
  if (const std::string problem = sim::CheckMissionOptions(o); !problem.empty()) {
    std::fprintf(stderr, "simulate: %s\n", problem.c_str());
    return 2;
  }
  std::printf("Simulating mission %s into %s: %d run%s of %d lines, file version %d, seed %llu\n",
              o.name.c_str(), args.dir.c_str(), o.runs, o.runs == 1 ? "" : "s", o.lines, o.version,
              static_cast<unsigned long long>(o.seed));
  // Output to a pipe or file is buffered; without the flush this line could stay unseen during the
  // long work that follows.
  std::fflush(stdout);
  // A line per quarter of each run.
  int shown_run = 0, shown_quarter = 0;
  // Called back during SimulateMission with references to the two locals above. The division is in
  // whole numbers and needs total above zero: of 1000 lines, 249 give quarter 0, 250 give 1 and
  // 1000 give 4.
  const sim::MissionProgress progress = [&](int run, int done, int total) {
    const int quarter = done * 4 / total;
    if (run == shown_run && quarter == shown_quarter) return;
    shown_run = run;
    shown_quarter = quarter;
    // Quarter 0 is remembered above but not printed, so a new run replaces the last run's state
    // without a line of its own.
    if (quarter == 0) return;
    std::printf("  run %d: %d of %d lines\n", run, done, total);
    std::fflush(stdout);
  };
  sim::MissionSummary summary;
  std::string error;
  // The summary is read only after success; on failure the text in error is shown instead.
  if (!sim::SimulateMission(args.dir, o, progress, summary, error)) {
    std::fprintf(stderr, "simulate: %s\n", error.c_str());
    return 1;
  }
  std::printf("Wrote:\n");
  for (const sim::WrittenFile& f : summary.files) {
    std::printf("  %s (%s)\n", f.path.c_str(), Size(f.bytes).c_str());
  }
  for (std::size_t i = 0; i < summary.runs.size(); ++i) {
    const sim::RunSummary& r = summary.runs[i];
    std::printf(
        "Run %zu: %d records, %d image lines, LineIndex %u..%u, %d lines with missing data\n",
        i + 1, r.records, r.image_lines, r.first_line_index, r.last_line_index,
        r.missing_data_lines);
  }
  std::printf("%d fire elements; ground truth in %s/truth.json\n", summary.fires, args.dir.c_str());
  return 0;
}

}  // namespace

// Options are bound to fields of the shared args, which the callback keeps alive. The defaults
// shown in the help are taken from MissionOptions as it stands at registration.
void AddSimulateCommand(CLI::App& app, int& exit_code) {
  auto args = std::make_shared<SimulateArgs>();
  CLI::App* cmd = app.add_subcommand(
      "simulate",
      "Write a synthetic mission disc into DIR: one log per run, the aircraft's strip charts, the "
      "elevation raster, road and river layers (GeoData) and truth.json");
  cmd->add_option("DIR", args->dir, "Directory to write (created if missing)")->required();
  cmd->add_option("--seed", args->options.seed, "Random seed; the same seed gives the same files")
      ->capture_default_str();
  cmd->add_option("--runs", args->options.runs, "Number of runs (logs)")->capture_default_str();
  cmd->add_option("--lines", args->options.lines, "Image lines per run")->capture_default_str();
  cmd->add_option("--version", args->options.version, "Log file version 1, 2 or 3")
      ->capture_default_str();
  cmd->add_option("--name", args->options.name, "Mission group name yymodd_hhmi_Name")
      ->capture_default_str();
  cmd->add_option("--time-zone", args->options.time_zone,
                  "IANA time zone whose clocks the name's yymodd_hhmi is read on (truth.json "
                  "gives every run's start and end in UTC)")
      ->capture_default_str();
  // Bound to text rather than to two numbers, so it has no captured default; the help names the
  // default place in words.
  cmd->add_option("--at", args->at,
                  "Centre of the mission area as LAT,LON in decimal degrees, north and east "
                  "positive (e.g. -33.9,151.2); latitudes up to 80 degrees. An area across 180 "
                  "degrees of longitude (e.g. --at -17.0,179.95) has its elevation raster run on "
                  "past 180 degrees east; the logs and truth.json give longitudes within "
                  "-180..180. Default: central Oregon");
  cmd->footer(
      "Limits of the simulation: 1..20 runs of 10..100000 image lines; an aircraft at about "
      "3000 m above mean sea level (taken as the WGS-84 ellipsoid), 66..76 m/s over synthetic "
      "terrain of 2 arc-second cells around 1000 m; runs side by side, alternate runs turning "
      "gently; the scanner is roll-stabilised (the recorded roll is not imaged); fires are small "
      "hot spots and one burning front; the roads and the river are synthetic. The area lies "
      "within 80 degrees of the equator. Logs are "
      "new files, so never early logs; version 2 and 3 logs end with records that are not image "
      "lines so that their size tells their version.");
  cmd->callback([args, &exit_code] { exit_code = RunSimulate(*args); });
}

}  // namespace cg::cli
