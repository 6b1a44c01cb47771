/*
 * Turns a heat map into a GeoPackage and a KMZ, and a GeoPackage back into a heat map. Writing the
 * GeoPackage creates one layer per heat class, adds a layer of rejected sources when there are
 * some, and stores the map's notes as dataset metadata; reading follows the same layer and field
 * names, so a change to one side needs the same change on the other. The KMZ path reprojects each
 * geometry to WGS 84 while it builds a single KML text, which is then packed. Failures come back
 * as false or nullopt with a reason in `error`.
 */
#include "heat/heat_files.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/kmz_writer.h"
#include "platform/time_zone.h"
#include "util/format.h"
#include "util/markup_text.h"
#include "util/paths.h"

namespace cg {
namespace {

// GDAL allocates the transformation, so it has to go back through DestroyCT and not through a
// plain delete.
struct CtDeleter {
  void operator()(OGRCoordinateTransformation* ct) const {
    OGRCoordinateTransformation::DestroyCT(ct);
  }
};
using CoordinateTransform = std::unique_ptr<OGRCoordinateTransformation, CtDeleter>;

// ---- GeoPackage

constexpr char kRejectedLayer[] = "rejected";
// The isolated sources' numbers (point layers only).
constexpr char kNumberField[] = "number";
// How far beside its run's track a source was seen, metres (point layers only).
constexpr char kOffTrackField[] = "off_track_m";

// Stores t as UTC: tm_year counts from 1900 and tm_mon from 0, so a tm of 100 and 6 is written as
// year 2000, month 7. The last argument, 100, is OGR's flag for UTC.
void SetTime(OGRFeature& feature, const char* field, std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  feature.SetField(field, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                   static_cast<float>(utc.tm_sec), 100);
}

// The inverse of SetTime. A layer without the field and a null field both give nullopt, and
// fractions of a second are cut off.
std::optional<std::time_t> GetTime(const OGRFeature& feature, const char* field) {
  const int index = feature.GetFieldIndex(field);
  if (index < 0 || !feature.IsFieldSetAndNotNull(index)) return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, tz = 0;
  float s = 0.0f;
  feature.GetFieldAsDateTime(index, &y, &mo, &d, &h, &mi, &s, &tz);
  std::tm utc{};
  utc.tm_year = y - 1900;
  utc.tm_mon = mo - 1;
  utc.tm_mday = d;
  utc.tm_hour = h;
  utc.tm_min = mi;
  utc.tm_sec = static_cast<int>(s);
  // timegm takes the fields as UTC, as SetTime wrote them; mktime would shift them by the local
  // zone.
  return timegm(&utc);
}

// A layer with the fields every heat feature has, and the time of the change for rejections.
OGRLayer* CreateHeatLayer(GDALDataset& dataset, const char* name, OGRwkbGeometryType type,
                          OGRSpatialReference* crs, bool rejected) {
  // The dataset owns the layer, so the pointer returned here must not be freed and is good only
  // while the dataset is open. A null crs makes a layer without a reference system.
  OGRLayer* layer = dataset.CreateLayer(name, crs, type, nullptr);
  if (layer == nullptr) return nullptr;
  struct FieldDef {
    const char* name;
    OGRFieldType type;
  };
  const FieldDef fields[] = {{"class", OFTString},        {"area_m2", OFTReal},
                             {"length_m", OFTReal},       {"max_cnt_a", OFTInteger},
                             {"max_cnt_b", OFTInteger},   {"first_seen", OFTDateTime},
                             {"rejected_at", OFTDateTime}};
  for (const FieldDef& def : fields) {
    // Only the rejected layer gets the time of rejection, so AddFeature may be given that time for
    // that layer alone.
    if (!rejected && std::string_view(def.name) == "rejected_at") continue;
    OGRFieldDefn field(def.name, def.type);
    if (layer->CreateField(&field) != OGRERR_NONE) return nullptr;
  }
  // The rejected layer is a point layer too, so it also gets these two fields and a rejected
  // source keeps its number and its distance from the track.
  if (type == wkbPoint) {
    OGRFieldDefn number(kNumberField, OFTInteger);
    OGRFieldDefn off_track(kOffTrackField, OFTReal);
    if (layer->CreateField(&number) != OGRERR_NONE ||
        layer->CreateField(&off_track) != OGRERR_NONE) {
      return nullptr;
    }
  }
  return layer;
}

// Fields that do not apply to the feature are not set and stay null in the file, which lets
// ReadLayer tell a missing number, time or distance from a real zero.
bool AddFeature(OGRLayer& layer, const HeatFeature& f, std::optional<std::time_t> rejected_at) {
  OGRFeature feature(layer.GetLayerDefn());
  feature.SetField("class", HeatClassName(f.heat_class));
  feature.SetField("area_m2", f.area_m2);
  if (f.heat_class == HeatClass::kPerimeter) feature.SetField("length_m", f.length_m);
  feature.SetField("max_cnt_a", f.max_a);
  feature.SetField("max_cnt_b", f.max_b);
  if (f.first_seen) SetTime(feature, "first_seen", *f.first_seen);
  if (rejected_at) SetTime(feature, "rejected_at", *rejected_at);
  // A number of 0 or less means the source has none yet; the field then stays null.
  if (f.heat_class == HeatClass::kIsolated && f.number > 0) {
    feature.SetField(kNumberField, f.number);
  }
  if (f.heat_class == HeatClass::kIsolated && f.off_track_m) {
    feature.SetField(kOffTrackField, *f.off_track_m);
  }
  // SetGeometry stores a copy, so the map keeps its own geometry and can be written again.
  feature.SetGeometry(f.geometry.get());
  return layer.CreateFeature(&feature) == OGRERR_NONE;
}

// Creates the layer of one class and fills it from the map's mixed feature list, keeping the
// features' order. The layer is created even when the class has no features, because ReadHeatGpkg
// refuses a file that lacks one of the class layers.
bool AddLayer(GDALDataset& dataset, const HeatMap& map, HeatClass heat_class,
              OGRSpatialReference* crs) {
  const OGRwkbGeometryType type = heat_class == HeatClass::kIsolated ? wkbPoint : wkbMultiPolygon;
  OGRLayer* layer = CreateHeatLayer(dataset, HeatLayerName(heat_class), type, crs, false);
  // One transaction spans the whole layer; without it SQLite would commit after each feature,
  // which is far slower.
  if (layer == nullptr || layer->StartTransaction() != OGRERR_NONE) return false;
  for (const HeatFeature& f : map.features) {
    if (f.heat_class == heat_class && !AddFeature(*layer, f, std::nullopt)) return false;
  }
  return layer->CommitTransaction() == OGRERR_NONE;
}

bool AddRejectedLayer(GDALDataset& dataset, const HeatMap& map, OGRSpatialReference* crs) {
  // With nothing rejected the layer is left out altogether, and ReadHeatGpkg accepts its absence.
  if (map.rejected.empty()) return true;
  OGRLayer* layer = CreateHeatLayer(dataset, kRejectedLayer, wkbPoint, crs, true);
  if (layer == nullptr || layer->StartTransaction() != OGRERR_NONE) return false;
  for (const RejectedHeat& r : map.rejected) {
    if (!AddFeature(*layer, r.source, r.rejected_at)) return false;
  }
  return layer->CommitTransaction() == OGRERR_NONE;
}

std::string LayerWkt(OGRLayer& layer) {
  if (layer.GetSpatialRef() == nullptr) return {};
  char* wkt = nullptr;
  // exportToWkt allocates the text on GDAL's heap, so it is copied into a string and released with
  // CPLFree.
  layer.GetSpatialRef()->exportToWkt(&wkt);
  std::string text = wkt != nullptr ? wkt : "";
  CPLFree(wkt);
  return text;
}

// The dataset's "CINDRAL_..." metadata items, as the writer set them.
std::vector<std::pair<std::string, std::string>> MetadataItems(GDALDataset& dataset) {
  std::vector<std::pair<std::string, std::string>> items;
  // The list belongs to the dataset, so the items are copied out and never freed here.
  char** list = dataset.GetMetadata();
  for (int k = 0; list != nullptr && list[k] != nullptr; ++k) {
    const std::string_view item = list[k];
    // The split is at the first equals sign, so a value may hold more of them: CINDRAL_X=a=b gives
    // the key CINDRAL_X and the value a=b.
    const std::size_t equals = item.find('=');
    if (!item.starts_with("CINDRAL_") || equals == std::string_view::npos) continue;
    items.emplace_back(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
  }
  return items;
}

// The features of a layer as the writer wrote them; those without a geometry are left out.
// Projected coordinates beyond this many metres lie off the earth.
constexpr double kMaxProjectedM = 2.0e7;

// A geometry read back is what its layer holds (a point for isolated heat, polygons for the
// rest; a single polygon becomes a multipolygon) and lies on the earth; false with the reason.
bool CheckReadGeometry(HeatClass heat_class, OGRGeometryUniquePtr& geometry, std::string& error) {
  // Flattening drops the Z and M variants of a type, so a point with a height still counts as a
  // point.
  const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
  const bool point_layer = heat_class == HeatClass::kIsolated;
  if (point_layer && type != wkbPoint) {
    error = std::string("a ") + OGRGeometryTypeToName(type) + " where only points belong";
    return false;
  }
  if (!point_layer && type == wkbPolygon) {
    // forceToMultiPolygon takes over the geometry it is given, hence the release; the result
    // replaces it in the caller's pointer.
    geometry.reset(OGRGeometryFactory::forceToMultiPolygon(geometry.release()));
  } else if (!point_layer && type != wkbMultiPolygon) {
    error = std::string("a ") + OGRGeometryTypeToName(type) + " where only polygons belong";
    return false;
  }
  // The four sides of the bounding box stand for all the vertices: a single vertex at x = 3.0e7 m
  // pushes MaxX over the limit and the geometry is refused.
  OGREnvelope box;
  geometry->getEnvelope(&box);
  for (const double v : {box.MinX, box.MaxX, box.MinY, box.MaxY}) {
    if (!std::isfinite(v) || std::abs(v) > kMaxProjectedM) {
      error = Format("a coordinate of %g m, which lies off the earth", v);
      return false;
    }
  }
  return true;
}

// The layer's features; null with the reason (naming the layer and feature) when one holds
// geometry the layer cannot.
std::optional<std::vector<HeatFeature>> ReadLayer(OGRLayer& layer, HeatClass heat_class,
                                                  std::vector<std::time_t>* rejected_at,
                                                  std::string& error) {
  std::vector<HeatFeature> features;
  // Puts the layer's cursor back to the first feature, so that the loop sees them all.
  layer.ResetReading();
  while (OGRFeatureUniquePtr f{layer.GetNextFeature()}) {
    HeatFeature feature;
    feature.heat_class = heat_class;
    // OGR returns 0 for a null number, so the length that AddFeature leaves out for other classes
    // than the perimeter reads back as 0.
    feature.area_m2 = f->GetFieldAsDouble("area_m2");
    feature.length_m = f->GetFieldAsDouble("length_m");
    feature.max_a = f->GetFieldAsInteger("max_cnt_a");
    feature.max_b = f->GetFieldAsInteger("max_cnt_b");
    feature.first_seen = GetTime(*f, "first_seen");
    // Files made before sources kept their numbers have none: they are numbered in order.
    if (const int field = f->GetFieldIndex(kNumberField);
        field >= 0 && f->IsFieldSetAndNotNull(field)) {
      feature.number = f->GetFieldAsInteger(field);
    }
    if (const int field = f->GetFieldIndex(kOffTrackField);
        field >= 0 && f->IsFieldSetAndNotNull(field)) {
      feature.off_track_m = f->GetFieldAsDouble(field);
    }
    // Takes the geometry out of the feature, which is freed at the end of this turn of the loop.
    OGRGeometryUniquePtr geometry(f->StealGeometry());
    // The program writes every feature with its geometry: none is a blob GDAL could not read.
    if (geometry == nullptr) {
      error = std::string("layer ") + layer.GetName() + ", feature " + std::to_string(f->GetFID()) +
              ": its geometry cannot be read (damaged or not a GeoPackage geometry)";
      return std::nullopt;
    }
    // An empty geometry is passed over before its time is recorded below, so the features and the
    // rejection times stay the same length.
    if (geometry->IsEmpty()) continue;
    if (!CheckReadGeometry(heat_class, geometry, error)) {
      // The right side is put together before the assignment, so the reason from CheckReadGeometry
      // ends up behind the layer and feature it belongs to.
      error = std::string("layer ") + layer.GetName() + ", feature " + std::to_string(f->GetFID()) +
              ": " + error;
      return std::nullopt;
    }
    feature.geometry = std::move(geometry);
    // Pushed in step with the feature, because ReadHeatGpkg pairs the two lists by index. A
    // missing time becomes 0, the start of 1970.
    if (rejected_at != nullptr) rejected_at->push_back(GetTime(*f, "rejected_at").value_or(0));
    features.push_back(std::move(feature));
  }
  return features;
}

// ---- KML

std::string Coordinates(const OGRLinearRing& ring, OGRCoordinateTransformation& to_lonlat) {
  // Gives the ring as KML tuples of longitude, latitude and height 0, parted by spaces. Longitude
  // comes first only because WriteHeatKmz sets the traditional axis order on both reference
  // systems.
  std::string text;
  char point[64];
  for (int k = 0; k < ring.getNumPoints(); ++k) {
    double x = ring.getX(k), y = ring.getY(k);
    if (!to_lonlat.Transform(1, &x, &y)) continue;
    // The separator depends on the text so far and not on k, so there is no leading space even
    // when the first point was skipped. Eight decimals of a degree are about 1 mm on the ground.
    std::snprintf(point, sizeof point, "%s%.8f,%.8f,0", text.empty() ? "" : " ", x, y);
    text += point;
  }
  return text;
}

// OGR iterates a polygon's exterior ring first and its holes after it, so the first ring becomes
// the outer boundary and each later one gets an inner boundary element of its own.
std::string PolygonKml(const OGRPolygon& polygon, OGRCoordinateTransformation& to_lonlat) {
  std::string kml = "<Polygon><tessellate>1</tessellate>";
  bool outer = true;
  for (const OGRLinearRing* ring : polygon) {
    kml += outer ? "<outerBoundaryIs>" : "<innerBoundaryIs>";
    kml +=
        "<LinearRing><coordinates>" + Coordinates(*ring, to_lonlat) + "</coordinates></LinearRing>";
    kml += outer ? "</outerBoundaryIs>" : "</innerBoundaryIs>";
    outer = false;
  }
  return kml + "</Polygon>";
}

// Handles the types that CheckReadGeometry lets through, and single polygons as well; another type
// gives an empty string, and so a placemark without geometry.
std::string GeometryKml(const OGRGeometry& geometry, OGRCoordinateTransformation& to_lonlat) {
  switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint: {
      double x = geometry.toPoint()->getX(), y = geometry.toPoint()->getY();
      to_lonlat.Transform(1, &x, &y);
      char text[96];
      std::snprintf(text, sizeof text, "<Point><coordinates>%.8f,%.8f,0</coordinates></Point>", x,
                    y);
      return text;
    }
    case wkbPolygon:
      return PolygonKml(*geometry.toPolygon(), to_lonlat);
    case wkbMultiPolygon: {
      std::string kml = "<MultiGeometry>";
      for (const OGRPolygon* polygon : *geometry.toMultiPolygon()) {
        kml += PolygonKml(*polygon, to_lonlat);
      }
      return kml + "</MultiGeometry>";
    }
    default:
      return {};
  }
}

// KML colours are aabbggrr: a red outline without fill, orange and yellow fills, and yellow
// points with a red-orange ring.
constexpr char kStyles[] =
    "<Style id=\"perimeter\"><LineStyle><color>ff0000ff</color><width>3</width></LineStyle>"
    "<PolyStyle><fill>0</fill><outline>1</outline></PolyStyle></Style>\n"
    "<Style id=\"intense\"><LineStyle><color>ff0066ff</color><width>1</width></LineStyle>"
    "<PolyStyle><color>c00080ff</color></PolyStyle></Style>\n"
    "<Style id=\"scattered\"><LineStyle><color>ff00cccc</color><width>1</width></LineStyle>"
    "<PolyStyle><color>9000ffff</color></PolyStyle></Style>\n"
    "<Style id=\"isolated\"><IconStyle><color>ff00a5ff</color><scale>0.9</scale></IconStyle>"
    "<LabelStyle><color>ff00ffff</color><scale>0.8</scale></LabelStyle></Style>\n";

// Plain text with line breaks, not yet escaped: HeatKml passes it through XmlText.
std::string FeatureDescription(const HeatFeature& f) {
  char text[256];
  std::string d = HeatClassName(f.heat_class);
  std::snprintf(text, sizeof text, "\nArea: %.0f m2", f.area_m2);
  d += text;
  if (f.heat_class == HeatClass::kPerimeter) {
    std::snprintf(text, sizeof text, "\nLength: %.0f m", f.length_m);
    d += text;
  }
  std::snprintf(text, sizeof text, "\nHighest mean counts: scan A %d, scan B %d", f.max_a, f.max_b);
  d += text;
  if (f.first_seen) d += "\nFirst seen: " + IsoUtcText(*f.first_seen);
  return d;
}

// The description followed by what the map says about itself, one "Key: value" line each.
std::string AboutText(const std::string& description, const HeatMap& map) {
  std::string text = description;
  for (const auto& [key, value] : map.about) {
    // Makes a readable label from a metadata key: the prefix of 8 characters goes, the first
    // letter stays as it is, and the rest turns to lower case with spaces for underscores.
    // CINDRAL_SOME_KEY becomes "Some key". A key without the prefix is relabelled in the same way
    // from its own first letter.
    std::string label = key.starts_with("CINDRAL_") ? key.substr(8) : key;
    for (std::size_t i = 1; i < label.size(); ++i) {
      label[i] = label[i] == '_' ? ' ' : static_cast<char>(std::tolower(label[i]));
    }
    text += "\n" + label + ": " + value;
  }
  return text;
}

// Builds the whole document in memory, with one folder per class in the order of kHeatClasses,
// even for a class without features. Texts from the map and the caller go through XmlText, since a
// bare & or < would make the XML invalid.
std::string HeatKml(const HeatMap& map, const std::string& name, const std::string& description,
                    OGRCoordinateTransformation& to_lonlat) {
  std::string kml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
      XmlText(name) + "</name>\n<description>" + XmlText(AboutText(description, map)) +
      "</description>\n" + kStyles;
  for (const HeatClass heat_class : kHeatClasses) {
    kml += "<Folder><name>" + XmlText(HeatClassName(heat_class)) + "</name>\n";
    int ordinal = 0;
    for (const HeatFeature& f : map.features) {
      // Features without a geometry are dropped before they are counted, so the ordinals have no
      // gaps.
      if (f.heat_class != heat_class || !f.geometry) continue;
      ++ordinal;
      // Points carry a label on the map: the source's number and when it was seen.
      std::string label = HeatClassName(heat_class);
      if (heat_class == HeatClass::kIsolated) {
        // The source's own number wins, and its place in the folder stands in when it has none:
        // number 7 gives "Heat 7", while number 0 on the third point gives "Heat 3".
        label = "Heat " + std::to_string(f.number > 0 ? f.number : ordinal);
        // Relies on IsoUtcText putting hours and minutes at characters 11 to 15:
        // 2000-01-02T14:05:00Z yields 14:05, and the label ends in "14:05Z".
        if (f.first_seen) label += " " + IsoUtcText(*f.first_seen).substr(11, 5) + "Z";
      }
      kml += "<Placemark><name>" + XmlText(label) + "</name><description>" +
             XmlText(FeatureDescription(f)) + "</description>";
      // The time stamp lets Google Earth show the feature on its time slider; a feature without a
      // time is shown at any time.
      if (f.first_seen)
        kml += "<TimeStamp><when>" + IsoUtcText(*f.first_seen) + "</when></TimeStamp>";
      // The id has to match one of the Style ids in kStyles, or the placemark loses its colours.
      kml += "<styleUrl>#" + std::string(HeatStyleId(heat_class)) + "</styleUrl>" +
             GeometryKml(*f.geometry, to_lonlat) + "</Placemark>\n";
    }
    kml += "</Folder>\n";
  }
  return kml + "</Document>\n</kml>\n";
}

}  // namespace

// Only puts the paths together and creates nothing. For the directory out and the name run1 the
// GeoPackage is run1_heat.gpkg in the folder gis under out; a trailing separator on the directory
// makes no difference.
HeatPaths HeatPathsFor(const std::string& output_dir, const std::string& name) {
  HeatPaths paths;
  paths.directory = WithoutTrailingSeparator(output_dir) + kSep + "gis";
  const std::string stem = paths.directory + kSep + name;
  paths.gpkg = stem + "_heat.gpkg";
  paths.kmz = stem + "_heat.kmz";
  return paths;
}

// The lambda writes to whatever temporary path WriteThroughGdal hands it and reports success; it
// must not touch the final path itself.
bool WriteHeatGpkg(const std::string& path, const HeatMap& map, std::string& error) {
  const auto write = [&](const std::string& temp_path) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    OGRSpatialReference crs;
    // A map whose CRS is absent or cannot be parsed is still written, with layers that have no
    // reference system; WriteHeatKmz refuses such a map, as it has to reproject.
    const bool has_crs =
        !map.crs_wkt.empty() && crs.importFromWkt(map.crs_wkt.c_str()) == OGRERR_NONE;
    // The driver makes its own file: the empty temporary gives way to it under the same name.
    VSIUnlink(temp_path.c_str());
    if (driver == nullptr) return false;
    // A size of 0 x 0 with no bands asks the driver for a vector dataset without a raster.
    const GdalDataset handle(
        GDALDataset::ToHandle(driver->Create(temp_path.c_str(), 0, 0, 0, GDT_Unknown, nullptr)));
    GDALDataset* dataset = GDALDataset::FromHandle(handle.get());
    bool ok = dataset != nullptr;
    for (const HeatClass heat_class : kHeatClasses) {
      // The chain on ok stops all further work after the first failure, and also keeps a null
      // dataset from being dereferenced.
      ok = ok && AddLayer(*dataset, map, heat_class, has_crs ? &crs : nullptr);
    }
    ok = ok && AddRejectedLayer(*dataset, map, has_crs ? &crs : nullptr);
    for (const auto& [key, value] : map.about) {
      // MetadataItems reads back only keys that start with CINDRAL_, so a note under another key
      // is stored but does not return.
      ok = ok && dataset->SetMetadataItem(key.c_str(), value.c_str()) == CE_None;
    }
    return ok;  // closing the dataset finishes the file
  };
  return WriteThroughGdal(path, "GDAL could not write the GeoPackage", write, error);
}

