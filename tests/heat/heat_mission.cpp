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

TempDir& Root() {
  static TempDir dir;
  return dir;
}

// The number after "key": within [from, end) of the text; 0 when absent.
double Number(const std::string& text, const std::string& key, std::size_t from, std::size_t end) {
  const std::size_t at = text.find("\"" + key + "\": ", from);
  if (at == std::string::npos || at > end) return 0.0;
  return std::stod(text.substr(at + key.size() + 4));
}

// The objects of a list of the truth file ("fires", "runs") as [begin, end) ranges. The
// lists hold flat objects, or objects whose inner lists hold only numbers and flat objects.
std::vector<std::pair<std::size_t, std::size_t>> Objects(const std::string& text,
                                                         const std::string& list) {
  std::vector<std::pair<std::size_t, std::size_t>> objects;
  std::size_t at = text.find("\"" + list + "\": [");
  if (at == std::string::npos) return objects;
  at = text.find('[', at) + 1;
  int depth = 0;
  std::size_t begin = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      if (depth++ == 0) begin = i;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;  // the list's own ']'
      if (--depth == 0) objects.emplace_back(begin, i);
    }
  }
  return objects;
}

std::vector<TruthDisc> ReadFires(const std::string& text) {
  std::vector<TruthDisc> fires;
  for (const auto& [at, end] : Objects(text, "fires")) {
    TruthDisc fire;
    fire.id = static_cast<int>(Number(text, "id", at, end));
    fire.run = static_cast<int>(Number(text, "run", at, end));
    fire.lat = Number(text, "lat", at, end);
    fire.lon = Number(text, "lon", at, end);
    fire.radius_m = Number(text, "radius_m", at, end);
    const std::size_t kind = text.find("\"kind\": \"", at);
    if (kind != std::string::npos && kind < end) {
      const std::size_t from = kind + 9;
      fire.kind = text.substr(from, text.find('"', from) - from);
    }
    fires.push_back(fire);
  }
  return fires;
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
  if (!sim::SimulateMission(m.disc, options, {}, summary, error)) return m;
  const std::string truth = ReadFileBytes(m.disc + "/truth.json");
  m.fires = ReadFires(truth);
  const auto runs = Objects(truth, "runs");
  std::vector<std::string> titles;
  for (int run = 1; run <= kRuns; ++run) {
    HeatRun r;
    r.run = run;
    r.log = m.disc + "/" + options.name + "_" + std::to_string(run) + ".plf";
    if (static_cast<std::size_t>(run) <= runs.size()) {
      const auto [at, end] = runs[static_cast<std::size_t>(run - 1)];
      r.flight_m = Number(truth, "speed_mps", at, end) * Number(truth, "duration_s", at, end);
    }
    RecordingMessageSink messages;
    CCindralBaseDoc doc;
    const ProductContext context{
        .output_dir = m.output, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
    OrthoOptions ortho;
    ortho.geometry = GeometryMode::kExact;
    OrthoGisExport gis(context, r.log, ortho.geometry);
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
  if (it == missions.end()) it = missions.emplace(seed, MakeMission(seed)).first;
  return it->second;
}

}  // namespace cg::test
