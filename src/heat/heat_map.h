// A run's heat map as vectors: the outlines of its heat classes drawn with GDAL's polygoniser
// from the classified cells, simplified to the ground cell size (the perimeter also smoothed),
// in the CRS of the counts grid (metres). Each cluster is outlined on its own, so a run of any
// length is mapped cluster by cluster.
#pragma once

#include <ogr_geometry.h>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/gis_raster.h"
#include "heat/counts_grid.h"
#include "heat/heat_classes.h"
#include "heat/heat_detection.h"

namespace cg {

enum class HeatClass { kPerimeter, kIntense, kScattered, kIsolated };
inline constexpr HeatClass kHeatClasses[] = {HeatClass::kPerimeter, HeatClass::kIntense,
                                             HeatClass::kScattered, HeatClass::kIsolated};
// "heat perimeter", "intense heat", "scattered heat", "isolated heat".
const char* HeatClassName(HeatClass heat_class);
// The layer name of a class: "heat_perimeter", "intense_heat", ...
const char* HeatLayerName(HeatClass heat_class);
// The KML style of a class: "perimeter", "intense", ...
const char* HeatStyleId(HeatClass heat_class);

struct HeatFeature {
  HeatClass heat_class = HeatClass::kIsolated;
  OGRGeometryUniquePtr geometry;  // a point (isolated heat) or a (multi)polygon, map metres
  double area_m2 = 0.0;           // polygon area; for isolated heat, the hot area of its cluster
  double length_m = 0.0;          // the perimeter's outline, outer and inner rings (perimeter only)
  int max_a = 0;                  // the highest mean scan A and scan B counts of its cells
  int max_b = 0;
  std::optional<std::time_t> first_seen;  // when the scanner first passed over it (UTC instant)
  // Isolated heat: the source's number on the maps, the tables and the interpreter's log. It is
  // given once and kept, so that rejecting or adding a source renumbers no other; 0 until given.
  int number = 0;
  // Isolated heat: how far beside its run's track the scanner saw it (metres); a source seen on
  // several passes is placed by the pass that saw it nearest its track.
  std::optional<double> off_track_m;
};

// An isolated heat source the interpreter rejected: out of the heat layers, kept apart with
// the time of the change.
struct RejectedHeat {
  HeatFeature source;
  std::time_t rejected_at = 0;
};

struct HeatMap {
  std::string crs_wkt;
  double cell_size_m = 0.0;
  std::vector<HeatFeature> features;
  std::vector<RejectedHeat> rejected;  // written as the layer "rejected" when there are any
  // What the files say about themselves (GeoPackage metadata items "CINDRAL_..."; lines of the
  // KMZ's description): where the map came from, how its times were found, its expected error.
  std::vector<std::pair<std::string, std::string>> about;
};

// The features of the classified clusters of a raster held whole. `error` says why when GDAL
// fails (nullopt).
std::optional<HeatMap> OutlineHeat(const CountsGrid& grid, const std::vector<HeatCluster>& clusters,
                                   std::string& error);

struct HeatMapOptions {
  HeatThresholds thresholds;
  HeatClassOptions classes;
  int tile = 512;  // cells a side of the windows the raster is searched in
};

class CountsSource;
// The heat map of a raster read window by window (counts_source.h), the same as on the whole
// raster at once: its hot cells found (DetectHeat), clustered across windows, classified, and
// each larger cluster outlined with the counts under it alone. `progress` sees the search's
// share and may stop it. Nullopt with `error` when the raster cannot be read, GDAL fails, or the
// search was stopped ("stopped").
std::optional<HeatMap> MapHeat(CountsSource& source, const HeatMapOptions& options,
                               GdalProgress progress, std::string& error);

// Numbers the isolated sources (kept and rejected) that have none yet, after the highest
// number the map holds, in the order of its features.
void NumberSources(HeatMap& map);

// Makes the classes of a map fit together as an interpreter draws them: scattered heat is hot
// ground that is not intense (intense heat is cut out of it, so the two never overlap and
// their areas add up), and each heat perimeter is joined with the heat that reaches beyond it
// (simplifying and smoothing outlines can cut a cell's corner), so that no heat lies outside
// a perimeter. Areas and lengths are computed anew where a geometry changed.
void NestHeatClasses(HeatMap& map);

// The summary figures of a heat map: number of isolated heat sources, intense-heat area
// (m2), perimeter length (m) and enclosed area (m2).
struct HeatSummary {
  int isolated = 0;
  double intense_area_m2 = 0.0;
  double perimeter_length_m = 0.0;
  double perimeter_area_m2 = 0.0;
};
HeatSummary SummariseHeat(const HeatMap& map);
// "3 isolated heat sources, intense heat 0.42 ha, heat perimeter 1.63 km around 1.21 ha";
// "1 isolated heat source, no intense heat, no heat perimeter".
std::string HeatSummaryText(const HeatSummary& summary);

}  // namespace cg
