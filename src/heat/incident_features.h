// The heat layers as the incident's GIS files carry them: each feature with the attributes of
// the usual incident GIS conventions, its areas and lengths measured on the ground (in an
// equal-area projection about the fire, not in the map's grid, whose scale may be far from
// one), and what changed since the previous night's package.
#pragma once

#include <ogr_geometry.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "heat/heat_map.h"

namespace cg {

inline constexpr double kSquareMetresPerAcre = 4046.8564224;
inline constexpr double kMetresPerFoot = 0.3048;

// "Heat Perimeter", "Intense Heat", "Scattered Heat", "Isolated Heat Source".
const char* FeatureCategory(HeatClass heat_class);

struct IncidentFeature {
  HeatClass heat_class = HeatClass::kIsolated;
  OGRGeometryUniquePtr geometry;  // in the package's CRS
  double area_m2 = 0.0;           // ground area (polygons)
  double length_m = 0.0;          // ground length of the outline (perimeter)
  double latitude = 0.0;          // of a point, or of the polygon's centroid, degrees
  double longitude = 0.0;
  int max_a = 0;
  int max_b = 0;
  std::optional<std::time_t> observed;  // UTC
  int number = 0;                       // isolated sources: 1, 2, ... as on the map and log
  std::string comment;
};

struct IncidentTotals {
  double perimeter_m2 = 0.0;  // inside the heat perimeters
  double perimeter_length_m = 0.0;
  double intense_m2 = 0.0;
  double scattered_m2 = 0.0;
  int isolated = 0;
};

// What changed since the previous night's package.
struct IncidentGrowth {
  std::string previous_file;  // the previous package's GeoPackage
  double previous_perimeter_m2 = 0.0;
  int previous_isolated = 0;
  int new_isolated = 0;               // sources not seen the night before
  double outside_previous_m2 = 0.0;   // heat (intense and scattered) outside its perimeter
  int isolated_outside_previous = 0;  // sources outside its perimeter
};

struct IncidentLayers {
  std::string crs_wkt;
  std::vector<IncidentFeature> features;  // perimeters, intense, scattered, isolated
  IncidentTotals totals;
  std::optional<IncidentGrowth> growth;
};

// The heat map's features carried into `crs_wkt` (empty: its own CRS) and measured on the
// ground; isolated sources numbered in the order they were first seen (then west to east).
// Nullopt with `error` when the CRS cannot be reached.
std::optional<IncidentLayers> BuildIncidentLayers(const HeatMap& heat, const std::string& crs_wkt,
                                                  std::string& error);

// The previous night's package's GeoPackage in `dir` (the "incident" folder or the output
// directory holding one): the newest whose flight is earlier than `before_prefix`'s (the file
// prefix "yymodd_hhmi_..."); empty when there is none.
std::string FindPreviousPackage(const std::string& dir, const std::string& before_prefix);

// Compares the layers with the previous package's GeoPackage: sets `layers.growth` and notes
// new sources and heat outside the previous perimeter in the features' comments. False with
// `error` when the file cannot be read.
bool CompareWithPrevious(IncidentLayers& layers, const std::string& previous_gpkg,
                         std::string& error);

}  // namespace cg
