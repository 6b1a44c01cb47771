/*
 * Draws the whole PDF in one pass. WriteIncidentMap takes the extent from the heat, or from the
 * imagery when there is no heat, plans the page and then calls the drawing helpers in painting
 * order, so that later shapes lie over earlier ones. Coordinates pass through three systems:
 * longitude and latitude, the map's CRS, and points on the page. MapTransforms links the first two
 * and MapLayout the last two. The helpers share no state but the one PdfComposition they all add
 * to, and its current page.
 */
#include "heat/incident_map.h"

#include <gdal_priv.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "heat/incident_map_parts.h"
#include "heat/incident_styles.h"
#include "mosaic/map_overlays.h"

namespace cg {
namespace {

// Sets the size of the warped image from the frame's size in points: a frame 540 points wide gets
// 540 / 72 * 200 = 1500 cells.
constexpr double kImageryDpi = 200.0;
// These ids tie each drawing call to the layer declared under the same id in WriteIncidentMap, so
// both must use the constant.
constexpr char kImageryLayer[] = "imagery";
constexpr char kRoadsLayer[] = "roads";
constexpr char kGridLayer[] = "grid";

std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// ---- placing the map

bool HeatBox(const IncidentLayers& layers, Box& box) {
  // The envelope stays uninitialised until the first merge, so a night without features returns
  // false and the caller turns to the imagery.
  OGREnvelope all;
  for (const IncidentFeature& f : layers.features) {
    OGREnvelope e;
    f.geometry->getEnvelope(&e);
    all.Merge(e);
  }
  if (!all.IsInit()) return false;
  box = {all.MinX, all.MinY, all.MaxX, all.MaxY};
  return true;
}

// Without heat the map shows what the imagery covers.
bool ImageryBox(const std::vector<std::string>& paths, Box& box) {
  OGREnvelope all;
  for (const std::string& path : paths) {
    const GdalDataset handle(GDALOpen(path.c_str(), GA_ReadOnly));
    double t[6];
    // A raster that cannot be opened or placed is passed over; the box then comes from the others,
    // and the function fails only when none is left.
    if (!handle || GDALGetGeoTransform(handle.get(), t) != CE_None) continue;
    const double w = GDALGetRasterXSize(handle.get()), h = GDALGetRasterYSize(handle.get());
    OGREnvelope e;
    // Only the origin and cell size are used, so the raster must be north-up. Its t[5] is
    // negative: a top of 1000, 50 rows and t[5] = -2 give MinY = 900.
    e.MinX = t[0];
    e.MaxX = t[0] + w * t[1];
    e.MaxY = t[3];
    e.MinY = t[3] + h * t[5];
    all.Merge(e);
  }
  if (!all.IsInit()) return false;
  box = {all.MinX, all.MinY, all.MaxX, all.MaxY};
  return true;
}

// ---- imagery: the orthos warped onto the frame's grid, greys from their palettes

struct ImageryGrid {
  int width = 0;
  int height = 0;
  double transform[6] = {};
  // Borrowed, not copied: the string must outlive the grid. DrawImagery points it at its input's
  // CRS.
  const std::string* crs_wkt = nullptr;
};

// The ortho's palette indices where its mask lets cells through, nearest cell for each cell of
// the map, composited over what earlier orthos left in `rgb` (three bands one after the other).
bool AddImagery(const std::string& source_path, const ImageryGrid& grid,
                std::vector<std::uint8_t>& rgb, std::string& error) {
  const GdalDataset source(GDALOpen(source_path.c_str(), GA_ReadOnly));
  if (!source) return true;  // a run without its COG leaves its ground white
  GDALRasterBandH band = GDALGetRasterBand(source.get(), 1);
  GDALColorTableH palette = band != nullptr ? GDALGetRasterColorTable(band) : nullptr;
  GdalErrorTrap trap;
  GDALDriverH mem = GDALGetDriverByName("MEM");
  // Band 1 receives the palette indices and band 2 the alpha that tells which cells the warp
  // filled.
  const GdalDataset target(
      mem == nullptr ? nullptr
                     : GDALCreate(mem, "", grid.width, grid.height, 2, GDT_Byte, nullptr));
  if (!target) {
    error = trap.Text("cannot make the map's image");
    return false;
  }
  double transform[6];
  std::copy(std::begin(grid.transform), std::end(grid.transform), transform);
  GDALSetGeoTransform(target.get(), transform);
  GDALSetProjection(target.get(), grid.crs_wkt->c_str());
  // Nearest neighbour is required because the cells are palette indices: averaging 10 and 20 would
  // give 15, which may be an unrelated colour. With -dstalpha the target's last band is written as
  // alpha.
  const GdalStringList argv({"-r", "near", "-dstalpha", "-wm", "256"});
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.get(), nullptr);
  int usage_error = FALSE;
  GDALDatasetH sources[] = {source.get()};
  // Given an existing target, GDALWarp returns that same handle, so `result` is only tested for
  // null and must not be closed separately.
  GDALDatasetH result = options == nullptr
                            ? nullptr
                            : GDALWarp(nullptr, target.get(), 1, sources, options, &usage_error);
  if (options != nullptr) GDALWarpAppOptionsFree(options);
  const std::size_t cells = static_cast<std::size_t>(grid.width) * grid.height;
  std::vector<std::uint8_t> index(cells), alpha(cells);
  const bool read =
      result != nullptr &&
      GDALDatasetRasterIO(target.get(), GF_Read, 0, 0, grid.width, grid.height, index.data(),
                          grid.width, grid.height, GDT_Byte, 1, nullptr, 0, 0, 0) == CE_None &&
      GDALRasterIO(GDALGetRasterBand(target.get(), 2), GF_Read, 0, 0, grid.width, grid.height,
                   alpha.data(), grid.width, grid.height, GDT_Byte, 0, 0) == CE_None;
  if (!read || trap.Failed()) {
    error = trap.Text("the imagery could not be warped onto the map");
    return false;
  }
  // The three bands follow one another in `rgb`: with 100 cells, cell 5 has its red at 5, green at
  // 105 and blue at 205. Cells with alpha 0 keep what was there; any other alpha replaces it
  // completely, so the later ortho wins where two overlap.
  for (std::size_t i = 0; i < cells; ++i) {
    if (alpha[i] == 0) continue;
    // The palette belongs to `source`, which stays open until the function returns. Without a
    // palette, or for an index beyond its end, the index itself serves as the grey.
    const GDALColorEntry* c = palette ? GDALGetColorEntry(palette, index[i]) : nullptr;
    rgb[i] = static_cast<std::uint8_t>(c ? c->c1 : index[i]);
    rgb[cells + i] = static_cast<std::uint8_t>(c ? c->c2 : index[i]);
    rgb[2 * cells + i] = static_cast<std::uint8_t>(c ? c->c3 : index[i]);
  }
  return true;
}

bool DrawImagery(PdfComposition& pdf, const IncidentMapInput& input, const MapLayout& layout,
                 std::string& error) {
  ImageryGrid grid;
  grid.width = static_cast<int>(std::lround(layout.frame.Width() / 72.0 * kImageryDpi));
  grid.height = static_cast<int>(std::lround(layout.frame.Height() / 72.0 * kImageryDpi));
  // GDAL's order: left edge, cell width, 0, top edge, 0, cell height. The height is negative
  // because rows run downwards from the map's top, y1.
  const double t[6] = {layout.map.x0, layout.map.Width() / grid.width,   0.0, layout.map.y1,
                       0.0,           -layout.map.Height() / grid.height};
  std::copy(std::begin(t), std::end(t), std::begin(grid.transform));
  grid.crs_wkt = &input.crs_wkt;
  // Starts out white, so ground that no ortho covers looks like blank paper.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(grid.width) * grid.height * 3, 255);
  for (const std::string& source : input.imagery) {
    if (!AddImagery(source, grid, rgb, error)) return false;
  }
  const std::string path = pdf.MemoryPath("imagery.tif");
  GdalErrorTrap trap;
  GDALDriverH tiff = GDALGetDriverByName("GTiff");
  const GdalDataset image(tiff == nullptr ? nullptr
                                          : GDALCreate(tiff, path.c_str(), grid.width, grid.height,
                                                       3, GDT_Byte, nullptr));
  if (!image ||
      GDALDatasetRasterIO(image.get(), GF_Write, 0, 0, grid.width, grid.height, rgb.data(),
                          grid.width, grid.height, GDT_Byte, 3, nullptr, 0, 0, 0) != CE_None) {
    error = trap.Text("cannot make the map's image");
    return false;
  }
  pdf.Raster(kImageryLayer, path, layout.frame);
  return true;
}

// ---- roads and rivers

void DrawMapLayers(PdfComposition& pdf, const IncidentMapInput& input, const MapLayout& layout,
                   const MapTransforms& t, const ClipRect& box) {
  // Matched to input.map_layers by position, so the order here must follow the order of that list.
  // The legend in incident_map_parts.cpp repeats these pens and has to change with them.
  const char* const kStyles[] = {"PEN(c:#00A000,w:1pt)", "PEN(c:#1E3CFF,w:1.4pt)",
                                 "PEN(c:#00A0E0,w:1pt)"};
  for (std::size_t k = 0; k < input.map_layers.size() && k < std::size(kStyles); ++k) {
    if (input.map_layers[k].empty()) continue;
    for (const ShapeLine& line : ReadShapeLines(input.map_layers[k], box)) {
      OGRLineString shape;
      for (const auto& [lon, lat] : line) {
        double x = lon, y = lat;
        // A vertex that cannot be transformed is dropped and its neighbours are joined directly.
        // The check below then discards lines left with fewer than two points.
        if (t.from_lonlat->Transform(1, &x, &y)) shape.addPoint(x, y);
      }
      if (shape.getNumPoints() < 2) continue;
      if (const OGRGeometryUniquePtr page = OnPage(shape, layout)) {
        pdf.Shape(kRoadsLayer, Wkt(*page), kStyles[k]);
      }
    }
  }
}

// ---- the latitude/longitude grid

std::string AngleLabel(double degrees, double step_minutes, bool latitude) {
  const char hemisphere = latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
  // Rounds to a quarter minute before splitting, because the grid's degrees carry floating-point
  // error: 145.16666666 is 8709.9999996 minutes, which would be cut to 9' instead of 10'. Rounding
  // the total first also means the minutes can never show as 60.
  const double minutes_total = std::round(std::fabs(degrees) * 60.0 / 0.25) * 0.25;
  const int whole = static_cast<int>(minutes_total / 60.0);
  const double minutes = minutes_total - whole * 60.0;
  char text[48];
  // Steps below one minute need decimals: 37.808333 south is 2268.5 minutes and reads 37°48.50'S.
  // Wider steps print whole minutes padded to two digits.
  if (step_minutes < 1.0) {
    std::snprintf(text, sizeof text, "%d\u00B0%05.2f'%c", whole, minutes, hemisphere);
  } else {
    std::snprintf(text, sizeof text, "%d\u00B0%02d'%c", whole, static_cast<int>(minutes),
                  hemisphere);
  }
  return text;
}

// Finds the longitudes and latitudes the map covers from a lattice of 9 by 9 points. The corners
// alone would not do, as the map's straight edges are curves in longitude and latitude and can
// reach furthest between corners.
ClipRect LonLatBox(const MapLayout& layout, const MapTransforms& t) {
  double west = 180, east = -180, south = 90, north = -90;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      double x = layout.map.x0 + layout.map.Width() * i / 8.0;
      double y = layout.map.y0 + layout.map.Height() * j / 8.0;
      if (!t.to_lonlat->Transform(1, &x, &y)) continue;
      west = std::min(west, x), east = std::max(east, x);
      south = std::min(south, y), north = std::max(north, y);
    }
  }
  ClipRect box;
  box.Set(west, north, east, south);
  return box;
}

