// The incident package of a mission group: what an infrared interpreter hands the incident
// team after a night flight, in the output directory's "incident" folder, every file named
// "<yymodd_hhmi>_<incident>_..." (the flight's date and time, then the incident name) so that
// several nights sit side by side:
//   _map.pdf        the georeferenced PDF map (imagery, heat layers, roads and rivers, a
//                   latitude/longitude grid, scale bar, north arrow, legend, title block) with
//                   the interpreter's log on the pages after it;
//   _heat.gpkg      the four heat layers with their QGIS styles (table "layer_styles");
//   _heat_shp.zip   the same layers as shapefiles;
//   _heat.kmz       the same layers, styled, for Google Earth and map apps;
//   _log.txt        the interpreter's log.
// Every file is written under a temporary name and renamed into place when complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "heat/heat_map.h"
#include "logdata/product_context.h"
#include "ortho/exact_geometry.h"

namespace cg {

enum class Paper { kAuto, kLetter, kA4 };
// "auto", "letter" or "a4" (any letter case); nullopt for another text.
std::optional<Paper> ParsePaper(std::string_view text);

// The incident the package is made for, as the interpreter sets it.
struct IncidentSettings {
  std::string name;         // "Black Range"; empty: the mission's name
  std::string number;       // "VIC-BR-2025-014"
  std::string interpreter;  // who interpreted the imagery
  Paper paper = Paper::kAuto;
  // The previous night's package (its "incident" folder, or the output directory holding
  // one); empty: none, no growth is reported.
  std::string previous_dir;
};

// What one package is made from besides its heat layers.
struct IncidentRequest {
  std::string group_name;               // "030722_2104_VadavirEzovo"
  std::string input_dir;                // ends with '/': the group's logs and map layers
  std::vector<std::string> run_titles;  // the runs of the group, in table order
  IncidentSettings incident;
  // The CRS of the package's files (WKT); empty: that of the heat layers.
  std::string crs_wkt;
  GeometryMode geometry = GeometryMode::kClassic;
};

// The folder of the packages: "<output>/incident".
std::string IncidentFolder(const std::string& output_dir);
// A name made safe for file names: letters, digits and '-' kept, every other run of
// characters one '_', at most 40 characters; "Incident" when nothing is left.
std::string IncidentFileName(std::string_view name);
// "<yymodd_hhmi>_<incident file name>": the start of every file name of a group's package.
std::string IncidentFilePrefix(const std::string& group_name, const IncidentSettings& incident);

struct IncidentPaths {
  std::string pdf, gpkg, shp_zip, kmz, log;
};
IncidentPaths IncidentPathsFor(const std::string& output_dir, const std::string& group_name,
                               const IncidentSettings& incident);

// The one entry point: writes the whole package of a group from its heat layers (the group's
// heat map as made, or as the interpreter corrected it). Failures are shown as messages naming
// the file and the problem. True when every file was written.
bool MakeIncidentPackage(const ProductContext& context, const IncidentRequest& request,
                         const HeatMap& heat);

// The package from the group's heat map in the output directory's gis folder
// ("<group>_heat.gpkg"); a message says so when it is missing.
bool MakeIncidentPackageFromFiles(const ProductContext& context, const IncidentRequest& request);

}  // namespace cg
