/*
 * Finds the shapefiles of the map layers, reads them and marks their vertices on a raster image.
 * DrawMapOverlays looks up a path per layer with FindMapLayers and hands each one found to
 * DrawShapeLayer, which projects vertices to cells. ReadShapeLines uses the same opening and box
 * test but returns the lines in degrees instead of drawing. Both use ClipRect to drop shapes whose
 * box lies wholly to one side before touching their vertices.
 */
#include "mosaic/map_overlays.h"

#include <shapefil.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// shapelib reports problems of a damaged layer here; such a layer is skipped without a word.
void DiscardShapelibError(const char*) {}

struct ShpCloser {
  void operator()(SHPInfo* handle) const { SHPClose(handle); }
};
using ShpHandle = std::unique_ptr<SHPInfo, ShpCloser>;

struct ShapeDestroyer {
  void operator()(SHPObject* shape) const { SHPDestroyObject(shape); }
};
using ShapePtr = std::unique_ptr<SHPObject, ShapeDestroyer>;

ShpHandle OpenLayer(const std::string& path) {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  // The defaults fill in the file functions the library needs, so they are set first and just the
  // error report is replaced.
  hooks.Error = DiscardShapelibError;
  return ShpHandle(SHPOpenLL(path.c_str(), "rb", &hooks));
}

// Colours the cell and, when thick, its four edge neighbours; cells outside are ignored.
void MarkCell(Image& image, int x, int y, Rgb colour, bool thick) {
  auto set = [&](int cx, int cy) {
    if (cx < 0 || cy < 0 || cx >= image.Width() || cy >= image.Height()) return;
    // A row holds three bytes per cell, in the order red, green, blue.
    std::uint8_t* p = image.MutableRow(cy).data() + 3 * static_cast<std::size_t>(cx);
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
  };
  set(x, y);
  if (!thick) return;
  set(x - 1, y);
  set(x + 1, y);
  set(x, y - 1);
  set(x, y + 1);
}

}  // namespace

void ClipRect::Set(double left, double top, double right, double bottom) {
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
}

int ClipRect::Outcode(double x, double y) const {
  int code = 0;
  if (x < left_) code |= kLeft;
  if (x > right_) code |= kRight;
  if (y < bottom_) code |= kBottom;
  if (y > top_) code |= kTop;
  return code;
}

// In the unit square, a segment from (-1, 0.5) to (0.5, 2) starts with the codes left and top,
// which share no bit. Moving the first end to x = 0 gives y = 1.5, so both ends are now above the
// top and the answer is false.
bool ClipRect::IsSegmentVisible(double x1, double y1, double x2, double y2) const {
  int code1 = Outcode(x1, y1);
  int code2 = Outcode(x2, y2);
  // Each round moves one end point onto an edge its outcode names, so after at most four
  // moves per end both codes are 0 or share a bit.
  for (int round = 0; round < 8; ++round) {
    if ((code1 & code2) != 0) return false;
    if (code1 == 0 && code2 == 0) return true;
    const bool first = code1 != 0;
    const int code = first ? code1 : code2;
    double x = 0;
    double y = 0;
    // A code bit for x implies the segment spans that x, so x2 != x1 there (likewise for y).
    if ((code & kLeft) != 0) {
      x = left_;
      y = y1 + (y2 - y1) * (left_ - x1) / (x2 - x1);
    } else if ((code & kRight) != 0) {
      x = right_;
      y = y1 + (y2 - y1) * (right_ - x1) / (x2 - x1);
    } else if ((code & kBottom) != 0) {
      y = bottom_;
      x = x1 + (x2 - x1) * (bottom_ - y1) / (y2 - y1);
    } else {
      y = top_;
      x = x1 + (x2 - x1) * (top_ - y1) / (y2 - y1);
    }
    if (first) {
      x1 = x;
      y1 = y;
      code1 = Outcode(x1, y1);
    } else {
      x2 = x;
      y2 = y;
      code2 = Outcode(x2, y2);
    }
  }
  // The last round may have moved an end after its test, so the codes are tested once more.
  return (code1 & code2) == 0 && code1 == 0 && code2 == 0;
}

bool ClipRect::OverlapsBox(double min_x, double min_y, double max_x, double max_y) const {
  // Two opposite corners are enough: they share a bit just when the whole box lies beyond one
  // edge. A box larger than the rectangle has corners on opposite sides, such as left with bottom
  // and right with top, and so overlaps.
  return (Outcode(min_x, min_y) & Outcode(max_x, max_y)) == 0;
}

