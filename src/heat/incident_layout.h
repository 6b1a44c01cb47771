// Where things go on the incident's PDF map: the paper (Letter or A4) and its orientation, the
// map frame and the title block on the page, the printed scale, and the steps of the
// latitude/longitude grid and the scale bars. Page positions are PDF points (1/72 inch) from the
// page's lower left corner; map positions are units of the map's CRS.
#pragma once

#include <string>

#include "heat/incident_package.h"

namespace cg {

inline constexpr double kPointsPerMm = 72.0 / 25.4;

struct Box {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;  // x0 < x1, y0 < y1
  double Width() const { return x1 - x0; }
  double Height() const { return y1 - y0; }
};

struct MapLayout {
  Paper paper = Paper::kLetter;
  bool landscape = false;
  double page_width = 0.0;  // points
  double page_height = 0.0;
  Box frame;           // the map, on the page
  Box block;           // the title block, on the page
  Box map;             // the map's extent in the CRS
  double scale = 0.0;  // the printed scale's denominator (1:scale), in CRS units
  // A map position on the page, and back.
  double PageX(double x) const { return frame.x0 + (x - map.x0) / map.Width() * frame.Width(); }
  double PageY(double y) const { return frame.y0 + (y - map.y0) / map.Height() * frame.Height(); }
};

// "Letter" or "A4".
const char* PaperName(Paper paper);

// The paper `paper` names, or for kAuto the one used where the fire is: Letter in the Americas
// (longitude west of 30 W), A4 elsewhere.
Paper PaperFor(Paper paper, double longitude);

// The layout that shows `heat` (the heat's extent in the CRS, `metres_per_unit` metres a unit)
// with a margin around it at the largest of the usual printed scales, in whichever
// orientation gives the larger scale.
MapLayout PlanMapLayout(Paper paper, const Box& heat, double metres_per_unit);

// The grid step, in minutes of arc, that draws three to six lines across `span_degrees`.
double GraticuleStepMinutes(double span_degrees);

// The longest of the usual scale bar lengths (in `unit_m` metres: 1000 for kilometres,
// 1609.344 for miles) that takes at most `max_points` on the page at `metres_per_point`.
double ScaleBarLength(double unit_m, double metres_per_point, double max_points);

}  // namespace cg
