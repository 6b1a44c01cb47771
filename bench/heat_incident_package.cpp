// The incident package of a five-run mission, beyond the products it is made from. A simulated
// mission of five runs is orthorectified once with its GIS exports and heat maps, and its group
// heat map made; then
//   BM_IncidentPackage  the whole package from the group's heat map file: the PDF map over
//                       the orthos' imagery with its log page, the styled GeoPackage, the
//                       zipped shapefiles, the KMZ and the log, in GDA2020 / MGA zone 55.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/ortho_export.h"
#include "export/output_crs.h"
#include "heat/heat_product.h"
#include "heat/incident_package.h"
#include "logdata/base_doc.h"
#include "ortho/ortho_product.h"
#include "platform/message_sink.h"
#include "sim/mission.h"
#include "util/paths.h"

namespace cg {
namespace {

constexpr int kRuns = 5;

class BenchMission {
 public:
  BenchMission() {
    std::string templ = (std::filesystem::temp_directory_path() / "cg-incident-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return;
    root_ = templ;
    sim::MissionOptions options;
    options.seed = 8;
    options.runs = kRuns;
    options.latitude = -37.8;
    options.longitude = 145.0;
    sim::MissionSummary summary;
    std::string error;
    if (!sim::SimulateMission(root_ + "/disc", options, {}, summary, error)) return;
    output_ = root_ + "/out/";
    std::filesystem::create_directories(output_);
    const std::optional<std::string> crs = OutputCrsWkt("EPSG:7855", error);
    if (!crs) return;
    request_.group_name = options.name;
    request_.input_dir = root_ + "/disc/";
    request_.incident.name = "Black Range";
    request_.incident.number = "VIC-BR-2025-014";
    request_.incident.interpreter = "J. Smith";
    request_.crs_wkt = *crs;
    NullMessageSink messages;
    const ProductContext context = Context(messages);
    for (int run = 1; run <= kRuns; ++run) {
      const std::string log =
          request_.input_dir + options.name + "_" + std::to_string(run) + ".plf";
      OrthoOptions ortho;
      OrthoGisExport gis(context, log, ortho.geometry, *crs);
      ortho.row_sink = gis.RowSink();
      MakeRunHeatMapWithExports(gis, context, log);
      std::unique_ptr<OrthoResult> kept;
      MakeOrthoProduct(context, log, kept, ortho);
      if (!kept || !gis.Write(*kept)) return;
      request_.run_titles.push_back(FileTitle(log));
    }
    ok_ = MakeGroupHeatMap(context, options.name, request_.run_titles, GeometryMode::kClassic);
  }
  ~BenchMission() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  bool ok() const { return ok_; }
  const IncidentRequest& request() const { return request_; }
  ProductContext Context(MessageSink& messages) {
    return ProductContext{
        .output_dir = output_, .program_dir = root_, .doc = doc_, .messages = messages};
  }

 private:
  std::string root_, output_;
  IncidentRequest request_;
  CCindralBaseDoc doc_;
  bool ok_ = false;
};

void BM_IncidentPackage(benchmark::State& state) {
  static BenchMission mission;
  if (!mission.ok()) {
    state.SkipWithError("the mission could not be made");
    return;
  }
  NullMessageSink messages;
  const ProductContext context = mission.Context(messages);
  for (auto _ : state) {
    if (!MakeIncidentPackageFromFiles(context, mission.request())) {
      state.SkipWithError("the package was not made");
    }
  }
}
BENCHMARK(BM_IncidentPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace cg
