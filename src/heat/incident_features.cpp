/*
 * Turns a heat map into measured, numbered features in a chosen CRS and compares them with an
 * earlier package. BuildIncidentLayers copies and reprojects the geometries, then measures,
 * numbers and totals them in that order, as each step uses the results of the one before.
 * FindPreviousPackage picks the earlier file by its name. CompareWithPrevious works on layers
 * already built, since it needs their ground areas, and adds the growth figures and comments.
 */
#include "heat/incident_features.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// Two sightings this close are one source, metres: twice the largest error measured for
// isolated sources in the classic geometry, since each night's placement errs on its own.
constexpr double kSameSourceM = 30.0;

struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* ct) const {
    OGRCoordinateTransformation::DestroyCT(ct);
  }
};
using Transform = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// x is the easting or longitude whatever axis order the CRS declares, so coordinates from
// different sources can be mixed.
OGRSpatialReference CrsOf(const std::string& wkt) {
  OGRSpatialReference crs;
  crs.importFromWkt(wkt.c_str());
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return crs;
}

// Null when GDAL finds no way between the two, which BuildIncidentLayers tests for.
Transform Between(const OGRSpatialReference& from, const OGRSpatialReference& to) {
  return Transform(OGRCreateCoordinateTransformation(&from, &to));
}

OGRSpatialReference LonLat() {
  OGRSpatialReference crs;
  crs.SetWellKnownGeogCS("WGS84");
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return crs;
}

// Lambert azimuthal equal-area about a place: areas true everywhere, lengths true near it.
OGRSpatialReference EqualAreaAbout(double latitude, double longitude) {
  OGRSpatialReference crs;
  crs.importFromProj4(("+proj=laea +lat_0=" + std::to_string(latitude) +
                       " +lon_0=" + std::to_string(longitude) + " +datum=WGS84 +units=m +no_defs")
                          .c_str());
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return crs;
}

// Counts the outlines of holes as well: a 100 m square with a 20 m square hole gives 400 + 80 =
// 480 m. Geometry other than polygons gives 0.
double RingsLength(const OGRGeometry& geometry) {
  double length = 0.0;
  const auto add_polygon = [&](const OGRPolygon& polygon) {
    for (const OGRLinearRing* ring : polygon) length += ring->get_Length();
  };
  // Flattening drops the Z and M variants, so a polygon with heights is still recognised.
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  if (type == wkbPolygon) add_polygon(*geometry.toPolygon());
  if (type == wkbMultiPolygon) {
    for (const OGRPolygon* polygon : *geometry.toMultiPolygon()) add_polygon(*polygon);
  }
  return length;
}

// Holes are subtracted: the same 100 m square with its 20 m hole gives 9600 square metres. The
// result is in the units of the geometry's own CRS, so it is ground area only after an equal-area
// transform.
double AreaOf(const OGRGeometry& geometry) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  if (type == wkbPolygon) return geometry.toPolygon()->get_Area();
  if (type == wkbMultiPolygon) return geometry.toMultiPolygon()->get_Area();
  return 0.0;
}

// The ground measures of a feature whose geometry is in `crs`.
void Measure(IncidentFeature& f, OGRCoordinateTransformation& to_equal_area,
             OGRCoordinateTransformation& to_lonlat) {
  OGRPoint centre;
  if (f.geometry->Centroid(&centre) == OGRERR_NONE) {
    double x = centre.getX(), y = centre.getY();
    if (to_lonlat.Transform(1, &x, &y)) {
      f.longitude = x;
      f.latitude = y;
    }
  }
  // Points need only their position; the area and length stay 0.
  if (f.heat_class == HeatClass::kIsolated) return;
  // The transform changes a geometry in place, so a clone is measured and f.geometry stays in the
  // package's CRS.
  const OGRGeometryUniquePtr ground(f.geometry->clone());
  if (ground->transform(&to_equal_area) != OGRERR_NONE) return;
  f.area_m2 = AreaOf(*ground);
  if (f.heat_class == HeatClass::kPerimeter) f.length_m = RingsLength(*ground);
}

