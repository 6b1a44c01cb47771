// The heat map product: made from a run's counts raster once the GIS exports have written it,
// and for a mission group once its mosaic is made, from the heat maps of its runs.
//
// A run: its "<title>_counts.tif" in the output directory's "gis" folder is read, its hot
// cells found and classified, outlined, dated from the log's navigation and written as
// "<title>_heat.gpkg" and "<title>_heat.kmz" beside it; a one-line summary is shown. A group:
// the heat maps of its runs are merged into "<group>_heat.gpkg" and "<group>_heat.kmz" (the
// perimeters, intense and scattered heat of overlapping passes joined, an isolated source seen
// on several passes kept once with its first time).
//
// Failures are shown as messages naming the file and the problem; nothing is left half-written.
#pragma once

#include <string>
#include <vector>

#include "export/ortho_export.h"
#include "heat/counts_grid.h"
#include "heat/heat_map.h"
#include "logdata/product_context.h"

namespace cg {

struct HeatRunOutcome {
  bool made = false;  // both files written
  HeatMap map;
  HeatSummary summary;
};

// The heat map of the run logged at `log_path`, from the counts raster the GIS exports wrote
// (read from the file when `counts` is null).
HeatRunOutcome MakeRunHeatMap(const ProductContext& context, const std::string& log_path,
                              const CountsGrid* counts = nullptr);

// Makes the run's heat map as its ortho's GIS exports finish, from the counts they hold in
// memory (instead of reading the file back).
void MakeRunHeatMapWithExports(OrthoGisExport& gis, const ProductContext& context,
                               const std::string& log_path);

// The heat map of a mission group from the heat maps of its runs ("<title>_heat.gpkg" in the
// output directory's gis folder for each log title). Runs without one are left out; nothing is
// made when none has one. True when both files were written.
// `geometry` is the one the orthos were made in: two passes may place one source as far apart
// as twice its largest measured error.
bool MakeGroupHeatMap(const ProductContext& context, const std::string& group_name,
                      const std::vector<std::string>& run_titles, GeometryMode geometry);

// The log titles of a group's ortho products ("<output>/<title>_ortho.tif").
std::vector<std::string> GroupRunTitles(const std::vector<std::string>& ortho_paths);

// "<title>: heat map: 3 isolated heat sources, intense heat 0.42 ha, ..." as shown after a run.
std::string HeatRunMessage(const std::string& name, const HeatSummary& summary);

}  // namespace cg
