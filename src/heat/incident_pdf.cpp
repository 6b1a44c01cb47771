/*
 * Gathers pages of rasters, shapes and labels, then has GDAL's PDF driver draw them from a
 * composition file. BeginPage must come first, because Georeference, Raster, Shape and Text work
 * on the last page. Items keep the order of the calls, which becomes their order in the XML.
 * Nothing reaches GDAL until Write puts the collected CSV rows and the XML into the object's own
 * folder under /vsimem; the destructor removes that folder.
 */
#include "heat/incident_pdf.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "util/markup_text.h"

namespace cg {
namespace {

// Three decimals are a thousandth of a point on the page: 72 is written "72.000".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Every field is quoted because WKT and style strings contain commas, and inner quotes are
// doubled: t:"A" becomes "t:""A""".
std::string CsvField(const std::string& text) {
  std::string field = "\"";
  for (const char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
  return field + "\"";
}

// The PDF's standard fonts show Latin-1: the text is recoded, and characters it lacks become
// '?'. Quotes would end the style string's text.
std::string Latin1(const std::string& utf8) {
  std::string latin1;
  char* recoded = CPLRecode(utf8.c_str(), CPL_ENC_UTF8, CPL_ENC_ISO8859_1);
  if (recoded != nullptr) latin1 = recoded;
  // CPLRecode returns memory the caller must release; CPLFree accepts null, so the failed case
  // needs no branch.
  CPLFree(recoded);
  for (char& c : latin1) {
    if (c == '"') c = '\'';
  }
  return latin1;
}

// GDAL's PDF writer reads a style's lengths in millimetres and draws that many page units
// (points) in a composition: "w:1pt" would come out a third of a point wide and 8 pt text under
// 3 pt. Lengths meant in points are therefore handed to it with the unit "mm".
std::string PageUnits(const std::string& style) {
  // Example: "PEN(w:0.5px)" becomes "PEN(w:0.5mm)". The number stays as it is and only the unit
  // changes.
  std::string out;
  for (std::size_t i = 0; i < style.size(); ++i) {
    // A digit must stand directly before the unit, so the letters "pt" inside a word are left
    // alone.
    const bool unit = i > 0 && std::isdigit(static_cast<unsigned char>(style[i - 1])) &&
                      (style.compare(i, 2, "pt") == 0 || style.compare(i, 2, "px") == 0);
    if (unit) {
      out += "mm";
      // Skips the unit's second letter; the loop's own increment skips the first.
      ++i;
    } else {
      out += style[i];
    }
  }
  return out;
}

// Writes the size with "mm" itself, for the reason given at PageUnits. Font, bold and angle are
// added only when they differ from the defaults, so "Legend" in the default style gives
// LABEL(t:"Legend",s:9.000mm,c:#000000,p:1).
std::string LabelStyle(const std::string& text, const TextStyle& s) {
  std::string style = "LABEL(t:\"" + Latin1(text) + "\",s:" + Number(s.size_pt) +
                      "mm,c:" + s.colour + ",p:" + std::to_string(s.anchor);
  if (s.mono) style += ",f:\"Courier\"";
  if (s.bold) style += ",bo:1";
  if (s.angle != 0.0) style += ",a:" + Number(s.angle);
  return style + ")";
}

// Opening with "wb" replaces earlier contents, so a second Write renews the same files.
void WriteMemFile(const std::string& path, const std::string& bytes) {
  VSILFILE* file = VSIFOpenL(path.c_str(), "wb");
  if (file == nullptr) return;
  VSIFWriteL(bytes.data(), 1, bytes.size(), file);
  VSIFCloseL(file);
}

}  // namespace

PdfComposition::PdfComposition() {
  // /vsimem is shared by the whole process, so each composition takes its own numbered folder; the
  // atomic counter keeps the numbers distinct across threads.
  static std::atomic<int> serial{0};
  folder_ = "/vsimem/cg_pdf_" + std::to_string(++serial);
}

// Also removes the rasters that callers stored under MemoryPath, so those must not be needed after
// the composition is gone.
PdfComposition::~PdfComposition() { VSIRmdirRecursive(folder_.c_str()); }

void PdfComposition::DeclareLayer(const std::string& id, const std::string& name) {
  layers_.emplace_back(id, name);
}

void PdfComposition::BeginPage(double width_pt, double height_pt) {
  Page page;
  page.width = width_pt;
  page.height = height_pt;
  pages_.push_back(std::move(page));
}

// A page holds one georeference; a second call on the same page replaces the first.
void PdfComposition::Georeference(const Box& frame, const Box& map, const std::string& crs_wkt) {
  Page& page = pages_.back();
  page.georeferenced = true;
  page.frame = frame;
  page.map = map;
  page.crs_wkt = crs_wkt;
}

// Finds the item that the next row belongs to. Only the last item is reused, since joining an
// earlier one would change the drawing order: two shapes, a text and a shape on one layer make
// three items. A raster always starts a new one. The reference is valid only until another item is
// added to the page.
PdfComposition::Item& PdfComposition::Current(Item::Kind kind, const std::string& layer) {
  std::vector<Item>& items = pages_.back().items;
  if (items.empty() || items.back().kind != kind || items.back().layer != layer ||
      kind == Item::kRaster) {
    Item item;
    item.kind = kind;
    item.layer = layer;
    if (kind != Item::kRaster) {
      // The counter runs across all pages, so no two items share a CSV file.
      item.dataset = folder_ + "/l" + std::to_string(++files_) + ".csv";
      // GDAL's CSV driver takes the geometry from a column named WKT, and OGR_STYLE carries each
      // feature's style string.
      item.rows = "WKT,OGR_STYLE\n";
    }
    items.push_back(std::move(item));
  }
  return items.back();
}

// Only the dataset's name is kept here, so the raster must still exist when Write runs.
void PdfComposition::Raster(const std::string& layer, const std::string& dataset,
                            const Box& where) {
  Item& item = Current(Item::kRaster, layer);
  item.dataset = dataset;
  item.where = where;
}

void PdfComposition::Shape(const std::string& layer, const std::string& wkt,
                           const std::string& style) {
  Current(Item::kShapes, layer).rows += CsvField(wkt) + "," + CsvField(PageUnits(style)) + "\n";
}

void PdfComposition::Text(const std::string& layer, double x, double y, const std::string& text,
                          const TextStyle& style) {
  if (text.empty()) return;
  // The label's style does not pass through PageUnits, which would also alter the text itself: a
  // label "8pt" would read "8mm".
  Current(Item::kText, layer).rows += CsvField("POINT (" + Number(x) + " " + Number(y) + ")") +
                                      "," + CsvField(LabelStyle(text, style)) + "\n";
}

std::string PdfComposition::CompositionXml(const PdfMetadata& m) const {
  std::string xml = "<PDFComposition>\n<Metadata><Title>" + XmlText(m.title) + "</Title><Author>" +
                    XmlText(m.author) + "</Author><Subject>" + XmlText(m.subject) +
                    "</Subject><Creator>" + XmlText(m.creator) + "</Creator><Producer>" +
                    XmlText(m.creator) + "</Producer></Metadata>\n";
  xml += "<LayerTree>";
  for (const auto& [id, name] : layers_) {
    xml += "<Layer id=\"" + XmlText(id) + "\" name=\"" + XmlText(name) + "\"/>";
  }
  xml += "</LayerTree>\n";
  for (const Page& page : pages_) {
    // At 72 DPI one page unit is one point, so sizes and positions go out unconverted.
    xml += "<Page><DPI>72</DPI><Width>" + Number(page.width) + "</Width><Height>" +
           Number(page.height) + "</Height>\n";
    if (page.georeferenced) {
      const Box& f = page.frame;
      const Box& g = page.map;
      xml += "<Georeferencing id=\"map\"><SRS>" + XmlText(page.crs_wkt) +
             "</SRS><BoundingBox x1=\"" + Number(f.x0) + "\" y1=\"" + Number(f.y0) + "\" x2=\"" +
             Number(f.x1) + "\" y2=\"" + Number(f.y1) + "\"/>";
      // Ties a page position to a map position. The four calls below pair each corner of the frame
      // with the same corner of the map box, which fixes scale and offset with north up.
      const auto point = [&](double x, double y, double gx, double gy) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "<ControlPoint x=\"%.3f\" y=\"%.3f\" GeoX=\"%.4f\" GeoY=\"%.4f\"/>", x, y, gx,
                      gy);
        xml += text;
      };
      point(f.x0, f.y0, g.x0, g.y0);
      point(f.x1, f.y0, g.x1, g.y0);
      point(f.x0, f.y1, g.x0, g.y1);
      point(f.x1, f.y1, g.x1, g.y1);
      xml += "</Georeferencing>\n";
    }
    xml += "<Content>\n";
    for (const Item& item : page.items) {
      std::string element;
      const std::string layer_name = item.dataset.substr(item.dataset.rfind('/') + 1);
      if (item.kind == Item::kRaster) {
        element = "<Raster dataset=\"" + XmlText(item.dataset) + "\" x1=\"" +
                  Number(item.where.x0) + "\" y1=\"" + Number(item.where.y0) + "\" x2=\"" +
                  Number(item.where.x1) + "\" y2=\"" + Number(item.where.y1) +
                  "\"><Compression method=\"JPEG\" quality=\"88\"/></Raster>";
      } else {
        // The CSV driver names its layer after the file without the extension:
        // "/vsimem/cg_pdf_1/l3.csv" holds layer "l3". The four characters cut are ".csv".
        const std::string layer = layer_name.substr(0, layer_name.size() - 4);
        element = std::string(item.kind == Item::kText ? "<VectorLabel" : "<Vector") +
                  " dataset=\"" + XmlText(item.dataset) + "\" layer=\"" + layer + "\"/>";
      }
      // An item with a layer is wrapped so that it shows only while that layer is on; its id has
      // to match one given to DeclareLayer.
      xml += item.layer.empty()
                 ? element
                 : "<IfLayerOn layerId=\"" + XmlText(item.layer) + "\">" + element + "</IfLayerOn>";
      xml += "\n";
    }
    xml += "</Content></Page>\n";
  }
  return xml + "</PDFComposition>\n";
}

bool PdfComposition::Write(const std::string& path, const PdfMetadata& metadata,
                           std::string& error) {
  EnsureGdalRegistered();
  // The CSV files must be in place before the driver runs, because the composition refers to them
  // by path. Rasters already exist and are skipped.
  for (const Page& page : pages_) {
    for (const Item& item : page.items) {
      if (item.kind != Item::kRaster) WriteMemFile(item.dataset, item.rows);
    }
  }
  const std::string composition = folder_ + "/composition.xml";
  WriteMemFile(composition, CompositionXml(metadata));
  return WriteThroughGdal(
      path, "GDAL could not write the PDF",
      [&](const std::string& temp_path) {
        // The driver is null when GDAL was built without PDF support.
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("PDF");
        if (driver == nullptr) return false;
        const GdalStringList options({"COMPOSITION_FILE=" + composition});
        // Size and band count are zero because the composition file describes the pages; a null
        // dataset means the PDF failed.
        const GdalDataset pdf(GDALDataset::ToHandle(
            driver->Create(temp_path.c_str(), 0, 0, 0, GDT_Unknown, options.get())));
        return pdf != nullptr;
      },
      error);
}

}  // namespace cg