// One grid line (a meridian when `meridian`), labelled where it leaves the frame.
void DrawGridLine(PdfComposition& pdf, const MapLayout& layout, const MapTransforms& t,
                  const ClipRect& box, double degrees, double step, bool meridian) {
  OGRLineString line;
  // A meridian or parallel may bend in the map's CRS, so it is drawn as 64 short pieces. The
  // points run south to north or west to east, and the labels below rely on that to tell the first
  // end from the last.
  for (int k = 0; k <= 64; ++k) {
    const double f = k / 64.0;
    double x = meridian ? degrees : box.Left() + (box.Right() - box.Left()) * f;
    double y = meridian ? box.Bottom() + (box.Top() - box.Bottom()) * f : degrees;
    if (t.from_lonlat->Transform(1, &x, &y)) line.addPoint(x, y);
  }
  const OGRGeometryUniquePtr page = OnPage(line, layout);
  if (!page) return;
  pdf.Shape(kGridLayer, Wkt(*page), "PEN(c:#1A1A6680,w:0.6pt,p:\"4px 3px\")");
  OGREnvelope e;
  page->getEnvelope(&e);
  const std::string label = AngleLabel(degrees, step, !meridian);
  const Box& f = layout.frame;
  TextStyle style;
  style.size_pt = 7.0;
  // A clipped line is one piece unless it left and re-entered the frame; its ends are where
  // it meets the frame's edges.
  const OGRLineString* l =
      wkbFlatten(page->getGeometryType()) == wkbLineString ? page->toLineString() : nullptr;
  // When clipping left several pieces there is no single first and last point, so the corners of
  // the envelope stand in for them.
  const double first_x = l ? l->getX(0) : e.MinX, first_y = l ? l->getY(0) : e.MinY;
  const double last_x = l ? l->getX(l->getNumPoints() - 1) : e.MaxX;
  const double last_y = l ? l->getY(l->getNumPoints() - 1) : e.MaxY;
  if (meridian) {
    style.anchor = 2;
    // A label is written only where the line comes within half a point of that edge. A slanting
    // meridian that leaves through the side of the frame therefore gets no label at the top or
    // bottom it missed.
    if (e.MinY <= f.y0 + 0.5) pdf.Text(kGridLayer, first_x, f.y0 - 9.0, label, style);
    if (e.MaxY >= f.y1 - 0.5) pdf.Text(kGridLayer, last_x, f.y1 + 3.0, label, style);
  } else {
    style.anchor = 3;
    if (e.MinX <= f.x0 + 0.5) pdf.Text(kGridLayer, f.x0 - 2.0, first_y - 2.5, label, style);
    style.anchor = 1;
    if (e.MaxX >= f.x1 - 0.5) pdf.Text(kGridLayer, f.x1 + 2.0, last_y - 2.5, label, style);
  }
}

