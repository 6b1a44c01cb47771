/*
 * Makes the heat map files, a GeoPackage and a KMZ, for one run or for a group of runs.
 * MakeRunHeatMap maps the run's counts, adds times from its navigation, applies the kept
 * corrections, sums up and writes. MakeGroupHeatMap starts from the GeoPackages the runs left
 * behind, so those must be written first; it brings them into one CRS, merges the sightings of
 * each class, and nests and numbers the result anew. Both end in WriteFiles, and both report
 * trouble through Fail.
 */
#include "heat/heat_product.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/ortho_export.h"
#include "export/provenance.h"
#include "heat/counts_grid.h"
#include "heat/counts_source.h"
#include "heat/heat_classes.h"
#include "heat/heat_corrections.h"
#include "heat/heat_detection.h"
#include "heat/heat_files.h"
#include "heat/heat_times.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// Isolated sources of different passes this close together are always one source, metres; in
// a less accurate geometry, up to 2.5 times its largest measured error (two passes' errors
// add up, and they are measured on one simulated mission).
constexpr double kSameSourceM = 15.0;
constexpr double kSameSourceErrors = 2.5;

// Says nothing once a stop was requested, so callers can pass on the error of an interrupted
// search without the user seeing it as a failed write.
void Fail(const ProductContext& context, const std::string& path, const std::string& why) {
  if (context.StopRequested()) return;
  context.messages.ShowMessage("Unable to write heat map file:\n" + path + "\n" + why);
}

// The earliest time the run imaged any corner of a feature.
std::optional<std::time_t> FirstSeen(const OGRGeometry& geometry, const RunPasses& passes) {
  std::optional<std::time_t> first;
  const auto consider = [&](double x, double y) {
    const std::optional<std::time_t> t = passes.ImagedAt(x, y);
    // Corners the passes give no time for are skipped. The result stays empty only if that holds
    // for all of them.
    if (t && (!first || *t < *first)) first = t;
  };
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  if (type == wkbPoint) {
    consider(geometry.toPoint()->getX(), geometry.toPoint()->getY());
  } else if (type == wkbMultiPolygon) {
    // The outer rings' corners alone are tried, not the holes or the ground between corners. A
    // geometry that is neither a point nor a multipolygon gets no time.
    for (const OGRPolygon* polygon : *geometry.toMultiPolygon()) {
      const OGRLinearRing* ring = polygon->getExteriorRing();
      // An empty polygon has no exterior ring, which the null test in the loop's condition covers.
      for (int k = 0; ring != nullptr && k < ring->getNumPoints(); ++k) {
        consider(ring->getX(k), ring->getY(k));
      }
    }
  }
  return first;
}

// How first_seen was found, in the zone the logs' names were read in.
std::string TimesText(const TimeZone& zone) {
  return "first_seen is UTC: the log name's minute read on the clocks of " + zone.Description() +
         ", plus the line counter of the line that first imaged the feature at the run's scan "
         "rate";
}

// What a heat map's isolated sources are expected to be off by in a geometry.
std::string HeatErrorText(const std::string& geometry) {
  // Only the two names "exact" and "classic" are known. Anything else, the empty string included,
  // gets the classic accuracy with words saying that it is that of the run's ortho.
  const std::optional<GeometryMode> mode = geometry == "exact" ? std::optional(GeometryMode::kExact)
                                           : geometry == "classic"
                                               ? std::optional(GeometryMode::kClassic)
                                               : std::nullopt;
  if (!mode) return "as the geometry of the run's ortho: " + AccuracyText(GeometryMode::kClassic);
  return AccuracyText(*mode) + "; polygons are outlined on the counts' cells of " +
         "the exports' grid and smoothed by up to one cell";
}

std::vector<std::pair<std::string, std::string>> RunAbout(const ProductContext& context,
                                                          const std::string& log_path,
                                                          const std::string& geometry) {
  // An empty geometry is written as "unknown", but HeatErrorText is given the bare string and
  // takes its branch for names it does not know.
  return {{"CINDRAL_SOURCE", FileNamePart(log_path)},
          {"CINDRAL_SOURCE_TIMES", LogTimesText(log_path, context.time_zone)},
          {"CINDRAL_TIMES", TimesText(context.time_zone)},
          {"CINDRAL_MADE", NowText()},
          {"CINDRAL_PROGRAM", ProgramText()},
          {"CINDRAL_GEOMETRY", geometry.empty() ? "unknown" : geometry},
          {"CINDRAL_HORIZONTAL_ERROR", HeatErrorText(geometry)}};
}

