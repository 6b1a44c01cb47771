/*
 * Writes the incident's classified heat features to three GIS formats: a GeoPackage, a zip of
 * shapefiles and a KMZ. One column table, kFields, drives them all: AddFields makes the columns
 * from it, and ValueOf computes each cell for SetAttributes and for the KML's ExtendedData.
 * GeoPackage and shapefiles share AddHeatLayer, called once per heat class with a flag for the
 * shapefile differences, while the KMZ is assembled as text after its geometries are transformed
 * to WGS 84. Without a readable CRS the first two still get layers, only without a CRS, but the
 * KMZ fails because KML needs longitudes and latitudes.
 */
#include "heat/incident_gis.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <variant>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/kmz_writer.h"
#include "heat/incident_styles.h"
#include "platform/time_zone.h"
#include "util/markup_text.h"

namespace cg {
namespace {

constexpr char kInfraredImage[] = "Infrared Image";

// Identifies a column apart from its written name. A new enumerator needs a row in kFields, or it
// is never written, and a case in ValueOf, or it stays empty.
enum class Field {
  kCategory,
  kIncidentName,
  kIncidentNumber,
  kMapMethod,
  kObserved,
  kAcres,
  kHectares,
  kLengthFeet,
  kLengthMetres,
  kInterpreter,
  kComments,
  kSourceNumber,
  kMaxCountsA,
  kMaxCountsB,
};

// One column of the attribute table. A width of 0 leaves the width to AddFields (reals) or to the
// driver (integers).
struct AttributeColumn {
  Field field;
  const char* name;  // at most 10 characters: the shapefiles keep them whole
  OGRFieldType type;
  int width;
};

// The observation time is a DateTime in the GeoPackage; shapefiles have only dates, so there
// it is the ISO 8601 text.
constexpr AttributeColumn kFields[] = {
    {Field::kCategory, "FeatureCat", OFTString, 30},
    {Field::kIncidentName, "IncidentNm", OFTString, 80},
    {Field::kIncidentNumber, "IncidentNo", OFTString, 40},
    {Field::kMapMethod, "MapMethod", OFTString, 20},
    {Field::kObserved, "ObsTimeUTC", OFTDateTime, 20},
    {Field::kAcres, "GISAcres", OFTReal, 0},
    {Field::kHectares, "Hectares", OFTReal, 0},
    {Field::kLengthFeet, "LengthFt", OFTReal, 0},
    {Field::kLengthMetres, "LengthM", OFTReal, 0},
    {Field::kInterpreter, "Interpretr", OFTString, 60},
    {Field::kComments, "Comments", OFTString, 254},
    {Field::kSourceNumber, "SourceNo", OFTInteger, 0},
    {Field::kMaxCountsA, "MaxCntA", OFTInteger, 0},
    {Field::kMaxCountsB, "MaxCntB", OFTInteger, 0},
};

// GDAL allocates the transformation, so GDAL has to free it; a plain delete could use another heap
// on some platforms.
struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* ct) const {
    OGRCoordinateTransformation::DestroyCT(ct);
  }
};
using Transform = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// Rounds to the nearest multiple of `step`, halves away from zero: 12.3456 with step 0.001 becomes
// 12346 steps, so 12.346. `step` must not be 0.
double Rounded(double value, double step) { return std::round(value / step) * step; }

// Makes the columns in table order and stops at the first one the driver refuses. It has to run
// before any feature is created, since a feature takes its fields from the layer's definition.
bool AddFields(OGRLayer& layer, bool shapefile) {
  for (const AttributeColumn& column : kFields) {
    const OGRFieldType type = shapefile && column.type == OFTDateTime ? OFTString : column.type;
    OGRFieldDefn field(column.name, type);
    // Only text gets the table's width, so the 20 given for the observation time counts only in a
    // shapefile, where that column has become text.
    if (column.width > 0 && type == OFTString) field.SetWidth(column.width);
    if (type == OFTReal) {
      // Three decimals match the 0.001 that ValueOf rounds areas to, so the stored number loses
      // nothing more.
      field.SetWidth(18);
      field.SetPrecision(3);
    }
    if (layer.CreateField(&field) != OGRERR_NONE) return false;
  }
  return true;
}

