/*
 * Supplies the geometry and furniture that the map's drawing code builds on. Map shapes are
 * copied, moved into page points, clipped to the frame and turned into WKT, the form in which
 * PdfComposition takes them. The title block measures the ground distance at the map's centre, so
 * its scale bars and north arrow hold best there. Page coordinates are in points with y growing
 * upwards, which is why text laid out from the top counts y down.
 */
#include "heat/incident_map_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/gdal_session.h"
#include "heat/incident_features.h"
#include "heat/incident_styles.h"

namespace cg {
namespace {

constexpr double kEarthRadiusM = 6371008.8;
constexpr double kPi = 3.14159265358979323846;

// Three decimals keep page coordinates to a thousandth of a point. NorthArrow also reads numbers
// back from this text.
std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Changes the geometry in place, so callers pass a copy. Polygons and collections recurse down to
// their rings and members; types not listed are left as they are.
void ToPage(OGRGeometry& geometry, const MapLayout& layout) {
  switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint: {
      OGRPoint& p = *geometry.toPoint();
      p.setX(layout.PageX(p.getX()));
      p.setY(layout.PageY(p.getY()));
      break;
    }
    case wkbLineString:
    case wkbLinearRing: {
      OGRSimpleCurve& line = *geometry.toSimpleCurve();
      for (int i = 0; i < line.getNumPoints(); ++i) {
        line.setPoint(i, layout.PageX(line.getX(i)), layout.PageY(line.getY(i)));
      }
      break;
    }
    case wkbPolygon:
      for (OGRLinearRing* ring : *geometry.toPolygon()) ToPage(*ring, layout);
      break;
    case wkbMultiPolygon:
    case wkbMultiLineString:
    case wkbMultiPoint:
    case wkbGeometryCollection: {
      OGRGeometryCollection& all = *geometry.toGeometryCollection();
      for (int i = 0; i < all.getNumGeometries(); ++i) ToPage(*all.getGeometryRef(i), layout);
      break;
    }
    default:
      break;
  }
}

// Metres on the ground between two points of the map (a sphere's great circle: enough for a
// scale bar's few hundred metres).
double GroundDistance(double x0, double y0, double x1, double y1, const MapTransforms& t) {
  // The coordinates are by-value copies that Transform overwrites with longitude and latitude. A
  // failure gives 0, which DrawTitleBlock takes as the sign to use its fallback.
  if (!t.to_lonlat->Transform(1, &x0, &y0) || !t.to_lonlat->Transform(1, &x1, &y1)) return 0.0;
  const double p0 = y0 * kPi / 180, p1 = y1 * kPi / 180;
  const double dp = p1 - p0, dl = (x1 - x0) * kPi / 180;
  const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p0) * std::cos(p1) * std::sin(dl / 2) * std::sin(dl / 2);
  // Rounding can push the root just above 1, where asin would return NaN, hence the limit.
  return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

// ---- the title block's furniture

void Legend(PdfComposition& pdf, double x, double top) {
  TextStyle heading;
  heading.bold = true;
  heading.size_pt = 9.0;
  pdf.Text("", x, top - 10, "Legend", heading);
  // `y` is the baseline of the next row; both loops below move it down 13 points a row, so the
  // line entries carry on where the heat classes end.
  double y = top - 24;
  TextStyle text;
  text.size_pt = 8.0;
  for (const HeatClass heat_class : kHeatClasses) {
    const HeatStyle s = StyleOf(heat_class);
    std::string style = "BRUSH(fc:" + HexColour(s.fill, true) + ");";
    style += "PEN(c:" + HexColour(s.line, false) + ",w:" + Num(s.line_mm * kPointsPerMm) + "pt)";
    // Isolated sources show as the circle used on the map, at the same size; the area classes show
    // as a box 16 by 8 points.
    if (heat_class == HeatClass::kIsolated) {
      pdf.Shape("", CircleWkt(x + 8, y + 3, s.point_mm * kPointsPerMm), style);
    } else {
      pdf.Shape("", RectangleWkt({x, y - 1, x + 16, y + 7}), style);
    }
    pdf.Text("", x + 22, y, FeatureCategory(heat_class), text);
    y -= 13;
  }
  // These pens are copies of those in incident_map.cpp, for the map layers and for the grid, and
  // must be kept equal to them or the legend will not match the map.
  const std::pair<const char*, const char*> lines[] = {
      {"Highway", "PEN(c:#00A000,w:1pt)"},
      {"Interstate", "PEN(c:#1E3CFF,w:1.4pt)"},
      {"River", "PEN(c:#00A0E0,w:1pt)"},
      {"Latitude/longitude grid", "PEN(c:#1A1A6680,w:0.6pt,p:\"4px 3px\")"}};
  for (const auto& [name, style] : lines) {
    pdf.Shape(
        "", "LINESTRING (" + Num(x) + " " + Num(y + 3) + "," + Num(x + 16) + " " + Num(y + 3) + ")",
        style);
    pdf.Text("", x + 22, y, name, text);
    y -= 13;
  }
}

// A bar of `length` units (of `unit_m` metres) in two halves, labelled.
void ScaleBar(PdfComposition& pdf, double x, double y, double length, double unit_m,
              const char* unit, double metres_per_point) {
  // For example, 5 km at 50 metres per point is 5 * 1000 / 50 = 100 points, drawn as a black and a
  // white half of 50 each.
  const double width = length * unit_m / metres_per_point;
  pdf.Shape("", RectangleWkt({x, y, x + width / 2, y + 4}), "BRUSH(fc:#000000);PEN(c:#000000)");
  pdf.Shape("", RectangleWkt({x + width / 2, y, x + width, y + 4}),
            "BRUSH(fc:#FFFFFF);PEN(c:#000000,w:0.5pt)");
  TextStyle text;
  text.size_pt = 7.0;
  text.anchor = 2;
  char half[32], whole[32];
  // %g drops trailing zeros, so half of 5 reads 2.5 and half of 2 reads 1.
  std::snprintf(half, sizeof half, "%g", length / 2);
  std::snprintf(whole, sizeof whole, "%g %s", length, unit);
  pdf.Text("", x, y + 7, "0", text);
  pdf.Text("", x + width / 2, y + 7, half, text);
  text.anchor = 1;
  pdf.Text("", x + width - 3, y + 7, whole, text);
}

// An arrow to true north, turned from the grid's north by the angle at the map's centre.
void NorthArrow(PdfComposition& pdf, double cx, double cy, const MapLayout& layout,
                const MapTransforms& t) {
  double x = (layout.map.x0 + layout.map.x1) / 2, y = (layout.map.y0 + layout.map.y1) / 2;
  double nx = x, ny = y;
  double angle = 0.0;
  // Takes the centre to longitude and latitude, steps 0.01 degrees north and comes back; the
  // direction of that step is true north. The angle is clockwise from the grid's north: a step of
  // 10 units east and 1000 north gives about 0.01 radians. If a transformation fails the angle
  // stays 0 and the arrow follows the grid.
  if (t.to_lonlat->Transform(1, &nx, &ny)) {
    ny += 0.01;
    if (t.from_lonlat->Transform(1, &nx, &ny)) angle = std::atan2(nx - x, ny - y);
  }
  // Turns clockwise by `angle`: the tip (0, 22) lands at cx + 22 sin(angle), cy + 22 cos(angle),
  // so an angle of 0 points straight up the page.
  const auto at = [&](double u, double v) {  // (u, v) in the arrow's frame, north along v
    const double c = std::cos(angle), s = std::sin(angle);
    return Num(cx + u * c + v * s) + " " + Num(cy - u * s + v * c);
  };
  // The black and white halves share the edge from the tip (0, 22) to the notch (0, -6).
  pdf.Shape("",
            "POLYGON ((" + at(0, 22) + "," + at(-8, -14) + "," + at(0, -6) + "," + at(0, 22) + "))",
            "BRUSH(fc:#000000);PEN(c:#000000,w:0.5pt)");
  pdf.Shape("",
            "POLYGON ((" + at(0, 22) + "," + at(8, -14) + "," + at(0, -6) + "," + at(0, 22) + "))",
            "BRUSH(fc:#FFFFFF);PEN(c:#000000,w:0.5pt)");
  TextStyle text;
  text.bold = true;
  text.size_pt = 11.0;
  text.anchor = 2;
  const std::string top = at(0, 26);
  // `at` returns "x y" as text for WKT, so the two numbers are split at the space to place the
  // letter beyond the tip.
  pdf.Text("", std::stod(top.substr(0, top.find(' '))), std::stod(top.substr(top.find(' ') + 1)),
           "N", text);
  TextStyle note;
  note.size_pt = 6.5;
  note.anchor = 2;
  pdf.Text("", cx, cy - 26, "True north", note);
}

}  // namespace

