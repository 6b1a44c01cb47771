/*
 * Applies an interpreter's changes to a heat map and keeps them in a journal for replay. JSON text
 * becomes HeatChange values; Apply brings each geometry into the map's CRS and hands it to Reject,
 * Add or Reshape, which edit the HeatMap and answer with an Outcome. SaveHeatCorrections reads the
 * map and journal, applies the new changes, and writes the map files before the journal and log.
 * KeepHeatCorrections replays the whole journal on a map made anew and writes nothing itself. Both
 * go through Apply, so saving and replaying match changes to the map by the same rules.
 */
#include "heat/heat_corrections.h"

#include <cpl_json.h>
#include <ogr_api.h>
#include <ogr_spatialref.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

#include "export/gdal_session.h"
#include "heat/heat_files.h"
#include "platform/time_zone.h"
#include "util/atomic_file.h"
#include "util/files.h"
#include "util/json_writer.h"
#include "util/paths.h"

namespace cg {
namespace {

// A source rejected or added is the isolated source within this of where the change puts it:
// the distance at which two passes' sightings are one source.
constexpr double kSameSourceM = 15.0;

struct CtDeleter {
  void operator()(OGRCoordinateTransformation* ct) const {
    OGRCoordinateTransformation::DestroyCT(ct);
  }
};
using CoordinateTransform = std::unique_ptr<OGRCoordinateTransformation, CtDeleter>;

// Between the map's CRS and WGS 84 longitude, latitude.
struct MapTransforms {
  CoordinateTransform to_map;
  CoordinateTransform to_lonlat;
};

// Fails when the WKT cannot be parsed or either direction cannot be built, so a returned value
// holds two non-null transformations and callers dereference them unchecked.
std::optional<MapTransforms> TransformsFor(const std::string& crs_wkt) {
  OGRSpatialReference map_crs;
  OGRSpatialReference lonlat;
  if (map_crs.importFromWkt(crs_wkt.c_str()) != OGRERR_NONE) return std::nullopt;
  lonlat.SetWellKnownGeogCS("WGS84");
  // Without this, GDAL would follow the CRS definition's axis order, latitude first for WGS 84,
  // while GeoJSON and the code below take x as longitude and y as latitude.
  map_crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  lonlat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  MapTransforms t{CoordinateTransform(OGRCreateCoordinateTransformation(&lonlat, &map_crs)),
                  CoordinateTransform(OGRCreateCoordinateTransformation(&map_crs, &lonlat))};
  if (!t.to_map || !t.to_lonlat) return std::nullopt;
  return t;
}

struct KindName {
  HeatChangeKind kind;
  const char* name;
};
// One table serves parsing and writing, so a kind written to the journal reads back as the same
// kind. A new kind needs an entry here, or ParseHeatChanges refuses it and HeatChangesJson writes
// it as "reject".
constexpr KindName kKinds[] = {{HeatChangeKind::kReject, "reject"},
                               {HeatChangeKind::kAdd, "add"},
                               {HeatChangeKind::kReshape, "reshape"}};

std::optional<HeatClass> ClassOfLayer(std::string_view layer) {
  for (const HeatClass c : kHeatClasses) {
    if (layer == HeatLayerName(c)) return c;
  }
  return std::nullopt;
}

// "2025-08-15T21:40:12Z", with or without fractions of a second.
std::optional<std::time_t> ParseIsoUtc(const std::string& text) {
  std::tm utc{};
  char zone = 0;
  int consumed = 0;
  // %n is not counted in the result, so six means that all fields matched and `consumed` is set.
  // For "2025-08-15T21:40:12.5Z" it is 19; the fraction moves `at` to 21, where the Z has to be
  // the last character.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed) != 6) {
    return std::nullopt;
  }
  std::size_t at = static_cast<std::size_t>(consumed);
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) ++at;
  }
  if (at < text.size()) zone = text[at];
  if (zone != 'Z' || at + 1 != text.size()) return std::nullopt;
  // std::tm counts years from 1900 and months from 0, so August 2025 becomes 125 and 7. timegm
  // reads the fields as UTC, where mktime would apply the local zone.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return timegm(&utc);
}

