// The incident package's GIS files: the four heat layers with the attributes of the usual
// incident GIS conventions (a feature category, the incident's name and number, the map method
// "Infrared Image", the time observed in UTC, acres and hectares of polygons, the perimeter's
// length in feet and metres, the interpreter and a comment), as
//   - a GeoPackage whose "layer_styles" table holds each layer's QGIS style, so that QGIS
//     opens them styled;
//   - shapefiles zipped together (field names of at most 10 characters, a .prj, a UTF-8 .cpg);
//   - a KMZ styled as the map is.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "heat/incident_features.h"

namespace cg {

// What every feature says about the incident.
struct IncidentAttributes {
  std::string incident_name;
  std::string incident_number;
  std::string interpreter;
  // The files' own metadata items ("CINDRAL_...").
  std::vector<std::pair<std::string, std::string>> about;
};

// The attribute fields, in order: shapefile-safe names (at most 10 characters, unique).
std::vector<std::string> IncidentFieldNames();

// False with `error` saying why (the caller names the file).
bool WriteIncidentGpkg(const std::string& path, const IncidentLayers& layers,
                       const IncidentAttributes& attributes, std::string& error);
// `stem` names the shapefiles in the zip ("<stem>_heat_perimeter.shp", ...).
bool WriteIncidentShapefileZip(const std::string& path, const std::string& stem,
                               const IncidentLayers& layers, const IncidentAttributes& attributes,
                               std::string& error);
// `name` is the document's name in the places list, `description` plain text.
bool WriteIncidentKmz(const std::string& path, const std::string& name,
                      const std::string& description, const IncidentLayers& layers,
                      const IncidentAttributes& attributes, std::string& error);

}  // namespace cg