// Sorts pointers, so the features keep their places in the vector and only their numbers change.
// Longitudes must already be measured, as they break ties: sources seen at 05:10 at -120.5, 05:10
// at -120.7 and 05:08 get numbers 3, 2 and 1.
void NumberSources(std::vector<IncidentFeature>& features) {
  std::vector<IncidentFeature*> sources;
  for (IncidentFeature& f : features) {
    if (f.heat_class == HeatClass::kIsolated) sources.push_back(&f);
  }
  std::stable_sort(sources.begin(), sources.end(), [](const auto* a, const auto* b) {
    // A source without a time counts as time 0 and so comes before the dated ones.
    const std::time_t ta = a->observed.value_or(0), tb = b->observed.value_or(0);
    return ta != tb ? ta < tb : a->longitude < b->longitude;
  });
  for (std::size_t k = 0; k < sources.size(); ++k) sources[k]->number = static_cast<int>(k) + 1;
}

// Adds up what Measure stored, so a feature whose measuring failed contributes 0 to the areas.
IncidentTotals TotalsOf(const std::vector<IncidentFeature>& features) {
  IncidentTotals totals;
  for (const IncidentFeature& f : features) {
    switch (f.heat_class) {
      case HeatClass::kPerimeter:
        totals.perimeter_m2 += f.area_m2;
        totals.perimeter_length_m += f.length_m;
        break;
      case HeatClass::kIntense:
        totals.intense_m2 += f.area_m2;
        break;
      case HeatClass::kScattered:
        totals.scattered_m2 += f.area_m2;
        break;
      case HeatClass::kIsolated:
        ++totals.isolated;
        break;
    }
  }
  return totals;
}

}  // namespace

const char* FeatureCategory(HeatClass heat_class) {
  switch (heat_class) {
    case HeatClass::kPerimeter:
      return "Heat Perimeter";
    case HeatClass::kIntense:
      return "Intense Heat";
    case HeatClass::kScattered:
      return "Scattered Heat";
    case HeatClass::kIsolated:
      return "Isolated Heat Source";
  }
  return "";
}

std::optional<IncidentLayers> BuildIncidentLayers(const HeatMap& heat, const std::string& crs_wkt,
                                                  std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  IncidentLayers layers;
  layers.crs_wkt = crs_wkt.empty() ? heat.crs_wkt : crs_wkt;
  const OGRSpatialReference source = CrsOf(heat.crs_wkt);
  const OGRSpatialReference target = CrsOf(layers.crs_wkt);
  const OGRSpatialReference lonlat = LonLat();
  // Left null when both CRS texts are equal, which means the geometries are used as they are.
  Transform to_target;
  if (layers.crs_wkt != heat.crs_wkt) {
    to_target = Between(source, target);
    if (!to_target) {
      error = trap.Text("no transformation from the heat map's CRS to the package's");
      return std::nullopt;
    }
  }
  OGREnvelope extent;
  for (const HeatFeature& h : heat.features) {
    if (!h.geometry) continue;
    IncidentFeature f;
    f.heat_class = h.heat_class;
    // The heat map is const and keeps its own geometry; the clone is what gets reprojected.
    f.geometry.reset(h.geometry->clone());
    // One feature that cannot be converted fails the whole build, so the layers never silently
    // lack some heat.
    if (to_target && f.geometry->transform(to_target.get()) != OGRERR_NONE) {
      error = trap.Text("a heat feature lies outside the package's CRS");
      return std::nullopt;
    }
    OGREnvelope e;
    f.geometry->getEnvelope(&e);
    extent.Merge(e);
    f.max_a = h.max_a;
    f.max_b = h.max_b;
    f.observed = h.first_seen;
    layers.features.push_back(std::move(f));
  }
  const Transform to_lonlat = Between(target, lonlat);
  if (!to_lonlat) {
    error = trap.Text("no transformation from the package's CRS to latitude and longitude");
    return std::nullopt;
  }
  // The centre of all features' bounds, in package coordinates: x from 500000 to 502000 gives
  // 501000. The transform then replaces cx with longitude and cy with latitude, hence the swapped
  // order in the call to EqualAreaAbout.
  double cx = (extent.MinX + extent.MaxX) / 2.0, cy = (extent.MinY + extent.MaxY) / 2.0;
  if (!layers.features.empty() && !to_lonlat->Transform(1, &cx, &cy)) {
    error = "the heat lies outside the package's CRS";
    return std::nullopt;
  }
  const OGRSpatialReference equal_area = EqualAreaAbout(cy, cx);
  const Transform to_equal_area = Between(target, equal_area);
  if (!to_equal_area) {
    error = trap.Text("no equal-area projection about the fire");
    return std::nullopt;
  }
  for (IncidentFeature& f : layers.features) Measure(f, *to_equal_area, *to_lonlat);
  NumberSources(layers.features);
  layers.totals = TotalsOf(layers.features);
  return layers;
}