// The geometry of a change in the map's CRS, or null when it is not of the change's kind.
OGRGeometryUniquePtr MapGeometry(const HeatChange& change, OGRCoordinateTransformation& to_map) {
  OGRGeometryUniquePtr g(OGRGeometryFactory::createFromGeoJson(change.geometry_json.c_str()));
  // Transforms in place, so everything after this works in map coordinates.
  if (!g || g->transform(&to_map) != OGRERR_NONE) return nullptr;
  const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
  if (change.kind == HeatChangeKind::kReshape) {
    if (type != wkbPolygon && type != wkbMultiPolygon) return nullptr;
    // forceToMultiPolygon takes ownership of its argument, hence release(). A single polygon
    // becomes a multipolygon of one part, which lets Reshape call toMultiPolygon without checking.
    return OGRGeometryUniquePtr(OGRGeometryFactory::forceToMultiPolygon(g.release()));
  }
  return type == wkbPoint ? std::move(g) : nullptr;
}

// "44.01234 N, 121.34567 W" of the geometry's centre.
std::string PlaceText(const OGRGeometry& g, OGRCoordinateTransformation& to_lonlat) {
  OGRPoint centre;
  if (g.Centroid(&centre) != OGRERR_NONE) return "an unknown place";
  double lon = centre.getX(), lat = centre.getY();
  if (!to_lonlat.Transform(1, &lon, &lat)) return "an unknown place";
  char text[64];
  // The sign goes into the letter: -121.34567 prints as "121.34567 W", and zero counts as N or E.
  // Five decimals of latitude are about a metre.
  std::snprintf(text, sizeof text, "%.5f %c, %.5f %c", std::fabs(lat), lat < 0 ? 'S' : 'N',
                std::fabs(lon), lon < 0 ? 'W' : 'E');
  return text;
}

// The result of one change: with `done` the text says what it did, otherwise why it did not apply.
struct Outcome {
  bool done = false;
  std::string text;
};

// The isolated source (among `features`, or the rejected ones) nearest the point within the
// distance of one source; its index, or none.
template <typename Get>
std::optional<std::size_t> Nearest(std::size_t count, Get get, const OGRPoint& p) {
  std::optional<std::size_t> best;
  // Starting at the limit makes it inclusive: of sources 4 and 9 from the point the first wins,
  // one at exactly 15 still counts, and one at 16 does not. Distances are in the map's CRS units.
  double best_m = kSameSourceM;
  for (std::size_t k = 0; k < count; ++k) {
    const HeatFeature* f = get(k);
    if (f == nullptr || !f->geometry || wkbFlatten(f->geometry->getGeometryType()) != wkbPoint) {
      continue;
    }
    const OGRPoint* q = f->geometry->toPoint();
    const double m = std::hypot(p.getX() - q->getX(), p.getY() - q->getY());
    if (m <= best_m) {
      best_m = m;
      best = k;
    }
  }
  return best;
}

std::optional<std::size_t> NearestSource(HeatMap& map, const OGRPoint& p) {
  return Nearest(
      map.features.size(),
      [&](std::size_t k) {
        // A null makes Nearest skip the feature while k stays an index into map.features, which
        // Reject needs to erase the right element.
        return map.features[k].heat_class == HeatClass::kIsolated ? &map.features[k] : nullptr;
      },
      p);
}