void DrawGrid(PdfComposition& pdf, const MapLayout& layout, const MapTransforms& t,
              const ClipRect& box) {
  // The shorter side, in degrees, decides the step, and both directions use the same one.
  const double span = std::min(box.Right() - box.Left(), box.Top() - box.Bottom());
  const double step = GraticuleStepMinutes(span);
  const double step_deg = step / 60.0;
  // Starts at the first multiple of the step inside the box, so the lines fall on round values: a
  // left edge of 144.98 with a 5 minute step gives ceil(1739.76) = 1740 steps, or 145.0. The error
  // that builds up from repeated adding is absorbed by AngleLabel's rounding.
  for (double lon = std::ceil(box.Left() / step_deg) * step_deg; lon <= box.Right();
       lon += step_deg) {
    DrawGridLine(pdf, layout, t, box, lon, step, true);
  }
  for (double lat = std::ceil(box.Bottom() / step_deg) * step_deg; lat <= box.Top();
       lat += step_deg) {
    DrawGridLine(pdf, layout, t, box, lat, step, false);
  }
}

// ---- heat

std::string HeatStyleString(HeatClass heat_class) {
  // Yields an OGR style string with the line width converted from millimetres to points. The
  // legend builds its own from the same HeatStyle, so a change of form here belongs there too.
  const HeatStyle s = StyleOf(heat_class);
  std::string style;
  style += "BRUSH(fc:" + HexColour(s.fill, true) + ");";  // alpha 0: no fill
  return style + "PEN(c:" + HexColour(s.line, false) + ",w:" + Num(s.line_mm * kPointsPerMm) +
         "pt)";
}