// If an "incident" folder exists inside `dir`, only that folder is searched.
std::string FindPreviousPackage(const std::string& dir, const std::string& before_prefix) {
  std::string folder = WithTrailingSeparator(dir);
  if (IsDirectory(folder + "incident")) folder += "incident/";
  // Fixed-width digits make text order the same as time order within a century, so plain string
  // comparison is enough.
  const std::string flight = before_prefix.substr(0, 11);  // yymodd_hhmi
  std::string best;
  for (const std::string& path : MatchingFiles(folder + "*_heat.gpkg")) {
    const std::string name = FileNamePart(path);
    // Packages of the same flight minute are excluded along with later ones: for "240802_0415",
    // "240802_0415_x_heat.gpkg" is passed over and "240801_2130_x_heat.gpkg" qualifies.
    if (name.size() < 11 || name.substr(0, 11) >= flight) continue;
    // Compares names without their folders; the greatest name is the newest flight.
    if (best.empty() || name > FileNamePart(best)) best = path;
  }
  return best;
}

bool CompareWithPrevious(IncidentLayers& layers, const std::string& previous_gpkg,
                         std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  const GdalDataset handle(GDALOpenEx(previous_gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                      nullptr, nullptr, nullptr));
  GDALDataset* dataset = GDALDataset::FromHandle(handle.get());
  // A file that did not open gives null layers, so the single check below covers both an
  // unreadable file and one without these layers.
  OGRLayer* perimeters =
      dataset ? dataset->GetLayerByName(HeatLayerName(HeatClass::kPerimeter)) : nullptr;
  OGRLayer* sources =
      dataset ? dataset->GetLayerByName(HeatLayerName(HeatClass::kIsolated)) : nullptr;
  if (perimeters == nullptr || sources == nullptr) {
    error = trap.Text("not a heat package: it lacks the heat perimeter or isolated heat layer");
    return false;
  }
  const OGRSpatialReference target = CrsOf(layers.crs_wkt);
  // Filled locally and stored at the end, so a failed comparison leaves layers.growth as it was.
  IncidentGrowth growth;
  growth.previous_file = previous_gpkg;
  OGRMultiPolygon previous_area;
  std::vector<OGRPoint> previous_points;
  for (OGRLayer* layer : {perimeters, sources}) {
    Transform to_target;
    // A layer that names no CRS is taken to be in the package's CRS already.
    if (layer->GetSpatialRef() != nullptr) {
      OGRSpatialReference from(*layer->GetSpatialRef());
      from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      if (!from.IsSame(&target)) to_target = Between(from, target);
    }
    layer->ResetReading();
    while (OGRFeatureUniquePtr f{layer->GetNextFeature()}) {
      OGRGeometry* g = f->GetGeometryRef();
      // The geometry belongs to the feature and is freed with it on the next turn, so the points
      // and polygons kept below are copies.
      if (g == nullptr || (to_target && g->transform(to_target.get()) != OGRERR_NONE)) continue;
      if (layer == sources && wkbFlatten(g->getGeometryType()) == wkbPoint) {
        previous_points.push_back(*g->toPoint());
        ++growth.previous_isolated;
        continue;
      }
      // The previous area comes from the stored attribute, not from the geometry, whose area would
      // be in the map's grid. 10 acres adds 40468.56 square metres; a file without the field adds
      // nothing.
      const int acres = f->GetFieldIndex("GISAcres");
      if (acres >= 0)
        growth.previous_perimeter_m2 += f->GetFieldAsDouble(acres) * kSquareMetresPerAcre;
      if (wkbFlatten(g->getGeometryType()) == wkbPolygon) previous_area.addGeometry(g);
      if (wkbFlatten(g->getGeometryType()) == wkbMultiPolygon) {
        for (const OGRPolygon* p : *g->toMultiPolygon()) previous_area.addGeometry(p);
      }
    }
  }
  // Merging the polygons lets heat that spans two adjoining perimeters count as inside. With no
  // previous perimeter this is null and everything counts as outside.
  const OGRGeometryUniquePtr previous(previous_area.IsEmpty() ? nullptr
                                                              : previous_area.UnionCascaded());
  // Sums for scaling the outside part to the ground. With 12000 square metres of heat in the grid,
  // 10000 on the ground and 3000 outside in the grid, the result is 3000 * 10000 / 12000 = 2500.
  // Without any heat it is 0, which avoids dividing by zero.
  double outside_projected = 0.0, heat_projected = 0.0, heat_ground = 0.0;
  for (IncidentFeature& f : layers.features) {
    // Within asks for the whole geometry, so a polygon only partly beyond the old perimeter is
    // also marked outside; Difference later finds how much of it is.
    const bool outside = !previous || !f.geometry->Within(previous.get());
    if (f.heat_class == HeatClass::kIsolated) {
      // Isolated features must hold point geometry here.
      const OGRPoint& p = *f.geometry->toPoint();
      // Distances are in the units of the package's CRS, which must be metres for the limit to
      // hold. A source exactly 30 m from an old one is seen, one at 30.1 m is new, and several
      // sources may match the same old point.
      const bool seen =
          std::any_of(previous_points.begin(), previous_points.end(),
                      [&](const OGRPoint& q) { return p.Distance(&q) <= kSameSourceM; });
      if (!seen) ++growth.new_isolated;
      if (outside) ++growth.isolated_outside_previous;
      // The two tests are independent: a new source inside the old perimeter gets only the first
      // note, a known one outside it only the last. A known source inside has its comment cleared.
      f.comment = !seen && outside ? "New since the previous night; outside its perimeter"
                  : !seen          ? "New since the previous night"
                  : outside        ? "Outside the previous night's perimeter"
                                   : "";
    } else if (f.heat_class == HeatClass::kIntense || f.heat_class == HeatClass::kScattered) {
      const double projected = AreaOf(*f.geometry);
      heat_projected += projected;
      heat_ground += f.area_m2;
      if (!previous) {
        // With no earlier perimeter all the heat counts as outside, and no comment is set because
        // there is nothing to reach beyond.
        outside_projected += projected;
      } else if (outside) {
        const OGRGeometryUniquePtr beyond(f.geometry->Difference(previous.get()));
        if (beyond) outside_projected += AreaOf(*beyond);
        f.comment = "Reaches outside the previous night's perimeter";
      }
    }
  }
  // The part outside is measured in the map's grid, then scaled to the ground as the heat's
  // own area is.
  growth.outside_previous_m2 =
      heat_projected > 0.0 ? outside_projected * heat_ground / heat_projected : 0.0;
  layers.growth = growth;
  return true;
}

}  // namespace cg