ClipRect GeographicBox(const BilHeader& raster, const Georeference& georef) {
  // The limits start inside out, so the first corner replaces all four.
  double west = 1e300, east = -1e300, south = 1e300, north = -1e300;
  for (const double northing : {raster.y_min, raster.y_max}) {
    for (const double easting : {raster.x_min, raster.x_max}) {
      double lat = 0;
      double lon = 0;
      georef.TmToGeo(northing, easting, lat, lon, kDatumGrs80);
      west = std::min(west, lon);
      east = std::max(east, lon);
      south = std::min(south, lat);
      north = std::max(north, lat);
    }
  }
  ClipRect box;
  // Set takes top before bottom, and with y growing upward the top is north.
  box.Set(west, north, east, south);
  return box;
}

void DrawShapeLayer(const BilHeader& raster, Image& image, Rgb colour,
                    const std::string& layer_path, bool thick, const Georeference& georef) {
  const ShpHandle layer = OpenLayer(layer_path);
  if (layer == nullptr) return;
  int count = 0;
  SHPGetInfo(layer.get(), &count, nullptr, nullptr, nullptr);
  const ClipRect box = GeographicBox(raster, georef);
  // Cells a vertex may lie in and still colour the image through a neighbour.
  const double x_limit = image.Width() + 1.0;
  const double y_limit = image.Height() + 1.0;

  for (int i = 0; i < count; ++i) {
    const ShapePtr shape(SHPReadObject(layer.get(), i));
    if (shape == nullptr) continue;
    // Tested in degrees, before the cost of projecting each vertex.
    if (!box.OverlapsBox(shape->dfXMin, shape->dfYMin, shape->dfXMax, shape->dfYMax)) continue;
    for (int v = 0; v < shape->nVertices; ++v) {
      const double lon = shape->padfX[v];
      const double lat = shape->padfY[v];
      if (!(std::abs(lat) <= 90.0 && std::abs(lon) <= 360.0)) continue;  // NaN fails too
      double northing = 0;
      double easting = 0;
      georef.GeoToTm(lat, lon, northing, easting, kDatumGrs80);
      double px = 0;
      double py = 0;
      world_2_pix(easting, northing, px, py, raster);
      // Checked as doubles, since converting NaN or a value too large for int is undefined. In an
      // image 100 cells wide, px = 100.5 passes: its cell 100 is outside, but a thick mark still
      // colours cell 99.
      if (!(px >= -2.0 && px < x_limit && py >= -2.0 && py < y_limit)) continue;
      MarkCell(image, static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)), colour,
               thick);
    }
  }
}

std::vector<ShapeLine> ReadShapeLines(const std::string& layer_path, const ClipRect& box) {
  std::vector<ShapeLine> lines;
  const ShpHandle layer = OpenLayer(layer_path);
  if (layer == nullptr) return lines;
  int count = 0;
  SHPGetInfo(layer.get(), &count, nullptr, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    const ShapePtr shape(SHPReadObject(layer.get(), i));
    if (shape == nullptr) continue;
    if (!box.OverlapsBox(shape->dfXMin, shape->dfYMin, shape->dfXMax, shape->dfYMax)) continue;
    // A shape without a part table counts as one part holding all its vertices.
    for (int part = 0; part < std::max(shape->nParts, 1); ++part) {
      const int first = shape->nParts > 0 ? shape->panPartStart[part] : 0;
      // A part ends where the next one starts: with 10 vertices and starts 0 and 6, the parts are
      // 0 to 5 and 6 to 9.
      const int end = part + 1 < shape->nParts ? shape->panPartStart[part + 1] : shape->nVertices;
      ShapeLine line;
      // The bounds are clamped so that a damaged part table cannot index outside the vertex
      // arrays.
      for (int v = std::max(first, 0); v < std::min(end, shape->nVertices); ++v) {
        line.emplace_back(shape->padfX[v], shape->padfY[v]);
      }
      // A single vertex makes no line, so point shapes add nothing.
      if (line.size() >= 2) lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::vector<std::string> FindMapLayers(const std::vector<std::string>& folders) {
  std::vector<std::string> paths;
  for (const MapLayer& layer : kMapLayers) {
    std::string found;
    for (const std::string& folder : folders) {
      if (folder.empty()) continue;
      found = FindIgnoringCase(WithTrailingSeparator(folder) + std::string(layer.name) + ".shp");
      if (!found.empty()) break;
    }
    // Pushed even when empty, because DrawMapOverlays uses the same index for the path and for the
    // colour in kMapLayers.
    paths.push_back(found);
  }
  return paths;
}

void DrawMapOverlays(const BilHeader& raster, Image& image, const std::vector<std::string>& folders,
                     const Georeference& georef) {
  const std::vector<std::string> paths = FindMapLayers(folders);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) continue;
    DrawShapeLayer(raster, image, kMapLayers[i].colour, paths[i], true, georef);
  }
}

}  // namespace cg