// Moves the nearest isolated source to map.rejected instead of deleting it; that list is what lets
// a repeated rejection be recognised.
Outcome Reject(HeatMap& map, const OGRPoint& p, std::time_t at, const std::string& place) {
  if (const std::optional<std::size_t> k = NearestSource(map, p)) {
    const int number = map.features[*k].number;
    map.rejected.push_back(RejectedHeat{.source = std::move(map.features[*k]), .rejected_at = at});
    map.features.erase(map.features.begin() + static_cast<std::ptrdiff_t>(*k));
    return {true, "rejected isolated heat source " + std::to_string(number) + " at " + place};
  }
  // No source on the map is near, but one rejected earlier may be, as when a change is applied
  // again to a map that already holds it. That counts as done, so it is not reported as missing.
  const auto rejected = [&](std::size_t k) { return &map.rejected[k].source; };
  if (Nearest(map.rejected.size(), rejected, p)) {
    return {true, "rejected the isolated heat source at " + place + " (rejected already)"};
  }
  return {false, "the isolated heat source at " + place + " to reject is not on the map"};
}

Outcome Add(HeatMap& map, OGRGeometryUniquePtr point, const std::string& place) {
  const OGRPoint& p = *point->toPoint();
  for (const HeatFeature& f : map.features) {
    if (f.heat_class != HeatClass::kIsolated || !f.geometry) continue;
    const OGRPoint* q = f.geometry->toPoint();
    // Far tighter than kSameSourceM: a new source 5 units from an existing one is still added,
    // while repeating an addition changes nothing.
    if (std::hypot(p.getX() - q->getX(), p.getY() - q->getY()) < 1.0) {
      return {true, "added an isolated heat source at " + place + " (there already)"};
    }
  }
  HeatFeature added;
  added.heat_class = HeatClass::kIsolated;
  added.geometry = std::move(point);
  map.features.push_back(std::move(added));
  // Has to run before the message below reads the new source's number.
  NumberSources(map);
  return {true, "added isolated heat source " + std::to_string(map.features.back().number) +
                    " at " + place};
}

// The outline of the class that the new shape overlaps most takes the shape.
Outcome Reshape(HeatMap& map, HeatClass heat_class, OGRGeometryUniquePtr shape,
                const std::string& place) {
  HeatFeature* best = nullptr;
  double best_overlap = 0.0;
  for (HeatFeature& f : map.features) {
    if (f.heat_class != heat_class || !f.geometry || !f.geometry->Intersects(shape.get())) continue;
    const OGRGeometryUniquePtr common(f.geometry->Intersection(shape.get()));
    const double overlap = common ? OGR_G_Area(OGRGeometry::ToHandle(common.get())) : 0.0;
    // Outlines compete by shared area: with overlaps of 120 and 300 the second takes the shape.
    // One that merely touches it has area 0 and is not chosen, since the comparison is strict.
    if (overlap > best_overlap) {
      best_overlap = overlap;
      best = &f;
    }
  }
  const std::string what = HeatClassName(heat_class);
  if (best == nullptr)
    return {false, "the " + what + " outline at " + place + " is not on the map"};
  const double before_m2 = best->area_m2;
  // Given away only now, as the loop above still needed the shape. It replaces the old outline
  // whole, and area and length are computed from it so that they agree with the geometry.
  best->geometry = std::move(shape);
  best->area_m2 = OGR_G_Area(OGRGeometry::ToHandle(best->geometry.get()));
  best->length_m = 0.0;
  for (const OGRPolygon* polygon : *best->geometry->toMultiPolygon()) {
    // Every ring counts, so the length includes the edges of holes.
    for (const OGRLinearRing* ring : *polygon) best->length_m += ring->get_Length();
  }
  char areas[96];
  std::snprintf(areas, sizeof areas, " (area %.0f m2, before %.0f m2)", best->area_m2, before_m2);
  return {true, "reshaped the " + what + " outline at " + place + areas};
}