// A field's value for a feature; none where it does not apply.
using FieldValue = std::variant<std::monostate, std::string, double, int, std::time_t>;

// The only place where a feature becomes attribute values, so the three formats cannot disagree.
// Areas apply to every class but isolated sources, lengths to the perimeter alone; elsewhere the
// result is monostate, which callers leave unset or leave out instead of writing a misleading 0.
FieldValue ValueOf(Field field, const IncidentFeature& f, const IncidentAttributes& a) {
  const bool polygon = f.heat_class != HeatClass::kIsolated;
  const bool perimeter = f.heat_class == HeatClass::kPerimeter;
  switch (field) {
    case Field::kCategory:
      return std::string(FeatureCategory(f.heat_class));
    case Field::kIncidentName:
      return a.incident_name;
    case Field::kIncidentNumber:
      return a.incident_number;
    case Field::kMapMethod:
      return std::string(kInfraredImage);
    case Field::kObserved:
      // Both arms are spelled as FieldValue because a conditional needs one common type; the
      // optional is read only when it holds a time.
      return f.observed ? FieldValue(*f.observed) : FieldValue();
    case Field::kAcres:
      return polygon ? FieldValue(Rounded(f.area_m2 / kSquareMetresPerAcre, 0.001)) : FieldValue();
    case Field::kHectares:
      // For example 123456 m2 is 12.3456 ha and is stored as 12.346.
      return polygon ? FieldValue(Rounded(f.area_m2 / 10000.0, 0.001)) : FieldValue();
    case Field::kLengthFeet:
      return perimeter ? FieldValue(Rounded(f.length_m / kMetresPerFoot, 0.1)) : FieldValue();
    case Field::kLengthMetres:
      // Lengths keep one decimal: 1234.56 m is stored as 1234.6.
      return perimeter ? FieldValue(Rounded(f.length_m, 0.1)) : FieldValue();
    case Field::kInterpreter:
      return a.interpreter;
    case Field::kComments:
      return f.comment;
    case Field::kSourceNumber:
      // A number of 0 or less means the feature has none. WriteIncidentKmz applies the same test
      // when it picks a label.
      return f.number > 0 ? FieldValue(f.number) : FieldValue();
    case Field::kMaxCountsA:
      return f.max_a;
    case Field::kMaxCountsB:
      return f.max_b;
  }
  // Not reached for any enumerator, as each has its case above; it gives the function a result for
  // a value outside the enum.
  return {};
}

// The value as text: times in ISO 8601 UTC, areas and lengths as written.
std::string TextOf(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<double>(&value)) {
    char buffer[32];
    // Fixed at three decimals whatever the column's rounding, so a length of 1234.6 reads
    // "1234.600". The size given to snprintf cuts an extremely large number instead of overrunning
    // the buffer.
    std::snprintf(buffer, sizeof buffer, "%.3f", *number);
    return buffer;
  }
  if (const auto* integer = std::get_if<int>(&value)) return std::to_string(*integer);
  if (const auto* time = std::get_if<std::time_t>(&value)) return IsoUtcText(*time);
  // Only monostate gets here, and both callers test for it first, so an absent value is not
  // confused with an empty text.
  return {};
}