void DrawHeat(PdfComposition& pdf, const IncidentLayers& layers, const MapLayout& layout) {
  // Painting order, from the bottom up: intense heat lies over scattered, the perimeter over both,
  // and the isolated sources with their numbers on top.
  for (const HeatClass heat_class :
       {HeatClass::kScattered, HeatClass::kIntense, HeatClass::kPerimeter, HeatClass::kIsolated}) {
    const std::string layer = HeatLayerName(heat_class);
    for (const IncidentFeature& f : layers.features) {
      if (f.heat_class != heat_class) continue;
      if (heat_class != HeatClass::kIsolated) {
        if (const OGRGeometryUniquePtr page = OnPage(*f.geometry, layout)) {
          pdf.Shape(layer, Wkt(*page), HeatStyleString(heat_class));
        }
        continue;
      }
      // An isolated source must hold a point geometry, as toPoint converts without offering
      // another path.
      const OGRPoint& p = *f.geometry->toPoint();
      const double x = layout.PageX(p.getX()), y = layout.PageY(p.getY());
      const Box& frame = layout.frame;
      // Tests the centre rather than clipping the circle, so a source near the edge keeps its full
      // symbol, and one outside loses its number as well.
      if (x < frame.x0 || x > frame.x1 || y < frame.y0 || y > frame.y1) continue;
      pdf.Shape(layer, CircleWkt(x, y, StyleOf(heat_class).point_mm * kPointsPerMm),
                HeatStyleString(heat_class));
      TextStyle number;
      number.size_pt = 7.0;
      number.bold = true;
      number.colour = "#B00000";
      pdf.Text(layer, x + 4.5, y + 2.0, std::to_string(f.number), number);
    }
  }
}

}  // namespace

