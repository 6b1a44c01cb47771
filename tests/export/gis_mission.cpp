/*
 * Simulates one mission disc and turns it into orthos, GIS exports and a mosaic for a requested
 * geometry. The disc is made on first use and shared by the geometries, while each geometry's
 * products are made once and then handed out by reference. Everything lies in one temporary
 * directory that lives until the program ends. Failures are not asserted here: they show as empty
 * paths or as recorded messages that the tests check.
 */
#include "export/gis_mission.h"

#include <filesystem>
#include <map>
#include <memory>

#include "export/mosaic_export.h"
#include "export/provenance.h"
#include "logdata/base_doc.h"
#include "mosaic/mosaic_builder.h"
#include "ortho/ortho_product.h"
#include "platform/message_sink.h"
#include "sim/mission.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace cg::test {
namespace {

constexpr int kRuns = 3;

// The seed is fixed so that each program run gets the same mission. The file names are also built
// from these options, so disc and names cannot drift apart.
sim::MissionOptions Options() {
  sim::MissionOptions options;
  options.seed = 11;
  options.runs = kRuns;
  options.lines = 2800;
  return options;
}

TempDir& Root() {
  // Disc calls this while making its own static, so the directory is complete first and is
  // destroyed after it.
  static TempDir dir;
  return dir;
}

const std::string& Disc() {
  static const std::string disc = [] {
    const std::string dir = Root() / "disc";
    sim::MissionSummary summary;
    std::string error;
    // A failed simulation leaves an empty path, which stays for the rest of the program because
    // the static is set once.
    if (!sim::SimulateMission(dir, Options(), {}, summary, error)) return std::string();
    return dir;
  }();
  return disc;
}

GisMission MakeMission(GeometryMode geometry) {
  GisMission m;
  m.disc = Disc();
  // A subdirectory per geometry keeps the second geometry from overwriting the first one's
  // products, whose file names are the same.
  m.output = Root() / (std::string(GeometryName(geometry)) + "/");
  std::filesystem::create_directories(m.output);
  m.fires = ReadTruthFires(m.disc + "/truth.json");
  for (int run = 1; run <= kRuns; ++run) {
    GisRun r;
    r.run = run;
    RecordingMessageSink messages;
    CCindralBaseDoc doc;
    const ProductContext context{
        .output_dir = m.output, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
    const std::string log = SharedMissionLog(run);
    OrthoOptions options;
    options.geometry = geometry;
    OrthoGisExport gis(context, log, geometry);
    // The sink must be in the options before the ortho is made, as the export takes its rows from
    // there. Write follows once the ortho exists.
    options.row_sink = gis.RowSink();
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, log, kept, options);
    // Without an ortho the path stays empty. The run is still listed, and the mosaic below leaves
    // it out.
    if (kept) {
      r.ortho_tif = kept->ProductPath();
      gis.Write(*kept);
    }
    // These paths are worked out from the names alone, so they do not prove that the files were
    // written.
    r.gis = OrthoGisPathsFor(m.output, FileTitle(log));
    r.messages = messages.messages;
    m.runs.push_back(r);
  }
  // The mission's mosaic of the three orthos, with its exports.
  RecordingMessageSink messages;
  // A fresh document and sink keep the mosaic's messages apart from those of the runs.
  CCindralBaseDoc doc;
  const ProductContext context{
      .output_dir = m.output, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
  std::vector<std::string> orthos;
  for (const GisRun& r : m.runs) {
    if (!r.ortho_tif.empty()) orthos.push_back(r.ortho_tif);
  }
  MosaicGisExport gis(context, geometry);
  BuildMosaic(context, orthos, m.disc + "/", &gis);
  gis.Write();
  m.mosaic = MosaicGisPathsFor(m.output, Options().name);
  m.mosaic_messages = messages.messages;
  return m;
}

}  // namespace

std::string SharedMissionLog(int run) {
  // Runs count from 1, for example 250815_1420_SimFire_1.plf.
  return Disc() + "/" + Options().name + "_" + std::to_string(run) + ".plf";
}

const GisMission& SharedGisMission(GeometryMode geometry) {
  static std::map<GeometryMode, GisMission> missions;
  auto it = missions.find(geometry);
  // The mission is built only when the geometry is not in the map yet. Adding to a std::map does
  // not move its entries, so references handed out earlier stay valid.
  if (it == missions.end()) it = missions.emplace(geometry, MakeMission(geometry)).first;
  return it->second;
}

}  // namespace cg::test