Outcome Apply(HeatMap& map, const HeatChange& change, MapTransforms& t) {
  OGRGeometryUniquePtr g = MapGeometry(change, *t.to_map);
  if (!g) return {false, "a change whose geometry does not fit it was left out"};
  // Taken first, because Add and Reshape receive the geometry by move.
  const std::string place = PlaceText(*g, *t.to_lonlat);
  switch (change.kind) {
    case HeatChangeKind::kReject:
      // MapGeometry lets only points through for a rejection or an addition, so toPoint is valid.
      return Reject(map, *g->toPoint(), change.at, place);
    case HeatChangeKind::kAdd:
      return Add(map, std::move(g), place);
    case HeatChangeKind::kReshape:
      break;
  }
  return Reshape(map, change.heat_class, std::move(g), place);
}

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Commit is tried only if the file is still ok after the write; either failure hands the file's
// own message to the caller.
bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  AtomicFile file(path);
  if (file.ok() && file.Stream() != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file.Stream());
  }
  if (!file.ok() || !file.Commit()) {
    error = file.error();
    return false;
  }
  return true;
}

// Overwrites the value of an existing key and appends otherwise, so repeated saves do not pile up
// entries.
void SetAbout(HeatMap& map, const std::string& key, const std::string& value) {
  for (auto& item : map.about) {
    if (item.first == key) {
      item.second = value;
      return;
    }
  }
  map.about.emplace_back(key, value);
}

// Callers pass figures of the whole journal, so one new change after two earlier ones reads "3
// changes".
std::string CorrectedText(std::size_t count, std::time_t last, const std::string& name) {
  return std::to_string(count) + (count == 1 ? " change" : " changes") +
         " by the interpreter, the last at " + IsoUtcText(last) + "; see " + name +
         "_interpreter_log.txt";
}