bool WriteFiles(const ProductContext& context, const HeatPaths& paths, const HeatMap& map,
                const std::string& name, const std::string& description) {
  // The steps stop at the first failure, each with the path it concerns. If the KMZ fails, the
  // GeoPackage has already been written although the result is false.
  if (!MakeDirectory(paths.directory)) {
    Fail(context, paths.directory, "cannot make the folder");
    return false;
  }
  std::string error;
  if (!WriteHeatGpkg(paths.gpkg, map, error)) {
    Fail(context, paths.gpkg, error);
    return false;
  }
  if (!WriteHeatKmz(paths.kmz, map, name, description, error)) {
    Fail(context, paths.kmz, error);
    return false;
  }
  return true;
}

// Leaves the earlier of the two times in `first`: 10:05 followed by 10:02 gives 10:02. An unset
// `t` changes nothing, and an unset `first` takes whatever time comes.
void Later(std::optional<std::time_t>& first, const std::optional<std::time_t>& t) {
  if (t && (!first || *t < *first)) first = t;
}

// The polygons of one class of several passes joined: one feature per separate polygon, with
// the highest counts and the first time of the features it covers.
void MergePolygons(const std::vector<const HeatFeature*>& features, HeatClass heat_class,
                   HeatMap& out) {
  OGRMultiPolygon all;
  for (const HeatFeature* f : features) {
    // Polygon classes are held as multipolygons, as Shape and AsMultiPolygon build them; features
    // of another type are passed over here.
    if (wkbFlatten(f->geometry->getGeometryType()) == wkbMultiPolygon) {
      for (const OGRPolygon* polygon : *f->geometry->toMultiPolygon()) all.addGeometry(polygon);
    }
  }
  if (all.IsEmpty()) return;
  // The union dissolves overlaps, so ground seen on two passes counts once: two outlines of 1000
  // m2 that share 300 m2 become one of 1700 m2.
  OGRGeometryUniquePtr joined(all.UnionCascaded());
  if (!joined) return;
  OGRMultiPolygon parts;
  const OGRwkbGeometryType type = wkbFlatten(joined->getGeometryType());
  // The union is a plain polygon when everything has grown together and a multipolygon otherwise;
  // both end up in `parts`.
  if (type == wkbPolygon) {
    parts.addGeometry(joined.get());
  } else if (type == wkbMultiPolygon) {
    for (const OGRPolygon* polygon : *joined->toMultiPolygon()) parts.addGeometry(polygon);
  }
  for (const OGRPolygon* part : parts) {
    HeatFeature merged;
    merged.heat_class = heat_class;
    // Wrapped as a multipolygon even though it holds one polygon, because FirstSeen and the type
    // test above handle only that type for areas.
    auto shape = std::make_unique<OGRMultiPolygon>();
    shape->addGeometry(part);
    merged.area_m2 = shape->get_Area();
    // Filled in for each class merged here, though SummariseHeat adds up the lengths of perimeters
    // alone.
    for (const OGRLinearRing* ring : *part) merged.length_m += ring->get_Length();
    merged.max_a = merged.max_b = -32768;
    for (const HeatFeature* f : features) {
      // A feature with several polygons can meet more than one merged part, and each of them then
      // takes its counts and time. Touching is enough to count.
      if (!f->geometry->Intersects(part)) continue;
      merged.max_a = std::max(merged.max_a, f->max_a);
      merged.max_b = std::max(merged.max_b, f->max_b);
      Later(merged.first_seen, f->first_seen);
    }
    merged.geometry.reset(shape.release());
    out.features.push_back(std::move(merged));
  }
}

// Whether sighting `f` places a source better than `kept`: the scanner saw it nearer its
// track, where its pixels are smallest and the geometry's errors least (they grow toward the
// swath's edges). Sightings whose place in the swath is unknown never displace another.
bool PlacesBetter(const HeatFeature& f, const HeatFeature& kept) {
  // An equal distance keeps the earlier sighting. A source seen 40 m off the track displaces one
  // seen at 120 m, and any known distance displaces an unknown one.
  return f.off_track_m && (!kept.off_track_m || *f.off_track_m < *kept.off_track_m);
}

