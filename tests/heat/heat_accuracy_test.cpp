// The heat map measured against the simulator's truth on several missions, with the detection
// thresholds fixed: spot fires found where they burn, no heat reported on fire-free ground
// (roads and the river included), and the burning front inside one perimeter of about its size.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "heat/heat_files.h"
#include "heat/heat_mission.h"
#include "util/paths.h"

namespace cg {
namespace {

using test::HeatMission;
using test::HeatRun;
using test::SharedHeatMission;
using test::TruthFire;

constexpr unsigned kSeeds[] = {5, 11, 23};
// A detection farther than this from every simulated fire is false.
constexpr double kFalseDistanceM = 30.0;

struct Place {
  double x = 0.0, y = 0.0;  // metres of the counts raster's CRS
};

std::vector<Place> Project(const std::vector<TruthFire>& fires, const std::string& wkt) {
  OGRSpatialReference lonlat;
  OGRSpatialReference target;
  lonlat.SetWellKnownGeogCS("WGS84");
  lonlat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.importFromWkt(wkt.c_str());
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> ct(
      OGRCreateCoordinateTransformation(&lonlat, &target));
  std::vector<Place> places;
  for (const TruthFire& f : fires) {
    double x = f.lon, y = f.lat;
    if (ct) ct->Transform(1, &x, &y);
    places.push_back({x, y});
  }
  return places;
}

// Whether the run's counts hold data all around a place (two cells either way): the swath saw
// it, away from its edges and gaps.
bool Seen(const CountsGrid& grid, const Place& p) {
  const auto column = static_cast<int>(std::floor((p.x - grid.transform[0]) / grid.transform[1]));
  const auto row = static_cast<int>(std::floor((p.y - grid.transform[3]) / grid.transform[5]));
  for (int y = row - 2; y <= row + 2; ++y) {
    for (int x = column - 2; x <= column + 2; ++x) {
      if (x < 0 || y < 0 || x >= grid.width || y >= grid.height) return false;
      if (!grid.HasData(grid.Index(x, y))) return false;
    }
  }
  return true;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const OGRPoint& PointOf(const HeatFeature& f) { return *f.geometry->toPoint(); }

// Spot fires are found where they burn and fire-free ground stays quiet.
void CheckSpotFiresAndFalseDetections() {
  int all_seen = 0, all_found = 0;
  for (const unsigned seed : kSeeds) {
    const HeatMission& m = SharedHeatMission(seed);
    ASSERT_FALSE(m.runs.empty()) << "seed " << seed;
    int seen = 0, found = 0, detections = 0, false_detections = 0;
    double worst_m = 0.0, flight_m = 0.0;
    std::vector<double> errors;
    for (const HeatRun& run : m.runs) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", run " << run.run);
      ASSERT_TRUE(run.heat.made) << testing::PrintToString(run.messages);
      const std::vector<Place> fires = Project(m.fires, run.counts.crs_wkt);
      flight_m += run.flight_m;
      for (std::size_t k = 0; k < m.fires.size(); ++k) {
        if (m.fires[k].kind != "spot" || !Seen(run.counts, fires[k])) continue;
        ++seen;
        double nearest = std::numeric_limits<double>::infinity();
        for (const HeatFeature& f : run.heat.map.features) {
          if (f.heat_class != HeatClass::kIsolated) continue;
          nearest = std::min(
              nearest, std::hypot(PointOf(f).getX() - fires[k].x, PointOf(f).getY() - fires[k].y));
        }
        if (nearest <= 10.0) {
          ++found;
          worst_m = std::max(worst_m, nearest);
          errors.push_back(nearest);
        } else {
          std::printf("seed %u, run %d: spot fire %d missed, the nearest source %.1f m away\n",
                      seed, run.run, m.fires[k].id, nearest);
        }
      }
      // Every detection lies at a simulated fire.
      for (const HeatFeature& f : run.heat.map.features) {
        if (f.heat_class == HeatClass::kPerimeter) continue;
        ++detections;
        bool at_fire = false;
        for (const Place& p : fires) {
          const OGRPoint point(p.x, p.y);
          at_fire = at_fire || f.geometry->Distance(&point) <= kFalseDistanceM;
        }
        if (!at_fire) {
          ++false_detections;
          std::printf("seed %u, run %d: %s far from every fire\n", seed, run.run,
                      HeatClassName(f.heat_class));
        }
      }
    }
    all_seen += seen;
    all_found += found;
    const double per_10km = false_detections / (flight_m / 10000.0);
    std::printf(
        "seed %u: spot fires seen %d, found %d (recall %.3f, median %.1f m, worst %.1f m); "
        "detections %d, "
        "false %d (precision %.3f, %.2f per 10 km of %.1f km)\n",
        seed, seen, found, seen > 0 ? double(found) / seen : 1.0, Median(errors), worst_m,
        detections, false_detections,
        detections > 0 ? double(detections - false_detections) / detections : 1.0, per_10km,
        flight_m / 1000.0);
    EXPECT_GT(seen, 5) << "seed " << seed;
    EXPECT_LE(per_10km, 1.0) << "seed " << seed;
  }
  EXPECT_GE(all_found, 0.95 * all_seen);
}

// The perimeter encloses the front at about its size.
void CheckFrontPerimeter() {
  for (const unsigned seed : kSeeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const HeatMission& m = SharedHeatMission(seed);
    ASSERT_FALSE(m.runs.empty());
    const HeatRun& run = m.runs.front();  // the front burns in the first run's swath
    ASSERT_TRUE(run.heat.made);
    const std::vector<Place> fires = Project(m.fires, run.counts.crs_wkt);
    const double cell = run.counts.CellSize();
    OGRMultiPolygon perimeter;
    for (const HeatFeature& f : run.heat.map.features) {
      if (f.heat_class != HeatClass::kPerimeter) continue;
      for (const OGRPolygon* polygon : *f.geometry->toMultiPolygon()) {
        perimeter.addGeometry(polygon);
      }
    }
    OGRMultiPolygon discs;
    int front = 0, outside = 0;
    for (std::size_t k = 0; k < m.fires.size(); ++k) {
      if (m.fires[k].kind != "front" || !Seen(run.counts, fires[k])) continue;
      ++front;
      const OGRPoint centre(fires[k].x, fires[k].y);
      if (!perimeter.Contains(&centre)) ++outside;
      OGRGeometryUniquePtr disc(centre.Buffer(m.fires[k].radius_m + cell, 16));
      discs.addGeometry(disc.get());
    }
    ASSERT_GT(front, 10);
    EXPECT_EQ(outside, 0) << "of " << front << " front discs";
    OGRGeometryUniquePtr truth(discs.UnionCascaded());
    // The perimeters around the front (a spot fire's own small perimeter does not count).
    double area = 0.0, length = 0.0;
    for (const HeatFeature& f : run.heat.map.features) {
      if (f.heat_class == HeatClass::kPerimeter && f.geometry->Intersects(truth.get())) {
        area += f.area_m2;
        length += f.length_m;
      }
    }
    const double truth_area = OGR_G_Area(OGRGeometry::ToHandle(truth.get()));
    std::printf(
        "seed %u: front discs %d, outside %d; perimeter %.0f m around %.0f m2, truth %.0f m2 "
        "(%+.1f%%)\n",
        seed, front, outside, length, area, truth_area, 100.0 * (area - truth_area) / truth_area);
    EXPECT_NEAR(area, truth_area, 0.25 * truth_area);
  }
}

// The mission's merged map reports each spot fire any run saw once, where it burns.
void CheckGroupSources() {
  for (const unsigned seed : kSeeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const HeatMission& m = SharedHeatMission(seed);
    ASSERT_TRUE(m.group_made) << testing::PrintToString(m.group_messages);
    ASSERT_FALSE(m.runs.empty());
    const std::string path = HeatPathsFor(m.output, m.group).gpkg;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(dataset) << path;
    OGRLayer* layer = dataset->GetLayerByName("isolated_heat");
    ASSERT_NE(layer, nullptr);
    std::vector<Place> sources;
    for (const auto& feature : *layer) {
      const OGRPoint* p = feature->GetGeometryRef()->toPoint();
      sources.push_back({p->getX(), p->getY()});
    }
    const std::vector<Place> fires = Project(m.fires, m.runs.front().counts.crs_wkt);
    for (std::size_t k = 0; k < m.fires.size(); ++k) {
      if (m.fires[k].kind != "spot") continue;
      bool seen = false;
      for (const HeatRun& run : m.runs) {
        seen = seen || Seen(run.counts, Project({m.fires[k]}, run.counts.crs_wkt).front());
      }
      if (!seen) continue;
      int near = 0;
      for (const Place& s : sources) {
        near += std::hypot(s.x - fires[k].x, s.y - fires[k].y) <= 10.0 ? 1 : 0;
      }
      EXPECT_EQ(near, 1) << "spot fire " << m.fires[k].id;
    }
  }
}

// The union of a layer's polygons, as GDAL reads them back from the file.
OGRGeometryUniquePtr LayerUnion(GDALDataset& dataset, const char* layer_name) {
  OGRLayer* layer = dataset.GetLayerByName(layer_name);
  OGRMultiPolygon all;
  if (layer == nullptr) return OGRGeometryUniquePtr(all.clone());
  for (const auto& feature : *layer) {
    const OGRGeometry* g = feature->GetGeometryRef();
    if (g == nullptr) continue;
    if (wkbFlatten(g->getGeometryType()) == wkbPolygon) all.addGeometry(g);
    if (wkbFlatten(g->getGeometryType()) == wkbMultiPolygon) {
      for (const OGRPolygon* p : *g->toMultiPolygon()) all.addGeometry(p);
    }
  }
  if (all.IsEmpty()) return OGRGeometryUniquePtr(all.clone());
  return OGRGeometryUniquePtr(all.UnionCascaded());
}

double AreaOf(const OGRGeometry* g) {
  if (g == nullptr || g->IsEmpty()) return 0.0;
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbPolygon:
      return g->toPolygon()->get_Area();
    case wkbMultiPolygon:
      return g->toMultiPolygon()->get_Area();
    case wkbGeometryCollection:
      return g->toGeometryCollection()->get_Area();
    default:
      return 0.0;  // points and lines have no area
  }
}

