// A simulated mission orthorectified once per geometry with its GIS exports, shared by the
// tests that measure and read the exports (making it takes a while): the disc, the truth's spot
// fires, and per run the ortho TIFF and the export paths.
#pragma once

#include <string>
#include <vector>

#include "export/mosaic_export.h"
#include "export/ortho_export.h"
#include "ortho/exact_geometry.h"
#include "support/truth_file.h"

namespace cg::test {

struct GisRun {
  int run = 0;
  std::string ortho_tif;  // the ortho product
  OrthoGisPaths gis;
  std::vector<std::string> messages;  // what the ortho and the exports showed
};

struct GisMission {
  std::string disc;    // the simulated mission disc
  std::string output;  // the products of this geometry
  std::vector<TruthFire> fires;
  std::vector<GisRun> runs;
  MosaicGisPaths mosaic;                     // the exports of the mosaic of all runs
  std::vector<std::string> mosaic_messages;  // what the mosaic and its exports showed
};

// The mission (simulated once per test program) orthorectified in `geometry` (once per
// geometry) with its exports.
const GisMission& SharedGisMission(GeometryMode geometry);

// The log path of a run of the shared mission.
std::string SharedMissionLog(int run);

}  // namespace cg::test
