// The heat map's files in the output directory's "gis" folder:
//   <name>_heat.gpkg  a GeoPackage with one layer per class ("heat_perimeter", "intense_heat",
//                     "scattered_heat", "isolated_heat") in the CRS of the counts raster (WGS 84
//                     / UTM), each feature with its class, area, highest counts and the time
//                     the scanner first saw it;
//   <name>_heat.kmz   the same for Google Earth and map apps: a red perimeter, orange intense
//                     heat, yellow scattered heat and labelled points for isolated heat.
// Both are written under a temporary name and renamed into place when complete.
#pragma once

#include <optional>
#include <string>

#include "heat/heat_map.h"

namespace cg {

struct HeatPaths {
  std::string directory;  // <output>/gis
  std::string gpkg;
  std::string kmz;
};
// The paths for a run title or a mission group name in an output directory.
HeatPaths HeatPathsFor(const std::string& output_dir, const std::string& name);

// False with `error` naming the problem (the caller names the file).
bool WriteHeatGpkg(const std::string& path, const HeatMap& map, std::string& error);
// The map a GeoPackage of WriteHeatGpkg holds: its four class layers (all required) with
// their fields. None, with `error`, when the
// file cannot be read or lacks a layer.
std::optional<HeatMap> ReadHeatGpkg(const std::string& path, std::string& error);
// `name` is the document's name in the places list; `description` plain text.
bool WriteHeatKmz(const std::string& path, const HeatMap& map, const std::string& name,
                  const std::string& description, std::string& error);

}  // namespace cg