// Isolated sources of several passes: those within same_source_m of an earlier-kept one (the
// nearest) are the same source, placed where the pass that saw it best put it.
void MergePoints(const std::vector<const HeatFeature*>& features, double same_source_m,
                 HeatMap& out) {
  // Points at the isolated features already in `out`, so that merging a sighting changes the
  // output directly.
  std::vector<HeatFeature*> kept;
  for (const HeatFeature* f : features) {
    const OGRPoint* p = f->geometry->toPoint();
    HeatFeature* same = nullptr;
    double nearest_m = same_source_m;
    for (HeatFeature* k : kept) {
      const OGRPoint* q = k->geometry->toPoint();
      const double m = std::hypot(p->getX() - q->getX(), p->getY() - q->getY());
      // The limit itself still counts as the same source, and each hit narrows the search. With a
      // limit of 15 m and kept sources 12 m and 9 m away, the one at 9 m is taken.
      if (m <= nearest_m) {
        nearest_m = m;
        same = k;
      }
    }
    if (same != nullptr) {
      if (PlacesBetter(*f, *same)) {
        // Position and distance off the track change together, so a later sighting is weighed
        // against the pass that placed the source. Distances to later sightings are then measured
        // from the new place.
        same->geometry.reset(p->clone());
        same->off_track_m = f->off_track_m;
      }
      // Counts, area and time are combined whichever sighting gave the place. The area is the
      // larger of the two, not their sum, since both passes saw the same ground.
      same->max_a = std::max(same->max_a, f->max_a);
      same->max_b = std::max(same->max_b, f->max_b);
      same->area_m2 = std::max(same->area_m2, f->area_m2);
      Later(same->first_seen, f->first_seen);
      continue;
    }
    // The source's number is not copied and stays 0, so NumberSources gives it one of the group's
    // own later.
    HeatFeature copy;
    copy.heat_class = HeatClass::kIsolated;
    copy.geometry.reset(p->clone());
    copy.area_m2 = f->area_m2;
    copy.max_a = f->max_a;
    copy.max_b = f->max_b;
    copy.first_seen = f->first_seen;
    copy.off_track_m = f->off_track_m;
    out.features.push_back(std::move(copy));
    // push_back may move the vector's elements and leave the old pointers dangling, so the list is
    // built anew after each addition.
    kept.clear();
    for (HeatFeature& g : out.features) {
      if (g.heat_class == HeatClass::kIsolated) kept.push_back(&g);
    }
  }
}

}  // namespace

std::vector<std::string> GroupRunTitles(const std::vector<std::string>& ortho_paths) {
  constexpr std::string_view kSuffix = "_ortho";
  std::vector<std::string> titles;
  for (const std::string& path : ortho_paths) {
    std::string title = FileTitle(path);
    // Turns "run7_ortho" into "run7"; a title without the suffix stays as it is. The result has
    // one title for each path, in the same order.
    if (title.ends_with(kSuffix)) title.resize(title.size() - kSuffix.size());
    titles.push_back(title);
  }
  return titles;
}

std::string HeatRunMessage(const std::string& name, const HeatSummary& summary) {
  return name + ": heat map: " + HeatSummaryText(summary);
}

// A source the interpreter rejected on a run's map stays rejected on the mission's, once however
// many runs saw and rejected it.
void KeepRejectedSources(std::vector<HeatMap>& runs, HeatMap& merged) {
  const auto known = [&](const OGRPoint& p) {
    // Compares with the sources taken over so far, so the first run that rejected a source
    // supplies the entry. Distances are plain metres, which requires all runs to be in the merged
    // map's CRS by now.
    return std::any_of(merged.rejected.begin(), merged.rejected.end(), [&](const RejectedHeat& r) {
      const OGRPoint* q = r.source.geometry->toPoint();
      return std::hypot(p.getX() - q->getX(), p.getY() - q->getY()) <= kSameSourceM;
    });
  };
  for (HeatMap& run : runs) {
    for (RejectedHeat& r : run.rejected) {
      // The order of the tests matters: the geometry must exist and be a point before known() may
      // treat it as one. What passes also makes the unchecked toPoint() on merged entries valid.
      if (!r.source.geometry || wkbFlatten(r.source.geometry->getGeometryType()) != wkbPoint ||
          known(*r.source.geometry->toPoint())) {
        continue;
      }
      r.source.number = 0;  // the mission numbers its sources itself
      // Moves the source out of its run, so the runs' rejected lists must not be used after this.
      merged.rejected.push_back(std::move(r));
    }
  }
}