// Picks the SetField overload by the type the value holds, so numbers reach GDAL as numbers and
// not as formatted text. Fields whose value is monostate are not touched and remain unset.
void SetAttributes(OGRFeature& out, const IncidentFeature& f, const IncidentAttributes& a,
                   bool shapefile) {
  for (const AttributeColumn& column : kFields) {
    const FieldValue value = ValueOf(column.field, f, a);
    // Only the GeoPackage takes this branch. In a shapefile a time fails this test and the two
    // numeric ones, and ends in the last branch as text.
    if (const auto* time = std::get_if<std::time_t>(&value); time != nullptr && !shapefile) {
      const CivilTime t = UtcCivil(*time);
      // The final 100 is OGR's time zone flag for UTC; without it the time would be stored with an
      // unknown zone.
      out.SetField(column.name, t.year, t.month, t.day, t.hour, t.minute,
                   static_cast<float>(t.second), 100);
    } else if (const auto* number = std::get_if<double>(&value)) {
      out.SetField(column.name, *number);
    } else if (const auto* integer = std::get_if<int>(&value)) {
      out.SetField(column.name, *integer);
    } else if (!std::holds_alternative<std::monostate>(value)) {
      out.SetField(column.name, TextOf(value).c_str());
    }
  }
}

// Creates one class's layer and fills it with the features of that class, in their order in
// `layers`. A class with no features still gets its empty layer, so the set of layers does not
// depend on the night's heat. `crs` may be null; each feature's geometry must not be. False at the
// first step GDAL refuses, and the callers then give up the whole output.
bool AddHeatLayer(GDALDataset& dataset, const std::string& name, HeatClass heat_class,
                  const IncidentLayers& layers, const IncidentAttributes& attributes,
                  OGRSpatialReference* crs, bool shapefile) {
  const OGRwkbGeometryType type = heat_class == HeatClass::kIsolated ? wkbPoint : wkbMultiPolygon;
  // The encoding option belongs to the shapefile driver: it sets the attribute table's code page,
  // and the .cpg says so to readers.
  const GdalStringList options(shapefile ? std::vector<std::string>{"ENCODING=UTF-8"}
                                         : std::vector<std::string>{});
  OGRLayer* layer = dataset.CreateLayer(name.c_str(), crs, type, options.get());
  if (layer == nullptr || !AddFields(*layer, shapefile)) return false;
  // One transaction spans all the inserts, because a GeoPackage is an SQLite database and
  // committing row by row is far slower.
  if (layer->StartTransaction() != OGRERR_NONE) return false;
  for (const IncidentFeature& f : layers.features) {
    if (f.heat_class != heat_class) continue;
    OGRFeature feature(layer->GetLayerDefn());
    SetAttributes(feature, f, attributes, shapefile);
    // Works on a copy, since the same features are written again by the other formats.
    OGRGeometryUniquePtr geometry(f.geometry->clone());
    if (type == wkbMultiPolygon) {
      // A layer holds one geometry type, so a single polygon is wrapped as a multipolygon of one
      // part. The call takes ownership of its argument and may return a different object, hence
      // release() going in and reset() with the result.
      geometry.reset(OGRGeometryFactory::forceToMultiPolygon(geometry.release()));
    }
    // SetGeometry copies, so `geometry` keeps its own object and frees it at the end of the turn.
    feature.SetGeometry(geometry.get());
    if (layer->CreateFeature(&feature) != OGRERR_NONE) return false;
  }
  return layer->CommitTransaction() == OGRERR_NONE;
}

