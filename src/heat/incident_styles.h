// How the incident's heat layers look, the same on the PDF map, in QGIS (the GeoPackage's
// "layer_styles" table) and in the KMZ: the heat perimeter a red line, intense heat a red
// fill, scattered heat an orange fill, isolated heat sources yellow points ringed in red.
#pragma once

#include <string>

#include "heat/heat_map.h"

namespace cg {

struct Rgba {
  int r = 0, g = 0, b = 0;
  int a = 255;
};

struct HeatStyle {
  Rgba fill;              // a = 0: no fill
  Rgba line;              // outline (of polygons and of the points' marks)
  double line_mm = 0.0;   // outline width on paper
  double point_mm = 0.0;  // diameter of a point's mark
};
HeatStyle StyleOf(HeatClass heat_class);

// "#RRGGBB" and "#RRGGBBAA" (OGR style strings and SLD).
std::string HexColour(const Rgba& colour, bool with_alpha);
// "aabbggrr" (KML).
std::string KmlColour(const Rgba& colour);

// The style of a layer as QGIS writes it (QML) and as an OGC Styled Layer Descriptor, for the
// GeoPackage's "layer_styles" table.
std::string QmlStyle(HeatClass heat_class);
std::string SldStyle(HeatClass heat_class);

}  // namespace cg