std::string CountText(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Writes the corrected map's files, then the journal and the log with the new changes.
bool WriteCorrected(const std::string& output_dir, const std::string& name, const HeatMap& map,
                    const std::vector<HeatChange>& journal, const std::string& log_lines,
                    std::string& error) {
  const HeatPaths paths = HeatPathsFor(output_dir, name);
  const std::string description = "Heat map of " + name + ", corrected by the interpreter\n" +
                                  HeatSummaryText(SummariseHeat(map));
  std::string why;
  // The steps stop at the first failure, with the file's path put before the reason. The journal
  // and log come last, so they are not extended when a map file could not be written.
  if (!WriteHeatGpkg(paths.gpkg, map, why)) {
    error = paths.gpkg + ": " + why;
    return false;
  }
  if (!WriteHeatKmz(paths.kmz, map, name + " heat", description, why)) {
    error = paths.kmz + ": " + why;
    return false;
  }
  const std::string journal_path = HeatCorrectionsPath(output_dir, name);
  if (!WriteText(journal_path, HeatChangesJson(journal), why)) {
    error = journal_path + ": " + why;
    return false;
  }
  const std::string log_path = InterpreterLogPath(output_dir, name);
  // The old log is read back and written again with the new lines at its end; a log that does not
  // exist yet counts as empty.
  if (!WriteText(log_path, ReadText(log_path).value_or("") + log_lines, why)) {
    error = log_path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace

std::string HeatCorrectionsPath(const std::string& output_dir, const std::string& name) {
  return HeatPathsFor(output_dir, name).directory + kSep + name + "_heat_corrections.json";
}

std::string InterpreterLogPath(const std::string& output_dir, const std::string& name) {
  return HeatPathsFor(output_dir, name).directory + kSep + name + "_interpreter_log.txt";
}

std::optional<std::vector<HeatChange>> ParseHeatChanges(std::string_view json, std::time_t now,
                                                        std::string& error) {
  CPLJSONDocument document;
  const GdalErrorTrap trap;  // the parser's complaint goes into the message, not onto stderr
  if (!document.LoadMemory(std::string(json))) {
    error = "the changes are not JSON (" + trap.Text("unreadable") + ")";
    return std::nullopt;
  }
  const CPLJSONArray list = document.GetRoot().ToArray();
  if (!list.IsValid()) {
    error = "the changes are not a list";
    return std::nullopt;
  }
  std::vector<HeatChange> changes;
  for (int k = 0; k < list.Size(); ++k) {
    const CPLJSONObject item = list[k];
    const std::string kind = item.GetString("kind");
    const std::optional<HeatClass> heat_class = ClassOfLayer(item.GetString("layer"));
    HeatChange change;
    const KindName* known = nullptr;
    for (const KindName& n : kKinds) known = kind == n.name ? &n : known;
    const CPLJSONObject geometry = item.GetObj("geometry");
    // Rejecting and adding go only with isolated sources, reshaping only with the other classes.
    // The last test compares two yes/no answers: reshape with isolated_heat gives false != true
    // and is refused, reject with isolated_heat gives true != true and passes. It dereferences
    // both lookups, so their checks come first.
    if (known == nullptr || !heat_class || geometry.GetType() != CPLJSONObject::Type::Object ||
        (known->kind != HeatChangeKind::kReshape) != (*heat_class == HeatClass::kIsolated)) {
      error = "change " + std::to_string(k + 1) + " is not a rejection, an addition of an " +
              "isolated heat source or a new outline of a heat polygon";
      return std::nullopt;
    }
    change.kind = known->kind;
    change.heat_class = *heat_class;
    // Kept as GeoJSON text, so the change stays independent of the map's CRS. Whether it is a
    // point or a polygon is checked only when it is applied.
    change.geometry_json = geometry.Format(CPLJSONObject::PrettyFormat::Plain);
    change.at = ParseIsoUtc(item.GetString("at")).value_or(now);
    changes.push_back(std::move(change));
  }
  return changes;
}

std::string HeatChangesJson(std::span<const HeatChange> changes) {
  JsonWriter w(JsonWriter::Layout::kLines);
  w.BeginArray();
  for (const HeatChange& c : changes) {
    const char* kind = "reject";
    for (const KindName& n : kKinds) kind = c.kind == n.kind ? n.name : kind;
    w.BeginObject();
    w.Key("kind").String(kind);
    w.Key("layer").String(HeatLayerName(c.heat_class));
    w.Key("at").String(IsoUtcText(c.at));
    w.Key("geometry").Raw(c.geometry_json);
    w.EndObject();
  }
  w.EndArray();
  return w.Text() + "\n";
}

std::optional<std::vector<HeatChange>> ReadHeatCorrections(const std::string& path,
                                                           std::string& error) {
  // A missing journal is an empty one, but one that exists and cannot be read is an error. If
  // SaveHeatCorrections took the second for empty, it would write a new journal over the old
  // entries.
  if (!Exists(path)) return std::vector<HeatChange>{};
  const std::optional<std::string> text = ReadText(path);
  if (!text) {
    error = "cannot read the file";
    return std::nullopt;
  }
  // Passing 0 as `now` gives an entry without a readable time the Unix epoch, so repeated reads
  // agree.
  return ParseHeatChanges(*text, 0, error);
}

AppliedChanges ApplyHeatChanges(HeatMap& map, std::span<const HeatChange> changes) {
  AppliedChanges applied;
  NumberSources(map);  // the changes name sources by these numbers
  std::optional<MapTransforms> t = TransformsFor(map.crs_wkt);
  for (const HeatChange& change : changes) {
    // Without a CRS each change still gets its own message, so `done` and `missing` together match
    // the number of changes.
    if (!t) {
      applied.missing.push_back("the heat map has no CRS to place the change in");
      continue;
    }
    Outcome outcome = Apply(map, change, *t);
    (outcome.done ? applied.done : applied.missing).push_back(std::move(outcome.text));
  }
  return applied;
}

std::optional<std::string> SaveHeatCorrections(const std::string& output_dir,
                                               const std::string& name,
                                               std::span<const HeatChange> changes,
                                               HeatCorrectionFollower* follower,
                                               std::string& error) {
  // GDAL's drivers have to be registered before the GeoPackage can be opened.
  EnsureGdalRegistered();
  const HeatPaths paths = HeatPathsFor(output_dir, name);
  std::string why;
  std::optional<HeatMap> map = ReadHeatGpkg(paths.gpkg, why);
  if (!map) {
    error = "cannot read " + paths.gpkg + ": " + why;
    return std::nullopt;
  }
  const std::string journal_path = HeatCorrectionsPath(output_dir, name);
  std::optional<std::vector<HeatChange>> journal = ReadHeatCorrections(journal_path, why);
  if (!journal) {
    error = "cannot read " + journal_path + ": " + why;
    return std::nullopt;
  }
  std::string log_lines;
  std::vector<HeatChange> saved;
  std::vector<std::string> missing;
  std::optional<MapTransforms> t = TransformsFor(map->crs_wkt);
  if (!t) {
    error = paths.gpkg + " has no CRS to place the changes in";
    return std::nullopt;
  }
  for (const HeatChange& change : changes) {
    Outcome outcome = Apply(*map, change, *t);
    if (!outcome.done) {
      missing.push_back(std::move(outcome.text));
      continue;
    }
    // Only changes that took effect reach the journal and log. `saved` holds this round alone, for
    // the count and the follower, while `journal` also holds the earlier rounds.
    saved.push_back(change);
    journal->push_back(change);
    log_lines += IsoUtcText(change.at) + "  " + name + "  " + outcome.text + "\n";
  }
  // No change took effect, so no file is touched; the caller gets a message, not an error.
  if (saved.empty()) {
    std::string text = "Nothing to save.";
    for (const std::string& m : missing) text += "\nNot saved: " + m + ".";
    return text;
  }
  if (!journal->empty()) {
    SetAbout(*map, "CINDRAL_CORRECTED", CorrectedText(journal->size(), journal->back().at, name));
  }
  if (!WriteCorrected(output_dir, name, *map, *journal, log_lines, error)) return std::nullopt;
  std::string text = "Saved " + CountText(saved.size(), "change", "changes") + " to " +
                     FileNamePart(paths.gpkg) + " and " + FileNamePart(paths.kmz) + ".";
  for (const std::string& m : missing) text += "\nNot saved: " + m + ".";
  std::string followed;
  // Runs only once the files are written. A follower that fails adds its reason to the message,
  // but the changes still count as saved.
  if (follower != nullptr &&
      !follower->FollowCorrections(output_dir, name, *map, saved, followed)) {
    text += "\nThe incident package does not show them yet: " + followed;
  } else if (!followed.empty()) {
    text += "\n" + followed;
  }
  return text;
}

std::string KeepHeatCorrections(const std::string& output_dir, const std::string& name,
                                HeatMap& map) {
  const std::string path = HeatCorrectionsPath(output_dir, name);
  std::string error;
  const std::optional<std::vector<HeatChange>> journal = ReadHeatCorrections(path, error);
  if (!journal) {
    return name + ": heat map: the interpreter's corrections in " + path + " could not be read (" +
           error + "); they are not applied and the file is kept";
  }
  if (journal->empty()) return "";
  const AppliedChanges applied = ApplyHeatChanges(map, *journal);
  // Counts the whole journal, including entries that did not apply: with 4 of 5 applied, this note
  // says 5 changes and the message below 4 corrections.
  SetAbout(map, "CINDRAL_CORRECTED", CorrectedText(journal->size(), journal->back().at, name));
  std::string text = name +
                     ": heat map: " + CountText(applied.done.size(), "correction", "corrections") +
                     " of the interpreter kept";
  if (!applied.missing.empty()) {
    text += "; " +
            CountText(applied.missing.size(), "correction no longer applies",
                      "corrections no longer apply") +
            " (kept in " + path + "):";
    for (const std::string& m : applied.missing) text += "\n" + m;
  }
  return text;
}

}  // namespace cg
