/*
 * Plans the printed map in pure arithmetic, without drawing anything. PlanMapLayout pads the
 * heat's extent, tries both orientations through Frame and FittingScale, keeps the one with the
 * smaller scale denominator and then works back to the ground the frame covers. The paper should
 * be resolved by PaperFor first, as Frame gives any value but A4 the size of Letter. Grid steps
 * and scale bar lengths are separate lookups in ascending tables.
 */
#include "heat/incident_layout.h"

#include <algorithm>
#include <cmath>

namespace cg {
namespace {

constexpr double kMargin = 24.0;        // points of paper left blank around everything
constexpr double kLabelRoom = 22.0;     // beside the frame, for the grid's tick labels
constexpr double kBlockHeight = 158.0;  // the title block below the map

// The usual printed scales.
constexpr double kScales[] = {5000,   7500,   10000,  12000,  15000,  20000,  24000,
                              25000,  30000,  40000,  50000,  62500,  75000,  100000,
                              125000, 150000, 200000, 250000, 300000, 400000, 500000,
                              750000, 1e6,    1.5e6,  2e6,    3e6,    4e6,    5e6};

// At least this much ground around the heat, metres, and at least this wide a map.
constexpr double kMinMarginM = 500.0;
constexpr double kMinSideM = 2000.0;

// Sets the page and the two boxes on it, leaving scale and map extent to the caller. On portrait
// Letter the block runs from 24 to 182 points up and the frame from 204 to 746, so the frame is
// 520 by 542 points.
MapLayout Frame(Paper paper, bool landscape) {
  MapLayout layout;
  layout.paper = paper;
  layout.landscape = landscape;
  const double w = paper == Paper::kA4 ? 595.276 : 612.0;
  const double h = paper == Paper::kA4 ? 841.89 : 792.0;
  layout.page_width = landscape ? h : w;
  layout.page_height = landscape ? w : h;
  layout.block = {kMargin, kMargin, layout.page_width - kMargin, kMargin + kBlockHeight};
  layout.frame = {kMargin + kLabelRoom, layout.block.y1 + kLabelRoom,
                  layout.page_width - kMargin - kLabelRoom,
                  layout.page_height - kMargin - kLabelRoom};
  return layout;
}

// The scale that fits `width` x `height` metres into the frame.
double FittingScale(const MapLayout& layout, double width_m, double height_m) {
  // Frame points become metres of paper, and ground over paper is the scale needed. For 5000 x
  // 5000 m on portrait Letter the width, 0.183 m of paper, needs about 1:27300, so 1:30000 is
  // chosen.
  const double needed = std::max(width_m / (layout.frame.Width() / kPointsPerMm / 1000.0),
                                 height_m / (layout.frame.Height() / kPointsPerMm / 1000.0));
  for (const double scale : kScales) {
    if (scale >= needed) return scale;
  }
  // Beyond the table the scale goes up to the next whole million: 5.2 million becomes 6 million.
  return std::ceil(needed / 1e6) * 1e6;
}

}  // namespace

const char* PaperName(Paper paper) { return paper == Paper::kA4 ? "A4" : "Letter"; }

Paper PaperFor(Paper paper, double longitude) {
  if (paper != Paper::kAuto) return paper;
  return longitude < -30.0 ? Paper::kLetter : Paper::kA4;
}

MapLayout PlanMapLayout(Paper paper, const Box& heat, double metres_per_unit) {
  // A quarter of the longer side, but at least 500 m, goes on each side. Heat of 8000 x 2000 m
  // gets 2000 m all round and asks for 12000 x 6000 m.
  const double margin_m =
      std::max(kMinMarginM, 0.25 * std::max(heat.Width(), heat.Height()) * metres_per_unit);
  const double width_m = std::max(kMinSideM, heat.Width() * metres_per_unit + 2 * margin_m);
  const double height_m = std::max(kMinSideM, heat.Height() * metres_per_unit + 2 * margin_m);
  MapLayout best;
  for (const bool landscape : {false, true}) {
    MapLayout layout = Frame(paper, landscape);
    layout.scale = FittingScale(layout, width_m, height_m);
    // A scale of 0 marks that nothing has been chosen yet. The comparison is strict, so portrait,
    // tried first, wins a tie.
    if (best.scale == 0.0 || layout.scale < best.scale) best = layout;
  }
  // The frame's ground at that scale, in CRS units, about the heat's centre.
  const double units_per_point = best.scale / kPointsPerMm / 1000.0 / metres_per_unit;
  const double cx = (heat.x0 + heat.x1) / 2.0, cy = (heat.y0 + heat.y1) / 2.0;
  const double half_w = best.frame.Width() * units_per_point / 2.0;
  const double half_h = best.frame.Height() * units_per_point / 2.0;
  // The extent is recomputed from the frame, not from the padded heat, so both have the same
  // proportions and PageX and PageY share one scale.
  best.map = {cx - half_w, cy - half_h, cx + half_w, cy + half_h};
  return best;
}

double GraticuleStepMinutes(double span_degrees) {
  constexpr double kSteps[] = {0.25, 0.5, 1, 2, 2.5, 5, 10, 15, 30, 60, 120, 300, 600};
  const double span_minutes = span_degrees * 60.0;
  for (const double step : kSteps) {
    // Takes the first step giving at most six intervals: half a degree is 30 minutes, and 30 / 5 =
    // 6, so the step is 5. Spans over 60 degrees fall through to the coarsest step.
    if (span_minutes / step <= 6.0) return step;
  }
  return kSteps[std::size(kSteps) - 1];
}

double ScaleBarLength(double unit_m, double metres_per_point, double max_points) {
  constexpr double kLengths[] = {0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, 100};
  double best = kLengths[0];
  for (const double length : kLengths) {
    // The table ascends, so the last length that fits is the longest. With kilometres, 10 m per
    // point and 150 points, 1 takes 100 points and 2 would take 200, so the result is 1. The
    // shortest length is returned even if it does not fit.
    if (length * unit_m / metres_per_point <= max_points) best = length;
  }
  return best;
}

}  // namespace cg