// Fills both directions and the unit size, or returns false with `error` set. The transformations
// keep their own copies of the two reference systems, so the local ones may go out of scope.
bool MakeMapTransforms(const std::string& crs_wkt, MapTransforms& t, std::string& error) {
  GdalErrorTrap trap;
  OGRSpatialReference crs, lonlat;
  if (crs.importFromWkt(crs_wkt.c_str()) != OGRERR_NONE) {
    error = "the map has no CRS";
    return false;
  }
  // Fixes the order as x, y and longitude, latitude. Without it WGS 84 would follow its official
  // order, latitude first, and every caller that passes longitude as x would get swapped
  // coordinates.
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  lonlat.SetWellKnownGeogCS("WGS84");
  lonlat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  t.to_lonlat.reset(OGRCreateCoordinateTransformation(&crs, &lonlat));
  t.from_lonlat.reset(OGRCreateCoordinateTransformation(&lonlat, &crs));
  // Metres in one unit of a projected CRS: 1 for metres, 0.3048 for international feet.
  t.metres_per_unit = crs.GetLinearUnits();
  if (!t.to_lonlat || !t.from_lonlat) {
    error = trap.Text("no transformation between the map's CRS and latitude and longitude");
    return false;
  }
  return true;
}

// Returns a new geometry, or null when nothing is left or the intersection fails. Clipping can
// change the type, for instance from a line to several lines, so callers must not assume the type
// they passed in.
OGRGeometryUniquePtr ClipToFrame(const OGRGeometry& page_geometry, const MapLayout& layout) {
  OGRLinearRing ring;
  const Box& f = layout.frame;
  ring.addPoint(f.x0, f.y0);
  ring.addPoint(f.x1, f.y0);
  ring.addPoint(f.x1, f.y1);
  ring.addPoint(f.x0, f.y1);
  ring.addPoint(f.x0, f.y0);
  OGRPolygon frame;
  frame.addRing(&ring);
  OGREnvelope e;
  page_geometry.getEnvelope(&e);
  // A shape wholly inside the frame is copied as it stands, which spares the costly intersection
  // and keeps its vertices and type unchanged.
  if (e.MinX >= f.x0 && e.MaxX <= f.x1 && e.MinY >= f.y0 && e.MaxY <= f.y1) {
    return OGRGeometryUniquePtr(page_geometry.clone());
  }
  OGRGeometryUniquePtr clipped(page_geometry.Intersection(&frame));
  if (!clipped || clipped->IsEmpty()) return nullptr;
  return clipped;
}