// QGIS's table of layer styles: each heat layer's style, its default.
bool AddLayerStyles(GDALDataset& dataset) {
  // A plain attribute table: no geometry type and no CRS. QGIS looks for it under exactly this
  // name, and for the columns below.
  OGRLayer* layer = dataset.CreateLayer("layer_styles", nullptr, wkbNone, nullptr);
  if (layer == nullptr) return false;
  const std::pair<const char*, OGRFieldType> fields[] = {{"f_table_catalog", OFTString},
                                                         {"f_table_schema", OFTString},
                                                         {"f_table_name", OFTString},
                                                         {"f_geometry_column", OFTString},
                                                         {"styleName", OFTString},
                                                         {"styleQML", OFTString},
                                                         {"styleSLD", OFTString},
                                                         {"useAsDefault", OFTInteger},
                                                         {"description", OFTString},
                                                         {"owner", OFTString},
                                                         {"ui", OFTString},
                                                         {"update_time", OFTDateTime}};
  for (const auto& [name, type] : fields) {
    OGRFieldDefn field(name, type);
    // OGR has no boolean type of its own; it is an integer with a subtype, which the GeoPackage
    // then declares as a boolean column.
    if (std::string(name) == "useAsDefault") field.SetSubType(OFSTBoolean);
    if (layer->CreateField(&field) != OGRERR_NONE) return false;
  }
  // Taken once before the loop so that all the rows carry the same update time.
  const std::time_t now = std::time(nullptr);
  const CivilTime t = UtcCivil(now);
  for (const HeatClass heat_class : kHeatClasses) {
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("f_table_catalog", "");
    feature.SetField("f_table_schema", "");
    // Has to equal the name WriteIncidentGpkg gives the layer, or QGIS finds no style for it; both
    // take it from HeatLayerName.
    feature.SetField("f_table_name", HeatLayerName(heat_class));
    // The GeoPackage driver's default name for the geometry column, which AddHeatLayer does not
    // override.
    feature.SetField("f_geometry_column", "geom");
    feature.SetField("styleName", FeatureCategory(heat_class));
    feature.SetField("styleQML", QmlStyle(heat_class).c_str());
    feature.SetField("styleSLD", SldStyle(heat_class).c_str());
    feature.SetField("useAsDefault", 1);
    feature.SetField(
        "description",
        (std::string(FeatureCategory(heat_class)) + " as on the incident's infrared map").c_str());
    feature.SetField("owner", "");
    feature.SetField("update_time", t.year, t.month, t.day, t.hour, t.minute,
                     static_cast<float>(t.second), 100);
    if (layer->CreateFeature(&feature) != OGRERR_NONE) return false;
  }
  return true;
}

// The heat layers' CRS, or none when the WKT is empty or cannot be parsed. The callers decide what
// its absence means.
std::optional<OGRSpatialReference> CrsOf(const IncidentLayers& layers) {
  OGRSpatialReference crs;
  if (layers.crs_wkt.empty() || crs.importFromWkt(layers.crs_wkt.c_str()) != OGRERR_NONE) {
    return std::nullopt;
  }
  // Fixes coordinates as x then y, so longitude before latitude. By default GDAL 3 follows the
  // axis order of the CRS definition, which would swap the two for many geographic systems.
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return crs;
}

// ---- KML

std::string KmlStyles() {
  // One shared style per heat class, which the placemarks refer to by id, so a colour is written
  // once and not in every placemark.
  std::string kml;
  for (const HeatClass heat_class : kHeatClasses) {
    const HeatStyle s = StyleOf(heat_class);
    kml += "<Style id=\"" + std::string(HeatStyleId(heat_class)) + "\">";
    if (heat_class == HeatClass::kIsolated) {
      // Isolated sources are points, so they get a dot tinted with the class's fill colour; their
      // line colour is not used here.
      kml += "<IconStyle><color>" + KmlColour(s.fill) +
             "</color><scale>0.8</scale><Icon><href>"
             "http://maps.google.com/mapfiles/kml/shapes/shaded_dot.png</href></Icon>"
             "</IconStyle><LabelStyle><scale>0.8</scale></LabelStyle>";
    } else {
      kml += "<LineStyle><color>" + KmlColour(s.line) + "</color><width>" +
             (heat_class == HeatClass::kPerimeter ? "3" : "1") + "</width></LineStyle>";
      // A fully transparent fill is written as no fill at all, leaving just the outline.
      kml += s.fill.a == 0 ? "<PolyStyle><fill>0</fill><outline>1</outline></PolyStyle>"
                           : "<PolyStyle><color>" + KmlColour(s.fill) + "</color></PolyStyle>";
    }
    kml += "</Style>\n";
  }
  return kml;
}

