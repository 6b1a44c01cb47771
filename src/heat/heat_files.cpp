#include "heat/heat_files.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/kmz_writer.h"
#include "platform/time_zone.h"
#include "util/markup_text.h"
#include "util/paths.h"

namespace cg {
namespace {

struct CtDeleter {
  void operator()(OGRCoordinateTransformation* ct) const {
    OGRCoordinateTransformation::DestroyCT(ct);
  }
};
using CoordinateTransform = std::unique_ptr<OGRCoordinateTransformation, CtDeleter>;

// ---- GeoPackage

bool AddLayer(GDALDataset& dataset, const HeatMap& map, HeatClass heat_class,
              OGRSpatialReference* crs) {
  const OGRwkbGeometryType type = heat_class == HeatClass::kIsolated ? wkbPoint : wkbMultiPolygon;
  OGRLayer* layer = dataset.CreateLayer(HeatLayerName(heat_class), crs, type, nullptr);
  if (layer == nullptr) return false;
  struct FieldDef {
    const char* name;
    OGRFieldType type;
  };
  const FieldDef fields[] = {{"class", OFTString},      {"area_m2", OFTReal},
                             {"length_m", OFTReal},     {"max_cnt_a", OFTInteger},
                             {"max_cnt_b", OFTInteger}, {"first_seen", OFTDateTime}};
  for (const FieldDef& def : fields) {
    OGRFieldDefn field(def.name, def.type);
    if (layer->CreateField(&field) != OGRERR_NONE) return false;
  }
  if (layer->StartTransaction() != OGRERR_NONE) return false;
  for (const HeatFeature& f : map.features) {
    if (f.heat_class != heat_class) continue;
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("class", HeatClassName(heat_class));
    feature.SetField("area_m2", f.area_m2);
    if (heat_class == HeatClass::kPerimeter) feature.SetField("length_m", f.length_m);
    feature.SetField("max_cnt_a", f.max_a);
    feature.SetField("max_cnt_b", f.max_b);
    if (f.first_seen) {
      std::tm utc{};
      gmtime_r(&*f.first_seen, &utc);
      feature.SetField("first_seen", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                       utc.tm_min, static_cast<float>(utc.tm_sec), 100);
    }
    feature.SetGeometry(f.geometry.get());
    if (layer->CreateFeature(&feature) != OGRERR_NONE) return false;
  }
  return layer->CommitTransaction() == OGRERR_NONE;
}

// ---- KML

std::string Coordinates(const OGRLinearRing& ring, OGRCoordinateTransformation& to_lonlat) {
  std::string text;
  char point[64];
  for (int k = 0; k < ring.getNumPoints(); ++k) {
    double x = ring.getX(k), y = ring.getY(k);
    if (!to_lonlat.Transform(1, &x, &y)) continue;
    std::snprintf(point, sizeof point, "%s%.8f,%.8f,0", text.empty() ? "" : " ", x, y);
    text += point;
  }
  return text;
}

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
    std::string label = key.starts_with("CINDRAL_") ? key.substr(8) : key;
    for (std::size_t i = 1; i < label.size(); ++i) {
      label[i] = label[i] == '_' ? ' ' : static_cast<char>(std::tolower(label[i]));
    }
    text += "\n" + label + ": " + value;
  }
  return text;
}

std::string HeatKml(const HeatMap& map, const std::string& name, const std::string& description,
                    OGRCoordinateTransformation& to_lonlat) {
  std::string kml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
      XmlText(name) + "</name>\n<description>" + XmlText(AboutText(description, map)) +
      "</description>\n" + kStyles;
  for (const HeatClass heat_class : kHeatClasses) {
    kml += "<Folder><name>" + XmlText(HeatClassName(heat_class)) + "</name>\n";
    int number = 0;
    for (const HeatFeature& f : map.features) {
      if (f.heat_class != heat_class || !f.geometry) continue;
      ++number;
      // Points carry a label on the map: the source's number and when it was seen.
      std::string label = HeatClassName(heat_class);
      if (heat_class == HeatClass::kIsolated) {
        label = "Heat " + std::to_string(number);
        if (f.first_seen) label += " " + IsoUtcText(*f.first_seen).substr(11, 5) + "Z";
      }
      kml += "<Placemark><name>" + XmlText(label) + "</name><description>" +
             XmlText(FeatureDescription(f)) + "</description>";
      if (f.first_seen)
        kml += "<TimeStamp><when>" + IsoUtcText(*f.first_seen) + "</when></TimeStamp>";
      kml += "<styleUrl>#" + std::string(HeatStyleId(heat_class)) + "</styleUrl>" +
             GeometryKml(*f.geometry, to_lonlat) + "</Placemark>\n";
    }
    kml += "</Folder>\n";
  }
  return kml + "</Document>\n</kml>\n";
}

}  // namespace