// Works on a clone, leaving the feature's own geometry in map units. The move to the page comes
// before clipping because the frame is given in page points.
OGRGeometryUniquePtr OnPage(const OGRGeometry& map_geometry, const MapLayout& layout) {
  OGRGeometryUniquePtr page(map_geometry.clone());
  ToPage(*page, layout);
  return ClipToFrame(*page, layout);
}

std::string Wkt(const OGRGeometry& geometry) {
  return geometry.exportToWkt(OGRWktOptions(), nullptr);
}

std::string CircleWkt(double x, double y, double diameter) {
  std::string wkt = "POLYGON ((";
  for (int k = 0; k <= 16; ++k) {
    // The remainder brings the 17th point back to angle 0, so the ring closes exactly on its first
    // point, as a WKT polygon must. A diameter of 8 about (100, 100) starts and ends at (104,
    // 100).
    const double a = 2 * kPi * (k % 16) / 16.0;
    wkt += (k == 0 ? "" : ",") + Num(x + diameter / 2 * std::cos(a)) + " " +
           Num(y + diameter / 2 * std::sin(a));
  }
  return wkt + "))";
}

std::string RectangleWkt(const Box& b) {
  return "POLYGON ((" + Num(b.x0) + " " + Num(b.y0) + "," + Num(b.x1) + " " + Num(b.y0) + "," +
         Num(b.x1) + " " + Num(b.y1) + "," + Num(b.x0) + " " + Num(b.y1) + "," + Num(b.x0) + " " +
         Num(b.y0) + "))";
}

