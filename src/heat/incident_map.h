// The incident's PDF map: page one shows the mission's imagery in its greys with the heat
// layers, roads and rivers, a latitude/longitude grid with labelled ticks, a title block with
// the legend, scale bars in kilometres and miles and a north arrow, on Letter or A4 paper in
// the orientation that shows the fire largest; its map frame is georeferenced in the package's
// CRS. The pages after it hold the interpreter's log.
#pragma once

#include <string>
#include <vector>

#include "heat/incident_features.h"
#include "heat/incident_layout.h"
#include "heat/incident_pdf.h"

namespace cg {

struct TitleBlock {
  std::string heading;             // "Black Range - Infrared Heat Map"
  std::vector<std::string> lines;  // incident number, flight, interpreter, acres, ...
  std::string footer;              // program and version, when made
};

struct IncidentMapInput {
  const IncidentLayers* layers = nullptr;  // in crs_wkt
  std::string crs_wkt;
  std::string crs_name;  // "GDA2020 / MGA zone 55 (EPSG:7855)"
  Paper paper = Paper::kAuto;
  // North-up rasters of the mission's imagery (the orthos' COGs), drawn in order.
  std::vector<std::string> imagery;
  // The map layers' shapefiles (without extension) in the order of kMapLayers; empty: none.
  std::vector<std::string> map_layers;
  TitleBlock title;
  std::string log_text;  // the interpreter's log, for the pages after the map
  PdfMetadata metadata;
};

// The layout the map is drawn in (for the caller's and the tests' checks).
struct IncidentMapResult {
  MapLayout layout;
};

bool WriteIncidentMap(const std::string& path, const IncidentMapInput& input,
                      IncidentMapResult& result, std::string& error);

}  // namespace cg