// Returns false with `error` set when the CRS is unusable, there is nothing to map, the imagery
// fails or the PDF cannot be written. input.layers must not be null.
bool WriteIncidentMap(const std::string& path, const IncidentMapInput& input,
                      IncidentMapResult& result, std::string& error) {
  // The GDAL drivers must be registered before ImageryBox opens a raster or DrawImagery looks up a
  // driver by name.
  EnsureGdalRegistered();
  MapTransforms transforms;
  if (!MakeMapTransforms(input.crs_wkt, transforms, error)) return false;
  Box extent;
  if (!HeatBox(*input.layers, extent) && !ImageryBox(input.imagery, extent)) {
    error = "neither heat nor imagery to map";
    return false;
  }
  // The centre starts in map units and is transformed in place; its longitude then helps to choose
  // the paper.
  double lon = (extent.x0 + extent.x1) / 2.0, lat = (extent.y0 + extent.y1) / 2.0;
  transforms.to_lonlat->Transform(1, &lon, &lat);
  const MapLayout layout =
      PlanMapLayout(PaperFor(input.paper, lon), extent, transforms.metres_per_unit);
  // Stored before any drawing, so the caller has the layout even when a later step fails.
  result.layout = layout;

  PdfComposition pdf;
  pdf.DeclareLayer(kImageryLayer, "Imagery");
  pdf.DeclareLayer(kRoadsLayer, "Roads and rivers");
  pdf.DeclareLayer(kGridLayer, "Latitude/longitude grid");
  for (const HeatClass heat_class : kHeatClasses) {
    pdf.DeclareLayer(HeatLayerName(heat_class), FeatureCategory(heat_class));
  }
  pdf.BeginPage(layout.page_width, layout.page_height);
  pdf.Georeference(layout.frame, layout.map, input.crs_wkt);
  // The imagery goes first because it fills the whole frame, white where there is no ortho, and
  // would hide anything drawn before it.
  if (!DrawImagery(pdf, input, layout, error)) return false;
  const ClipRect box = LonLatBox(layout, transforms);
  DrawMapLayers(pdf, input, layout, transforms, box);
  DrawGrid(pdf, layout, transforms, box);
  DrawHeat(pdf, *input.layers, layout);
  // The border follows the map's contents to cover their clipped ends; its fill has alpha 0 so
  // that the map shows through.
  pdf.Shape("", RectangleWkt(layout.frame), "BRUSH(fc:#00000000);PEN(c:#000000,w:1pt)");
  DrawTitleBlock(pdf, input, layout, transforms);
  // Must come after everything on the map page, since it begins new pages and drawing goes to the
  // page begun last.
  DrawLogPages(pdf, input.log_text, layout);
  return pdf.Write(path, input.metadata, error);
}

}  // namespace cg