void DrawTitleBlock(PdfComposition& pdf, const IncidentMapInput& input, const MapLayout& layout,
                    const MapTransforms& t) {
  const Box& b = layout.block;
  // The white background goes down first, since it would cover any text drawn before it.
  pdf.Shape("", RectangleWkt(b), "BRUSH(fc:#FFFFFF);PEN(c:#000000,w:1pt)");
  TextStyle heading;
  heading.bold = true;
  heading.size_pt = 13.0;
  const double text_x = b.x0 + 8;
  pdf.Text("", text_x, b.y1 - 18, input.title.heading, heading);
  TextStyle line;
  line.size_pt = 8.5;
  double y = b.y1 - 34;
  for (const std::string& text : input.title.lines) {
    pdf.Text("", text_x, y, text, line);
    y -= 11.5;
  }
  TextStyle footer;
  footer.size_pt = 7.0;
  footer.colour = "#404040";
  pdf.Text("", text_x, b.y0 + 6, input.title.footer, footer);

  // The block is laid out from its right edge: the legend starts 270 points in, the scale bars 130
  // and the arrow's centre 40, while the text runs from the left.
  const double furniture = b.x1 - 270;
  Legend(pdf, furniture, b.y1 - 4);
  // Scale bars at the ground's scale in the middle of the map.
  const double cx = (layout.map.x0 + layout.map.x1) / 2, cy = (layout.map.y0 + layout.map.y1) / 2;
  // Measures a tenth of the map's width about its centre, short enough to give the local scale
  // there. If 1000 map units come out as 999.6 metres, ground_per_unit is 0.9996.
  const double probe = layout.map.Width() / 10;
  const double ground_per_unit = GroundDistance(cx - probe / 2, cy, cx + probe / 2, cy, t) / probe;
  // Map units per point times ground metres per unit: 27000 units across 540 points is 50, times
  // 0.9996 gives 49.98. When the measurement failed, one unit counts as one metre.
  const double metres_per_point =
      layout.map.Width() / layout.frame.Width() * (ground_per_unit > 0 ? ground_per_unit : 1.0);
  const double bar_x = b.x1 - 130;
  ScaleBar(pdf, bar_x, b.y0 + 46, ScaleBarLength(1000.0, metres_per_point, 100), 1000.0, "km",
           metres_per_point);
  ScaleBar(pdf, bar_x, b.y0 + 22, ScaleBarLength(1609.344, metres_per_point, 100), 1609.344, "mi",
           metres_per_point);
  char scale[64];
  std::snprintf(scale, sizeof scale, "Scale 1:%.0f", layout.scale);
  TextStyle small;
  small.size_pt = 7.5;
  pdf.Text("", bar_x, b.y0 + 66, scale, small);
  NorthArrow(pdf, b.x1 - 40, b.y1 - 50, layout, t);
}

void DrawLogPages(PdfComposition& pdf, const std::string& log_text, const MapLayout& layout) {
  // Log pages are upright even when the map lies on its side: the shorter side is the width.
  const double width = std::min(layout.page_width, layout.page_height);
  const double height = std::max(layout.page_width, layout.page_height);
  constexpr double kSize = 8.0, kLeading = 10.0, kMargin = 42.0;
  // Counts a monospaced character as 0.6 of the type size. Letter paper, 612 by 792 points, gives
  // 528 / 4.8 = 110 columns and 708 / 10, cut to 70 rows.
  const auto columns = static_cast<std::size_t>((width - 2 * kMargin) / (0.6 * kSize));
  const auto rows = static_cast<int>((height - 2 * kMargin) / kLeading);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log_text.size()) {
    std::size_t end = log_text.find('\n', start);
    if (end == std::string::npos) end = log_text.size();
    std::string line = log_text.substr(start, end - start);
    while (line.size() > columns) {  // long lines wrap at a space, indented
      std::size_t cut = line.rfind(' ', columns);
      // A cut before position 8 is refused because it could fall in the four-space indent added
      // below; the rest would then never get shorter and the loop would not end. A long word is
      // cut at the full width instead.
      if (cut == std::string::npos || cut < 8) cut = columns;
      lines.push_back(line.substr(0, cut));
      // Drops the space at the cut, but keeps the character when a word was split.
      line = "    " + line.substr(cut + (line[cut] == ' ' ? 1 : 0));
    }
    lines.push_back(line);
    start = end + 1;
  }
  TextStyle style;
  style.mono = true;
  style.size_pt = kSize;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k % static_cast<std::size_t>(rows) == 0) pdf.BeginPage(width, height);
    const double y = height - kMargin - kLeading * static_cast<double>(k % rows);
    pdf.Text("", kMargin, y, lines[k], style);
  }
}

}  // namespace cg
