// Roads and rivers drawn onto the mosaic so the imagery can be related to the ground: three
// line layers (ESRI shapefiles in geographic coordinates, read with shapelib), every vertex of
// every shape that may reach the mosaic marked with a small cross in the layer's colour.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bil/bil.h"
#include "geo/projection.h"
#include "imageio/image.h"

namespace cg {

// A rectangle of doubles (x grows to the right, y grows upward, as longitude and latitude).
class ClipRect {
 public:
  // Outcode bits of a point.
  static constexpr int kLeft = 1;    // x < left
  static constexpr int kRight = 2;   // x > right
  static constexpr int kBottom = 4;  // y < bottom
  static constexpr int kTop = 8;     // y > top

  void Set(double left, double top, double right, double bottom);
  double Left() const { return left_; }
  double Top() const { return top_; }
  double Right() const { return right_; }
  double Bottom() const { return bottom_; }

  // 0 for a point inside the rectangle or on its edges.
  int Outcode(double x, double y) const;
  // True when the segment from (x1, y1) to (x2, y2), end points included, has a point in the
  // closed rectangle (Cohen-Sutherland clipping).
  bool IsSegmentVisible(double x1, double y1, double x2, double y2) const;
  // True when the closed box from (min_x, min_y) to (max_x, max_y) shares a point with the
  // closed rectangle: the corners' outcodes share no bit.
  bool OverlapsBox(double min_x, double min_y, double max_x, double max_y) const;

 private:
  double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

// A layer of the map and the colour of its crosses.
struct MapLayer {
  std::string_view name;  // file name without extension
  Rgb colour;
};

// The layers in drawing order: later layers are drawn over earlier ones.
inline constexpr MapLayer kMapLayers[] = {
    {"highways", {0, 255, 0}},    // green
    {"interst", {0, 0, 255}},     // blue
    {"hydrolin", {0, 255, 255}},  // cyan
};

// Name of the map folder in the input directory and beside the program.
inline constexpr std::string_view kGeoDataFolder = "GeoData";

// The geographic box (degrees, GRS 80) that holds the raster's whole world rectangle in the
// mosaic's grid: the extremes of its four corners.
ClipRect GeographicBox(const BilHeader& raster, const Georeference& georef);

// Draws one layer: `layer_path` is the shapefile without extension (shapelib adds ".shp" and
// ".shx"). A layer that cannot be opened, and shapes whose box misses the mosaic, are skipped
// silently. Each vertex (longitude x, latitude y) goes through GeoToTm (GRS 80, the mosaic's
// meridian) and world_2_pix to the raster cell holding it, which gets the colour; with `thick`
// also its four edge neighbours. Cells outside the image are ignored.
void DrawShapeLayer(const BilHeader& raster, Image& image, Rgb colour,
                    const std::string& layer_path, bool thick, const Georeference& georef);

// A line of a layer: longitude, latitude (degrees) of its vertices.
using ShapeLine = std::vector<std::pair<double, double>>;
// The lines (every part of every shape) of a layer whose shape's box overlaps the box west,
// south, east, north (degrees); none when the layer cannot be opened.
std::vector<ShapeLine> ReadShapeLines(const std::string& layer_path, const ClipRect& box);

// The shapefile path (without extension) of each layer: from the first of `folders` that holds
// "<name>.shp" (letter case ignored, as on a Windows disc); empty for a layer none holds.
std::vector<std::string> FindMapLayers(const std::vector<std::string>& folders);

// Draws the three layers, each taken from the first of `folders` that holds it, thick.
void DrawMapOverlays(const BilHeader& raster, Image& image, const std::vector<std::string>& folders,
                     const Georeference& georef);

}  // namespace cg
