/*
 * Flies a simulated mission and takes each run through the real products, so that tests can
 * compare heat maps with known truth. Each simulated log becomes an orthoimage whose rows feed the
 * GIS export; the counts raster is then read back from disc, the run's heat map is made, and the
 * runs are merged into a group map. This is slow, so a finished mission is kept per seed for the
 * life of the program.
 */
#include "heat/heat_mission.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "export/ortho_export.h"
#include "logdata/base_doc.h"
#include "ortho/ortho_product.h"
#include "platform/message_sink.h"
#include "sim/mission.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace cg::test {
namespace {

constexpr int kRuns = 2;

// Removed only at program exit, because cached missions keep paths into it.
TempDir& Root() {
  static TempDir dir;
  return dir;
}

HeatMission MakeMission(unsigned seed) {
  HeatMission m;
  m.seed = seed;
  sim::MissionOptions options;
  options.seed = seed;
  options.runs = kRuns;
  options.lines = 2400;
  m.group = options.name;
  m.disc = Root() / ("disc" + std::to_string(seed));
  m.output = Root() / ("out" + std::to_string(seed) + "/");
  std::filesystem::create_directories(m.output);
  sim::MissionSummary summary;
  std::string error;
  // On failure the mission comes back with no fires or runs and group_made false.
  if (!sim::SimulateMission(m.disc, options, {}, summary, error)) return m;
  const std::string truth = ReadFileBytes(m.disc + "/truth.json");
  m.fires = ReadTruthFires(m.disc + "/truth.json");
  const auto runs = TruthObjects(truth, "runs");
  std::vector<std::string> titles;
  for (int run = 1; run <= kRuns; ++run) {
    HeatRun r;
    r.run = run;
    r.log = m.disc + "/" + options.name + "_" + std::to_string(run) + ".plf";
    if (static_cast<std::size_t>(run) <= runs.size()) {
      // Run numbers start at 1 and the truth's list at 0, so run 2 reads runs[1].
      const auto [at, end] = runs[static_cast<std::size_t>(run - 1)];
      r.flight_m =
          TruthNumber(truth, "speed_mps", at, end) * TruthNumber(truth, "duration_s", at, end);
    }
    RecordingMessageSink messages;
    CCindralBaseDoc doc;
    const ProductContext context{
        .output_dir = m.output, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
    OrthoOptions ortho;
    ortho.geometry = GeometryMode::kExact;
    OrthoGisExport gis(context, r.log, ortho.geometry);
    // Must be set before MakeOrthoProduct, as the export collects its rows while the ortho is
    // made.
    ortho.row_sink = gis.RowSink();
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, r.log, kept, ortho);
    if (kept && gis.Write(*kept)) {
      std::string read_error;
      if (std::optional<CountsGrid> counts =
              ReadCountsGrid(OrthoGisPathsFor(m.output, FileTitle(r.log)).counts_tif, read_error)) {
        r.counts = std::move(*counts);
      }
      r.heat = MakeRunHeatMap(context, r.log);
    }
    r.messages = messages.messages;
    titles.push_back(FileTitle(r.log));
    m.runs.push_back(std::move(r));
  }
  RecordingMessageSink messages;
  CCindralBaseDoc doc;
  const ProductContext context{
      .output_dir = m.output, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
  m.group_made = MakeGroupHeatMap(context, m.group, titles, GeometryMode::kExact);
  m.group_messages = messages.messages;
  return m;
}

}  // namespace

const HeatMission& SharedHeatMission(unsigned seed) {
  static std::map<unsigned, HeatMission> missions;
  auto it = missions.find(seed);
  // References handed out earlier stay valid, since a std::map never moves its elements on
  // insertion.
  if (it == missions.end()) it = missions.emplace(seed, MakeMission(seed)).first;
  return it->second;
}

}  // namespace cg::test
