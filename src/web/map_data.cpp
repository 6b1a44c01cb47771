/*
 * Gathers what the map page draws for one mission group or one run and returns it as a single JSON
 * text. MapChoices turns the job table into a list of maps, ChooseMap picks one and MapRuns gives
 * its run titles. MapDataJson then passes those titles to writers that append to one JsonWriter in
 * turn, each closing its array or object even when a source file is absent. The flight lines are
 * written before the roads and rivers because the box around them sets the area those are clipped
 * to.
 */
#include "web/map_data.h"

#include <fcntl.h>
#include <gdal_priv.h>
#include <ogr_api.h>
#include <ogr_spatialref.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/mosaic_export.h"
#include "export/ortho_export.h"
#include "heat/heat_files.h"
#include "logdata/log_codec.h"
#include "logdata/log_file.h"
#include "logdata/log_rec.h"
#include "mosaic/map_overlays.h"
#include "platform/beneath_open.h"
#include "platform/time_zone.h"
#include "util/files.h"
#include "util/json_writer.h"
#include "util/paths.h"

namespace cg::web {

namespace {

constexpr int kFlightLinePoints = 400;
// The log holds angles in thousandths of an arc second, 3600 times 1000 to the degree, so
// 162000000 becomes 45 degrees.
constexpr double kMilliArcSecondsPerDegree = 3.6e6;
// Roads and rivers are taken this far around the flight lines, degrees (beyond the swath).
constexpr double kMapLayerMarginDeg = 0.15;

struct CtDeleter {
  void operator()(OGRCoordinateTransformation* ct) const {
    OGRCoordinateTransformation::DestroyCT(ct);
  }
};
using CoordinateTransform = std::unique_ptr<OGRCoordinateTransformation, CtDeleter>;

// Gives null when the WKT cannot be read, empty text included, or when GDAL finds no way between
// the two systems; callers test for that before use.
CoordinateTransform ToLonLat(const std::string& crs_wkt) {
  OGRSpatialReference crs;
  OGRSpatialReference lonlat;
  if (crs.importFromWkt(crs_wkt.c_str()) != OGRERR_NONE) return nullptr;
  lonlat.SetWellKnownGeogCS("WGS84");
  // Both systems are set to x before y, so a converted point comes out as longitude, latitude.
  // Without this the WGS84 side would follow its official latitude-first order and the pairs in
  // the JSON would be swapped.
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  lonlat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return CoordinateTransform(OGRCreateCoordinateTransformation(&crs, &lonlat));
}

// A GeoJSON geometry in longitude, latitude; empty when it cannot be converted.
std::string LonLatJson(const OGRGeometry& geometry, OGRCoordinateTransformation& to_lonlat) {
  // transform() changes a geometry in place, so a clone is converted and the caller's feature
  // keeps its own coordinates.
  const OGRGeometryUniquePtr copy(geometry.clone());
  if (!copy || copy->transform(&to_lonlat) != OGRERR_NONE) return {};
  // Eight decimals of a degree are a millimetre.
  const char* options[] = {"COORDINATE_PRECISION=8", nullptr};
  char* json = OGR_G_ExportToJsonEx(OGRGeometry::ToHandle(copy.get()), const_cast<char**>(options));
  std::string text = json != nullptr ? json : "";
  CPLFree(json);
  return text;
}

// The path of the file the window may fetch at `path`, links resolved; empty when it may not.
std::string Fetchable(const std::string& path, const LinkedFiles& linked) {
  return ProductFileFor(path, linked).value_or("");
}

// Starts inside out, west at 1e300 and east at -1e300, so the first point added sets all four
// sides and Empty() holds until then.
struct LonLatBox {
  double west = 1e300, south = 1e300, east = -1e300, north = -1e300;
  bool Empty() const { return west > east; }
  void Add(double lon, double lat) {
    west = std::min(west, lon);
    east = std::max(east, lon);
    south = std::min(south, lat);
    north = std::max(north, lat);
  }
};

// ---- imagery

// West, south, east and north (degrees) of a raster's corners.
std::optional<std::array<double, 4>> LonLatBounds(GDALDataset& dataset,
                                                  const OGRSpatialReference& crs) {
  double t[6];
  if (dataset.GetGeoTransform(t) != CE_None) return std::nullopt;
  char* wkt = nullptr;
  crs.exportToWkt(&wkt);
  const CoordinateTransform to_lonlat = ToLonLat(wkt != nullptr ? wkt : "");
  CPLFree(wkt);
  if (!to_lonlat) return std::nullopt;
  LonLatBox box;
  // Column 0 and the width, row 0 and the height give the outer corners. With the origin at
  // 500000, 4000000 and 0.5 m pixels, a raster of 1000 by 800 has its far corner at 500500,
  // 3999600. All four are converted because a rectangle in the projection is generally not one in
  // degrees.
  for (const int col : {0, dataset.GetRasterXSize()}) {
    for (const int row : {0, dataset.GetRasterYSize()}) {
      double x = t[0] + col * t[1] + row * t[2];
      double y = t[3] + col * t[4] + row * t[5];
      if (to_lonlat->Transform(1, &x, &y)) box.Add(x, y);
    }
  }
  if (box.Empty()) return std::nullopt;
  return std::array<double, 4>{box.west, box.south, box.east, box.north};
}

// A COG's link and its CRS as PROJ text and EPSG code, for the browser to place it.
void WriteImage(JsonWriter& w, const std::string& path, const std::string& label, bool mosaic,
                const LinkedFiles& linked) {
  const std::string reached = Fetchable(path, linked);
  // Both early returns come before BeginObject, so an image that cannot be fetched or has no CRS
  // adds nothing to the array.
  if (reached.empty()) return;
  GdalErrorTrap trap;
  const GdalDataset handle(
      GDALOpenEx(reached.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  GDALDataset* dataset = GDALDataset::FromHandle(handle.get());
  const OGRSpatialReference* crs = dataset != nullptr ? dataset->GetSpatialRef() : nullptr;
  if (crs == nullptr) return;
  char* proj4 = nullptr;
  crs->exportToProj4(&proj4);
  const std::string proj = proj4 != nullptr ? proj4 : "";
  CPLFree(proj4);
  const char* code = crs->GetAuthorityCode(nullptr);
  const std::optional<std::array<double, 4>> bounds = LonLatBounds(*dataset, *crs);
  double t[6] = {0, 0, 0, 0, 0, 0};
  dataset->GetGeoTransform(t);
  w.BeginObject();
  w.Key("label").String(label);
  w.Key("url").String(path);
  w.Key("mosaic").Bool(mosaic);
  w.Key("epsg").String(code != nullptr ? std::string("EPSG:") + code : "");
  w.Key("proj4").String(proj);
  w.Key("pixel_m").Number(std::fabs(t[1]), 3);  // a north-up UTM grid: its cells' side
  if (bounds) {
    w.Key("bounds").BeginArray();
    for (const double v : *bounds) w.Number(v, 7);
    w.EndArray();
  }
  w.EndObject();
}

void WriteImagery(JsonWriter& w, const LinkedFiles& linked, const MapChoice& choice,
                  const std::vector<std::string>& runs) {
  w.Key("imagery").BeginArray();
  if (choice.group) {
    WriteImage(w, MosaicGisPathsFor(linked.output_dir, choice.name).mosaic_tif,
               choice.name + " mosaic", true, linked);
  }
  for (const std::string& title : runs) {
    WriteImage(w, OrthoGisPathsFor(linked.output_dir, title).ortho_tif, title, false, linked);
  }
  w.EndArray();
}

// ---- heat

void WriteHeatFeature(JsonWriter& w, const HeatFeature& f, int number,
                      std::optional<std::time_t> rejected_at, OGRCoordinateTransformation& t) {
  const std::string geometry = LonLatJson(*f.geometry, t);
  if (geometry.empty()) return;
  w.BeginObject();
  w.Key("type").String("Feature");
  w.Key("geometry").Raw(geometry);
  w.Key("properties").BeginObject();
  w.Key("layer").String(rejected_at ? "rejected" : HeatLayerName(f.heat_class));
  w.Key("number").Integer(number);
  w.Key("area_m2").Number(f.area_m2, 1);
  if (f.heat_class == HeatClass::kPerimeter) w.Key("length_m").Number(f.length_m, 1);
  w.Key("max_cnt_a").Integer(f.max_a);
  w.Key("max_cnt_b").Integer(f.max_b);
  w.Key("first_seen");
  if (f.first_seen)
    w.String(IsoUtcText(*f.first_seen));
  else
    w.Null();
  if (rejected_at) w.Key("rejected_at").String(IsoUtcText(*rejected_at));
  w.EndObject();
  w.EndObject();
}

// The heat map's features: isolated sources, kept or rejected, with the numbers the files give
// them (the KMZ's labels); outlines numbered within their layer in the file's order.
void WriteHeat(JsonWriter& w, const LinkedFiles& linked, const MapChoice& choice) {
  const std::string gpkg = Fetchable(HeatPathsFor(linked.output_dir, choice.name).gpkg, linked);
  std::string error;
  // Having no heat file to fetch is a normal state: the collection stays empty and heat_error is
  // blank. When a file is there but cannot be read, the text in error goes to the page.
  const std::optional<HeatMap> map = gpkg.empty() ? std::nullopt : ReadHeatGpkg(gpkg, error);
  const CoordinateTransform t = map ? ToLonLat(map->crs_wkt) : nullptr;
  w.Key("editable").Bool(t != nullptr);
  w.Key("heat_error").String(gpkg.empty() ? "" : error);
  w.Key("heat").BeginObject().Key("type").String("FeatureCollection");
  w.Key("features").BeginArray();
  if (t) {
    // One counter per heat class, indexed by the enum's value, which therefore has to stay below
    // 4.
    std::array<int, 4> numbers{};
    for (const HeatFeature& f : map->features) {
      // Counted before the feature is written, so one whose geometry is dropped still uses up its
      // number and later ones keep theirs. Isolated sources show the number stored with them
      // instead.
      const int ordinal = ++numbers[static_cast<std::size_t>(f.heat_class)];
      WriteHeatFeature(w, f, f.heat_class == HeatClass::kIsolated ? f.number : ordinal,
                       std::nullopt, *t);
    }
    for (const RejectedHeat& r : map->rejected) {
      WriteHeatFeature(w, r.source, r.source.number, r.rejected_at, *t);
    }
  }
  w.EndArray().EndObject();
}

// ---- lines

void WriteLine(JsonWriter& w, const std::vector<std::pair<double, double>>& points, const char* key,
               const std::string& value) {
  w.BeginObject();
  w.Key("type").String("Feature");
  w.Key("geometry").BeginObject().Key("type").String("LineString");
  w.Key("coordinates").BeginArray();
  for (const auto& [lon, lat] : points) w.BeginArray().Number(lon, 7).Number(lat, 7).EndArray();
  w.EndArray().EndObject();
  w.Key("properties").BeginObject().Key(key).String(value).EndObject();
  w.EndObject();
}

LonLatBox WriteFlights(JsonWriter& w, const LinkedFiles& linked,
                       const std::vector<std::string>& runs) {
  LonLatBox box;
  w.Key("flights").BeginObject().Key("type").String("FeatureCollection");
  w.Key("features").BeginArray();
  for (const std::string& title : runs) {
    // The parts are joined without a separator, so input_dir has to end in one. A run whose log is
    // not found is skipped.
    const std::string log = FindIgnoringCase(linked.input_dir + title + ".plf");
    if (log.empty()) continue;
    const std::vector<std::pair<double, double>> line = FlightLine(log, kFlightLinePoints);
    // A LineString needs at least two positions; a shorter line is dropped before it can stretch
    // the box.
    if (line.size() < 2) continue;
    for (const auto& [lon, lat] : line) box.Add(lon, lat);
    WriteLine(w, line, "run", title);
  }
  w.EndArray().EndObject();
  return box;
}

// Takes the box WriteFlights returned. With no flight line there is no area to clip to, and the
// collection is written empty.
void WriteMapLayers(JsonWriter& w, const std::vector<std::string>& folders, const LonLatBox& box) {
  w.Key("map_layers").BeginObject().Key("type").String("FeatureCollection");
  w.Key("features").BeginArray();
  if (!box.Empty()) {
    ClipRect clip;
    // The order is west, north, east, south. Flights from 10.00 to 10.20 east and 45.00 to 45.10
    // north take in lines from 9.85 to 10.35 and from 44.85 to 45.25.
    clip.Set(box.west - kMapLayerMarginDeg, box.north + kMapLayerMarginDeg,
             box.east + kMapLayerMarginDeg, box.south - kMapLayerMarginDeg);
    const std::vector<std::string> paths = FindMapLayers(folders);
    for (std::size_t k = 0; k < paths.size(); ++k) {
      // The paths run parallel to kMapLayers, so an empty entry is skipped here and not removed: k
      // has to go on naming the right layer.
      if (paths[k].empty()) continue;
      for (const ShapeLine& line : ReadShapeLines(paths[k], clip)) {
        WriteLine(w, line, "layer", std::string(kMapLayers[k].name));
      }
    }
  }
  w.EndArray().EndObject();
}

void WriteChoices(JsonWriter& w, const LinkedFiles& linked) {
  w.Key("choices").BeginArray();
  for (const MapChoice& c : MapChoices(linked)) {
    w.BeginObject().Key("kind").String(c.group ? "group" : "run").Key("name").String(c.name);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

std::vector<MapChoice> MapChoices(const LinkedFiles& linked) {
  std::vector<MapChoice> choices;
  for (const std::string& group : linked.groups) {
    // Runs of one group repeat its name, so only its first appearance counts: groups A, blank, A,
    // B give A, then B. Titles are not compared this way.
    const bool listed = std::any_of(choices.begin(), choices.end(),
                                    [&](const MapChoice& c) { return c.name == group; });
    if (!group.empty() && !listed) choices.push_back(MapChoice{.group = true, .name = group});
  }
  for (const std::string& title : linked.titles) {
    if (!title.empty()) choices.push_back(MapChoice{.group = false, .name = title});
  }
  return choices;
}

// A group name takes precedence: with both given the run is ignored, and an unknown group gives
// nothing even if the run exists. With neither, the first entry is used, which is a run when the
// table names no group; an empty table gives nothing.
std::optional<MapChoice> ChooseMap(const LinkedFiles& linked, std::string_view group,
                                   std::string_view run) {
  const std::vector<MapChoice> choices = MapChoices(linked);
  for (const MapChoice& c : choices) {
    if (!group.empty() && c.group && c.name == group) return c;
    if (group.empty() && !run.empty() && !c.group && c.name == run) return c;
  }
  if (group.empty() && run.empty() && !choices.empty()) return choices.front();
  return std::nullopt;
}

std::vector<std::string> MapRuns(const LinkedFiles& linked, const MapChoice& choice) {
  if (!choice.group) return {choice.name};
  std::vector<std::string> runs;
  // Entry k of titles and entry k of groups describe the same run; the loop stops at the shorter
  // list.
  for (std::size_t k = 0; k < linked.titles.size() && k < linked.groups.size(); ++k) {
    if (linked.groups[k] == choice.name) runs.push_back(linked.titles[k]);
  }
  return runs;
}

std::string MapDataJson(const LinkedFiles& linked, const MapChoice& choice,
                        const std::vector<std::string>& map_layer_folders) {
  EnsureGdalRegistered();
  const std::vector<std::string> runs = MapRuns(linked, choice);
  JsonWriter w;
  w.BeginObject();
  w.Key("kind").String(choice.group ? "group" : "run");
  w.Key("name").String(choice.name);
  w.Key("runs").BeginArray();
  for (const std::string& title : runs) w.String(title);
  w.EndArray();
  WriteChoices(w, linked);
  WriteImagery(w, linked, choice, runs);
  WriteHeat(w, linked, choice);
  const LonLatBox box = WriteFlights(w, linked, runs);
  WriteMapLayers(w, map_layer_folders, box);
  w.EndObject();
  return w.Text();
}

std::vector<std::pair<double, double>> FlightLine(const std::string& log_path, int points) {
  std::vector<std::pair<double, double>> line;
  const UniqueFd fd(open(log_path.c_str(), O_RDONLY | O_CLOEXEC));
  // The test on points also keeps the division below from meeting zero.
  if (fd.Get() < 0 || points < 2) return line;
  const off_t size = lseek(fd.Get(), 0, SEEK_END);
  // The format version is worked out from the file's length alone, and it sets the record size. A
  // failed lseek gives -1, which is raised to 0 for the unsigned cast and then ends at the size
  // test below.
  const int version = FileVersionForSize(static_cast<std::uint64_t>(std::max<off_t>(size, 0)));
  const std::size_t record_bytes = LogRecordSize(version);
  if (record_bytes == 0 || size <= 0) return line;
  const std::int64_t records = size / static_cast<off_t>(record_bytes);
  // With 4000 records and 400 points the step is 10, which picks records 0, 10 and so on to 3990,
  // then 3999. A log with fewer records than points gets step 1, so none is left out.
  const std::int64_t step = std::max<std::int64_t>(1, records / points);
  std::vector<std::uint8_t> bytes(record_bytes);
  auto rec = std::make_unique<LogRec>();
  std::vector<std::int64_t> picked;  // evenly spread, and the last record: the line's end
  for (std::int64_t r = 0; r < records; r += step) picked.push_back(r);
  if (records > 0 && picked.back() != records - 1) picked.push_back(records - 1);
  for (const std::int64_t r : picked) {
    const off_t at = static_cast<off_t>(r) * static_cast<off_t>(record_bytes);
    // A short read ends the line and keeps the points gathered so far, whereas a record that does
    // not decode is merely passed over.
    if (pread(fd.Get(), bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) {
      break;
    }
    if (!DecodeLogRec(bytes, version, *rec)) continue;
    ApplyPlausibilityCheck(*rec);
    if (!IsPlausible(*rec) || (rec->StatusFlags & kStatusNoNavData) != 0) continue;
    line.emplace_back(rec->Longitude / kMilliArcSecondsPerDegree,
                      rec->Latitude / kMilliArcSecondsPerDegree);
  }
  return line;
}

}  // namespace cg::web