void MakeRunHeatMapWithExports(OrthoGisExport& gis, const ProductContext& context,
                               const std::string& log_path) {
  // The listener keeps its own copy of the log path but only a reference to the context, which
  // therefore has to live until the export has made its last call. The argument it is called with
  // is not needed, as MakeRunHeatMap works out the counts file from the log's title.
  gis.SetCountsListener(
      [&context, log_path](const std::string&) { MakeRunHeatMap(context, log_path); });
}

HeatRunOutcome MakeRunHeatMap(const ProductContext& context, const std::string& log_path,
                              const CountsGrid* counts) {
  HeatRunOutcome outcome;
  const std::string title = FileTitle(log_path);
  const OrthoGisPaths gis = OrthoGisPathsFor(context.output_dir, title);
  const HeatPaths paths = HeatPathsFor(context.output_dir, title);
  // Three stages, matched by the three NextStage calls below: mapping, finding times, and
  // correcting and writing.
  ExportProgress progress(context, "Mapping heat", 3);
  progress.NextStage();
  std::string error;
  // The counts raster is searched window by window, from the file unless it is at hand.
  CountsFile file;
  // Both possible sources are declared at this level because `source` refers to one of them until
  // the end of the function.
  std::optional<MemoryCounts> memory;
  if (counts != nullptr) {
    memory.emplace(*counts);
  } else if (!file.Open(gis.counts_tif, error)) {
    // Reported under the GeoPackage's path, the file the user is missing, with the counts file
    // named in the reason.
    Fail(context, paths.gpkg, "cannot read the counts " + gis.counts_tif + ": " + error);
    return outcome;
  }
  // The cast gives both branches the common base type, so that the conditional yields a reference
  // and copies nothing.
  CountsSource& source = memory ? static_cast<CountsSource&>(*memory) : file;
  std::optional<HeatMap> map = MapHeat(source, {}, progress.Gdal(), error);
  if (!map) {
    Fail(context, paths.gpkg, error);
    return outcome;
  }
  outcome.map = std::move(*map);
  context.pump.PumpOneMessage();
  // The stop request is looked at right after the message pump has had a turn. Leaving here or at
  // the next such check writes no file.
  if (context.StopRequested()) return outcome;
  progress.NextStage();
  RunPasses passes;
  // A log that cannot be read is no failure: its error goes unreported and the map is still made.
  if (passes.Read(log_path, source.Raster().crs_wkt, context.time_zone, error)) {
    for (HeatFeature& feature : outcome.map.features) {
      feature.first_seen = FirstSeen(*feature.geometry, passes);
      if (feature.heat_class == HeatClass::kIsolated) {
        // Isolated features are made as points by AddCluster, so this conversion holds. The
        // distance is what PlacesBetter weighs when several runs saw the same source.
        const OGRPoint* p = feature.geometry->toPoint();
        feature.off_track_m = passes.OffTrackAt(p->getX(), p->getY());
      }
    }
  }  // without navigation the features are written without times
  outcome.map.about = RunAbout(context, log_path, source.Raster().geometry);
  context.pump.PumpOneMessage();
  if (context.StopRequested()) return outcome;
  progress.NextStage();
  // Comes before the summary and the writing, so that whatever it changes in the map shows in the
  // figures, the description and the files alike. Its text is shown only after the files are made.
  const std::string kept = KeepHeatCorrections(context.output_dir, title, outcome.map);
  outcome.summary = SummariseHeat(outcome.map);
  const std::string description =
      "Heat map of " + FileNamePart(log_path) + "\n" + HeatSummaryText(outcome.summary);
  outcome.made = WriteFiles(context, paths, outcome.map, title + " heat", description);
  if (outcome.made) context.messages.ShowMessage(HeatRunMessage(title, outcome.summary));
  if (outcome.made && !kept.empty()) context.messages.ShowMessage(kept);
  return outcome;
}

