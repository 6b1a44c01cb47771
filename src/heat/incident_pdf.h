// A PDF written by GDAL's PDF driver from a composition: pages of raster images, shapes and
// text placed in page points, optional layers a reader can turn on and off, and a map frame
// georeferenced in a CRS (the ISO 32000 extension that GDAL, Acrobat and the map apps on
// phones read). Shapes and text go to GDAL as small CSV layers in memory, one per run of
// consecutive items of one layer, each item with its OGR style string; text is real text in
// the PDF's standard fonts, so it can be found and copied.
#pragma once

#include <string>
#include <vector>

#include "heat/incident_layout.h"

namespace cg {

struct TextStyle {
  double size_pt = 9.0;
  std::string colour = "#000000";
  // Where the point lies on the text: 1 left, 2 centre, 3 right of its baseline.
  int anchor = 1;
  bool bold = false;
  bool mono = false;   // Courier instead of Helvetica
  double angle = 0.0;  // degrees, counter-clockwise
};

struct PdfMetadata {
  std::string title;
  std::string author;
  std::string subject;
  std::string creator;
};

class PdfComposition {
 public:
  PdfComposition();
  ~PdfComposition();
  PdfComposition(const PdfComposition&) = delete;
  PdfComposition& operator=(const PdfComposition&) = delete;

  // A path in memory for a dataset the composition uses (a raster), removed with it.
  std::string MemoryPath(const std::string& name) const { return folder_ + "/" + name; }
  // A layer of the reader's layer list; items of no declared layer are always shown.
  void DeclareLayer(const std::string& id, const std::string& name);
  void BeginPage(double width_pt, double height_pt);
  // The current page's `frame` shows `map` (units of `crs_wkt`), north up.
  void Georeference(const Box& frame, const Box& map, const std::string& crs_wkt);
  // A raster dataset stretched over `where`.
  void Raster(const std::string& layer, const std::string& dataset, const Box& where);
  // A shape in page points (WKT) drawn with an OGR style string (PEN, BRUSH).
  void Shape(const std::string& layer, const std::string& wkt, const std::string& style);
  // Text (UTF-8; characters beyond Latin-1 become '?') with its baseline point at (x, y).
  void Text(const std::string& layer, double x, double y, const std::string& text,
            const TextStyle& style = {});

  // Writes the PDF at `path` (under a temporary name renamed into place). False with `error`.
  bool Write(const std::string& path, const PdfMetadata& metadata, std::string& error);

 private:
  struct Item {
    enum Kind { kRaster, kShapes, kText } kind = kShapes;
    std::string layer;
    std::string dataset;  // the raster, or the CSV file of the shapes or text
    Box where;
    std::string rows;  // CSV rows
  };
  struct Page {
    double width = 0.0, height = 0.0;
    bool georeferenced = false;
    Box frame, map;
    std::string crs_wkt;
    std::vector<Item> items;
  };
  Item& Current(Item::Kind kind, const std::string& layer);
  std::string CompositionXml(const PdfMetadata& metadata) const;

  std::string folder_;
  int files_ = 0;
  std::vector<std::pair<std::string, std::string>> layers_;
  std::vector<Page> pages_;
};

}  // namespace cg