// Either the whole map is returned or nothing: one missing class layer or one feature that
// ReadLayer refuses ends the reading with nullopt.
std::optional<HeatMap> ReadHeatGpkg(const std::string& path, std::string& error) {
  EnsureGdalRegistered();
  HeatMap map;
  // Set up before the file is opened, so that GDAL's own message about a failed opening can be
  // passed on.
  GdalErrorTrap trap;
  const GdalDataset handle(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  GDALDataset* dataset = GDALDataset::FromHandle(handle.get());
  if (dataset == nullptr) {
    error = trap.Text("cannot open the file");
    return std::nullopt;
  }
  for (const HeatClass heat_class : kHeatClasses) {
    OGRLayer* layer = dataset->GetLayerByName(HeatLayerName(heat_class));
    if (layer == nullptr) {
      error = std::string("no layer ") + HeatLayerName(heat_class);
      return std::nullopt;
    }
    // The map has a single CRS, taken from the first class layer that names one; the later layers
    // are not compared with it.
    if (map.crs_wkt.empty()) map.crs_wkt = LayerWkt(*layer);
    std::optional<std::vector<HeatFeature>> features =
        ReadLayer(*layer, heat_class, nullptr, error);
    if (!features) return std::nullopt;
    for (HeatFeature& f : *features) map.features.push_back(std::move(f));
  }
  if (OGRLayer* layer = dataset->GetLayerByName(kRejectedLayer); layer != nullptr) {
    std::vector<std::time_t> times;
    // Rejected sources are read as isolated heat, so the same check for points applies to them.
    std::optional<std::vector<HeatFeature>> read =
        ReadLayer(*layer, HeatClass::kIsolated, &times, error);
    if (!read) return std::nullopt;
    std::vector<HeatFeature>& sources = *read;
    for (std::size_t k = 0; k < sources.size(); ++k) {
      map.rejected.push_back(
          RejectedHeat{.source = std::move(sources[k]), .rejected_at = times[k]});
    }
  }
  for (const auto& [key, value] : MetadataItems(*dataset)) map.about.emplace_back(key, value);
  // Comes last, when the features and rejected sources with their stored numbers are all in the
  // map.
  NumberSources(map);
  return map;
}

// Needs a map with a CRS that GDAL can parse and transform to WGS 84. The full KML is built first,
// so nothing is written when a step before the packing fails.
bool WriteHeatKmz(const std::string& path, const HeatMap& map, const std::string& name,
                  const std::string& description, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  OGRSpatialReference crs;
  OGRSpatialReference lonlat;
  lonlat.SetWellKnownGeogCS("WGS84");
  // Without this GDAL would use the authority's axis order for WGS 84, latitude first, and the
  // coordinates in the KML would be swapped.
  lonlat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (crs.importFromWkt(map.crs_wkt.c_str()) != OGRERR_NONE) {
    error = "the heat map has no CRS";
    return false;
  }
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const CoordinateTransform to_lonlat(OGRCreateCoordinateTransformation(&crs, &lonlat));
  if (!to_lonlat) {
    error = trap.Text("no transformation to WGS 84");
    return false;
  }
  const std::string kml = HeatKml(map, name, description, *to_lonlat);
  // Checked once after the whole text is built, so an error caught at any single point stops the
  // KMZ before it is written.
  if (trap.Failed()) {
    error = trap.Text();
    return false;
  }
  const KmzEntry entries[] = {{"doc.kml", kml}};
  return WriteKmzEntries(path, entries, error);
}

}  // namespace cg