bool MakeGroupHeatMap(const ProductContext& context, const std::string& group_name,
                      const std::vector<std::string>& run_titles, GeometryMode geometry) {
  const HeatPaths paths = HeatPathsFor(context.output_dir, group_name);
  std::vector<HeatMap> runs;
  std::vector<std::string> names;
  for (const std::string& title : run_titles) {
    const std::string path = HeatPathsFor(context.output_dir, title).gpkg;
    // A run without a heat map is passed over, whereas one whose file is there but cannot be read
    // ends the whole group, so that it is not left out unnoticed.
    if (!IsRegularFile(path)) continue;
    std::string error;
    std::optional<HeatMap> run = ReadHeatGpkg(path, error);
    if (!run) {
      Fail(context, paths.gpkg, "cannot read " + path + ": " + error);
      return false;
    }
    runs.push_back(std::move(*run));
    names.push_back(title);
  }
  if (context.StopRequested()) return false;
  if (runs.empty()) {
    Fail(context, paths.gpkg, "no run of the group has a heat map");
    return false;
  }

  // Every run into the first run's CRS (a group normally lies in one UTM zone).
  HeatMap merged;
  merged.crs_wkt = runs.front().crs_wkt;
  OGRSpatialReference target;
  target.importFromWkt(merged.crs_wkt.c_str());
  // Fixes the order of coordinates to easting, northing, as the geometries store them. Without it,
  // a CRS defined with northing first would have its axes swapped in the transformation.
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  for (HeatMap& run : runs) {
    // The comparison is of the text alone: the same CRS worded differently simply goes through a
    // transformation.
    if (run.crs_wkt == merged.crs_wkt) continue;
    OGRSpatialReference source;
    source.importFromWkt(run.crs_wkt.c_str());
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(
        OGRCreateCoordinateTransformation(&source, &target));
    for (HeatFeature& f : run.features) {
      if (ct) f.geometry->transform(ct.get());
    }
    for (RejectedHeat& r : run.rejected) {
      if (ct && r.source.geometry) r.source.geometry->transform(ct.get());
    }
  }
  // Needs the transformed coordinates from the loop above, and has to come before the numbering so
  // that the rejected sources get numbers too.
  KeepRejectedSources(runs, merged);
  for (const HeatClass heat_class : kHeatClasses) {
    // These pointers reach into `runs`, which must not change while they are in use; the merging
    // copies what it keeps.
    std::vector<const HeatFeature*> features;
    for (const HeatMap& run : runs) {
      for (const HeatFeature& f : run.features) {
        if (f.heat_class == heat_class && f.geometry) features.push_back(&f);
      }
    }
    if (heat_class == HeatClass::kIsolated) {
      // The radius grows with the geometry's error but never falls below 15 m: a largest error of
      // 4 m gives 10 and so 15 m, one of 10 m gives 25 m.
      MergePoints(features,
                  std::max(kSameSourceM, kSameSourceErrors * MeasuredAccuracyOf(geometry).max_m),
                  merged);
    } else {
      MergePolygons(features, heat_class, merged);
    }
  }
  // The classes were merged separately, so one pass's intense heat may now lie over another's
  // scattered heat, or beyond the merged perimeters. Nesting puts both right before the areas are
  // summed.
  NestHeatClasses(merged);
  // Everything merged arrives with number 0, so the count starts at 1 and takes the kept sources
  // first: with five kept and two rejected, the rejected ones get 6 and 7.
  NumberSources(merged);
  const std::string kept = KeepHeatCorrections(context.output_dir, group_name, merged);
  std::string sources;
  for (std::size_t k = 0; k < names.size(); ++k) sources += (k == 0 ? "" : ", ") + names[k];
  std::string description = "Heat map of the mission " + group_name + ", from " + sources;
  const HeatSummary summary = SummariseHeat(merged);
  description += "\n" + HeatSummaryText(summary);
  // Replaces the runs' own entries, which are not carried over. The geometry named is the one the
  // caller gave for the whole group, not one read from the runs' files.
  merged.about = {{"CINDRAL_SOURCE", sources},
                  {"CINDRAL_TIMES", TimesText(context.time_zone) +
                                        "; a feature seen on several passes has the first time"},
                  {"CINDRAL_MADE", NowText()},
                  {"CINDRAL_PROGRAM", ProgramText()},
                  {"CINDRAL_GEOMETRY", GeometryName(geometry)},
                  {"CINDRAL_HORIZONTAL_ERROR", HeatErrorText(GeometryName(geometry))}};
  const bool made = WriteFiles(context, paths, merged, group_name + " heat", description);
  if (made) context.messages.ShowMessage(HeatRunMessage(group_name, summary));
  if (made && !kept.empty()) context.messages.ShowMessage(kept);
  return made;
}

}  // namespace cg