HeatPaths HeatPathsFor(const std::string& output_dir, const std::string& name) {
  HeatPaths paths;
  paths.directory = WithoutTrailingSeparator(output_dir) + kSep + "gis";
  const std::string stem = paths.directory + kSep + name;
  paths.gpkg = stem + "_heat.gpkg";
  paths.kmz = stem + "_heat.kmz";
  return paths;
}

bool WriteHeatGpkg(const std::string& path, const HeatMap& map, std::string& error) {
  const auto write = [&](const std::string& temp_path) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    OGRSpatialReference crs;
    const bool has_crs =
        !map.crs_wkt.empty() && crs.importFromWkt(map.crs_wkt.c_str()) == OGRERR_NONE;
    // The driver makes its own file: the empty temporary gives way to it under the same name.
    VSIUnlink(temp_path.c_str());
    if (driver == nullptr) return false;
    const GdalDataset handle(
        GDALDataset::ToHandle(driver->Create(temp_path.c_str(), 0, 0, 0, GDT_Unknown, nullptr)));
    GDALDataset* dataset = GDALDataset::FromHandle(handle.get());
    bool ok = dataset != nullptr;
    for (const HeatClass heat_class : kHeatClasses) {
      ok = ok && AddLayer(*dataset, map, heat_class, has_crs ? &crs : nullptr);
    }
    for (const auto& [key, value] : map.about) {
      ok = ok && dataset->SetMetadataItem(key.c_str(), value.c_str()) == CE_None;
    }
    return ok;  // closing the dataset finishes the file
  };
  return WriteThroughGdal(path, "GDAL could not write the GeoPackage", write, error);
}

bool WriteHeatKmz(const std::string& path, const HeatMap& map, const std::string& name,
                  const std::string& description, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  OGRSpatialReference crs;
  OGRSpatialReference lonlat;
  lonlat.SetWellKnownGeogCS("WGS84");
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
  if (trap.Failed()) {
    error = trap.Text();
    return false;
  }
  const KmzEntry entries[] = {{"doc.kml", kml}};
  return WriteKmzEntries(path, entries, error);
}

std::optional<HeatMap> ReadHeatGpkg(const std::string& path, std::string& error) {
  EnsureGdalRegistered();
  HeatMap map;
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
    if (map.crs_wkt.empty() && layer->GetSpatialRef() != nullptr) {
      char* wkt = nullptr;
      layer->GetSpatialRef()->exportToWkt(&wkt);
      map.crs_wkt = wkt != nullptr ? wkt : "";
      CPLFree(wkt);
    }
    layer->ResetReading();
    while (OGRFeatureUniquePtr f{layer->GetNextFeature()}) {
      HeatFeature feature;
      feature.heat_class = heat_class;
      feature.area_m2 = f->GetFieldAsDouble("area_m2");
      feature.length_m = f->GetFieldAsDouble("length_m");
      feature.max_a = f->GetFieldAsInteger("max_cnt_a");
      feature.max_b = f->GetFieldAsInteger("max_cnt_b");
      const int seen = f->GetFieldIndex("first_seen");
      if (seen >= 0 && f->IsFieldSetAndNotNull(seen)) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, tz = 0;
        float s = 0.0f;
        f->GetFieldAsDateTime(seen, &y, &mo, &d, &h, &mi, &s, &tz);
        std::tm utc{};
        utc.tm_year = y - 1900;
        utc.tm_mon = mo - 1;
        utc.tm_mday = d;
        utc.tm_hour = h;
        utc.tm_min = mi;
        utc.tm_sec = static_cast<int>(s);
        feature.first_seen = timegm(&utc);
      }
      OGRGeometry* geometry = f->StealGeometry();
      if (geometry == nullptr) continue;
      feature.geometry.reset(geometry);
      map.features.push_back(std::move(feature));
    }
  }
  return map;
}

}  // namespace cg