// The same columns and values as the other formats, as name and value pairs. A value that does not
// apply is dropped, while an empty text is still written. Values are escaped because names and
// comments may hold characters such as & or <.
std::string ExtendedData(const IncidentFeature& f, const IncidentAttributes& a) {
  std::string kml = "<ExtendedData>";
  for (const AttributeColumn& column : kFields) {
    const FieldValue value = ValueOf(column.field, f, a);
    if (std::holds_alternative<std::monostate>(value)) continue;
    kml += std::string("<Data name=\"") + column.name + "\"><value>" + XmlText(TextOf(value)) +
           "</value></Data>";
  }
  return kml + "</ExtendedData>";
}

}  // namespace

// Reads the table AddFields uses, so the names and their order match the files.
std::vector<std::string> IncidentFieldNames() {
  std::vector<std::string> names;
  for (const AttributeColumn& column : kFields) names.emplace_back(column.name);
  return names;
}

// Hands WriteThroughGdal a function that builds the whole GeoPackage at the path it is given and
// answers with success or failure only.
bool WriteIncidentGpkg(const std::string& path, const IncidentLayers& layers,
                       const IncidentAttributes& attributes, std::string& error) {
  const auto write = [&](const std::string& temp_path) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    VSIUnlink(temp_path.c_str());  // the driver makes its own file under the same name
    if (driver == nullptr) return false;
    std::optional<OGRSpatialReference> crs = CrsOf(layers);
    const GdalDataset handle(
        GDALDataset::ToHandle(driver->Create(temp_path.c_str(), 0, 0, 0, GDT_Unknown, nullptr)));
    GDALDataset* dataset = GDALDataset::FromHandle(handle.get());
    // Each later step is guarded by `ok`, so the first failure skips the rest and a null dataset
    // is never dereferenced.
    bool ok = dataset != nullptr;
    for (const HeatClass heat_class : kHeatClasses) {
      ok = ok && AddHeatLayer(*dataset, HeatLayerName(heat_class), heat_class, layers, attributes,
                              crs ? &*crs : nullptr, false);
    }
    ok = ok && AddLayerStyles(*dataset);
    for (const auto& [key, value] : attributes.about) {
      ok = ok && dataset->SetMetadataItem(key.c_str(), value.c_str()) == CE_None;
    }
    return ok;
  };
  return WriteThroughGdal(path, "GDAL could not write the GeoPackage", write, error);
}

// Builds the shapefiles in GDAL's in-memory file system, copies their bytes out and zips them, so
// no loose shapefile reaches the disk.
bool WriteIncidentShapefileZip(const std::string& path, const std::string& stem,
                               const IncidentLayers& layers, const IncidentAttributes& attributes,
                               std::string& error) {
  EnsureGdalRegistered();
  static std::atomic<int> serial{0};
  // In-memory paths are shared by the whole process. The atomic counter gives each call its own
  // folder, so two exports running at once cannot mix their files.
  const std::string folder = "/vsimem/cg_incident_shp_" + std::to_string(++serial);
  std::vector<std::string> names;
  {
    GdalErrorTrap trap;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    VSIMkdir(folder.c_str(), 0755);
    const GdalDataset handle(
        driver == nullptr
            ? nullptr
            : GDALDataset::ToHandle(driver->Create(folder.c_str(), 0, 0, 0, GDT_Unknown, nullptr)));
    GDALDataset* dataset = GDALDataset::FromHandle(handle.get());
    std::optional<OGRSpatialReference> crs = CrsOf(layers);
    bool ok = dataset != nullptr;
    for (const HeatClass heat_class : kHeatClasses) {
      const std::string name = stem + "_" + HeatLayerName(heat_class);
      ok = ok && AddHeatLayer(*dataset, name, heat_class, layers, attributes, crs ? &*crs : nullptr,
                              true);
      // Lists the files a layer may consist of, in the order they go into the zip; those that were
      // not made are skipped when read.
      for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) names.push_back(name + ext);
    }
    // Checks the trap as well as `ok`, because GDAL can report an error through its handler while
    // the call itself returns normally. The message is taken before the clean-up, which could
    // raise errors of its own.
    if (!ok || trap.Failed()) {
      error = trap.Text("GDAL could not write the shapefiles");
      VSIRmdirRecursive(folder.c_str());
      return false;
    }
  }
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) {
    vsi_l_offset size = 0;
    // FALSE leaves the buffer with the in-memory file, so the bytes are copied into `files` before
    // the folder is removed.
    const GByte* bytes = VSIGetMemFileBuffer((folder + "/" + name).c_str(), &size, FALSE);
    if (bytes == nullptr) continue;  // a layer without a CRS has no .prj
    files.emplace_back(name, std::string(reinterpret_cast<const char*>(bytes), size));
  }
  std::vector<KmzEntry> entries;
  // `files` is complete by now: the entries are built from the addresses of its strings, which a
  // growing vector could move.
  for (const auto& [name, bytes] : files) entries.push_back({name.c_str(), bytes});
  // The copies are enough from here on, and removing the folder before the zip is written frees
  // the memory whether or not that succeeds.
  VSIRmdirRecursive(folder.c_str());
  return WriteKmzEntries(path, entries, error);  // a plain zip of the files, in order
}