double AreaOutside(const OGRGeometry& heat, const OGRGeometry& perimeter) {
  const OGRGeometryUniquePtr outside(heat.Difference(&perimeter));
  return AreaOf(outside.get());
}

// In every file of every mission, runs and the mission's merged map: no intense or scattered
// heat outside the perimeters, the two classes disjoint, and their areas adding up to the
// area of all heat.
void CheckClassesNest() {
  int with_heat = 0;
  for (const unsigned seed : kSeeds) {
    const HeatMission& m = SharedHeatMission(seed);
    std::vector<std::string> names = {m.group};
    for (const HeatRun& run : m.runs) names.push_back(FileTitle(run.log));
    for (const std::string& name : names) {
      const std::string path = HeatPathsFor(m.output, name).gpkg;
      SCOPED_TRACE(path);
      GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
      ASSERT_TRUE(dataset);
      const OGRGeometryUniquePtr perimeter = LayerUnion(*dataset, "heat_perimeter");
      const OGRGeometryUniquePtr intense = LayerUnion(*dataset, "intense_heat");
      const OGRGeometryUniquePtr scattered = LayerUnion(*dataset, "scattered_heat");
      const double intense_out = AreaOutside(*intense, *perimeter);
      const double scattered_out = AreaOutside(*scattered, *perimeter);
      const OGRGeometryUniquePtr both(intense->Intersection(scattered.get()));
      const OGRGeometryUniquePtr all(intense->Union(scattered.get()));
      std::printf(
          "%s: intense %.0f m2, scattered %.0f m2, perimeter %.0f m2; outside %.3f and "
          "%.3f m2, overlap %.3f m2\n",
          name.c_str(), AreaOf(intense.get()), AreaOf(scattered.get()), AreaOf(perimeter.get()),
          intense_out, scattered_out, AreaOf(both.get()));
      EXPECT_LT(intense_out, 0.01);
      EXPECT_LT(scattered_out, 0.01);
      EXPECT_LT(AreaOf(both.get()), 0.01);
      EXPECT_NEAR(AreaOf(intense.get()) + AreaOf(scattered.get()), AreaOf(all.get()), 0.01);
      if (AreaOf(all.get()) > 0.0) ++with_heat;
    }
  }
  EXPECT_GE(with_heat, 3);  // the fronts are mapped, or nothing was checked
}

// One test, so that the missions are simulated and mapped once.
TEST(HeatAccuracy, AgainstTheSimulatorsTruthWithFixedThresholds) {
  CheckSpotFiresAndFalseDetections();
  CheckFrontPerimeter();
  CheckGroupSources();
  CheckClassesNest();
}

}  // namespace
}  // namespace cg