// Composes one KML document as text, with a folder per heat class and a placemark per feature, and
// packs it as the KMZ's single entry.
bool WriteIncidentKmz(const std::string& path, const std::string& name,
                      const std::string& description, const IncidentLayers& layers,
                      const IncidentAttributes& attributes, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  std::optional<OGRSpatialReference> crs = CrsOf(layers);
  OGRSpatialReference lonlat;
  lonlat.SetWellKnownGeogCS("WGS84");
  // KML wants longitude first, and this makes the transformation deliver it that way.
  lonlat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // A missing CRS gives a null transformation, so it fails below with the same message as one GDAL
  // cannot construct.
  const Transform to_lonlat(crs ? OGRCreateCoordinateTransformation(&*crs, &lonlat) : nullptr);
  if (!to_lonlat) {
    error = trap.Text("no transformation of the heat layers to WGS 84");
    return false;
  }
  std::string kml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
      XmlText(name) + "</name>\n<description>" + XmlText(description) + "</description>\n" +
      KmlStyles();
  for (const HeatClass heat_class : kHeatClasses) {
    kml += "<Folder><name>" + XmlText(FeatureCategory(heat_class)) + "</name>\n";
    for (const IncidentFeature& f : layers.features) {
      if (f.heat_class != heat_class) continue;
      OGRGeometryUniquePtr geometry(f.geometry->clone());
      // A feature that cannot be transformed is left out and the others are still written.
      if (geometry->transform(to_lonlat.get()) != OGRERR_NONE) continue;
      // The text is allocated by GDAL and may be null; it is copied before CPLFree, which accepts
      // null.
      char* text = geometry->exportToKML();
      const std::string shape = text != nullptr ? text : "";
      CPLFree(text);
      // A source numbered 7 is labelled "Heat 7", while a feature without a number takes its
      // class's category.
      const std::string label =
          f.number > 0 ? "Heat " + std::to_string(f.number) : FeatureCategory(heat_class);
      kml += "<Placemark><name>" + XmlText(label) + "</name>";
      if (f.observed) kml += "<TimeStamp><when>" + IsoUtcText(*f.observed) + "</when></TimeStamp>";
      // The # refers to a style in the same document, so the id must be the one KmlStyles wrote.
      kml += "<styleUrl>#" + std::string(HeatStyleId(heat_class)) + "</styleUrl>" +
             ExtendedData(f, attributes) + shape + "</Placemark>\n";
    }
    kml += "</Folder>\n";
  }
  kml += "</Document>\n</kml>\n";
  const KmzEntry entries[] = {{"doc.kml", kml}};
  return WriteKmzEntries(path, entries, error);
}

}  // namespace cg
