/*
 * Turns clusters of hot cells into map features and makes the heat classes fit together. MapHeat
 * reads the counts window by window and OutlineHeat takes a grid held whole; both hand each
 * cluster to AddCluster, which appends features to one HeatMap. An isolated cluster becomes a
 * point, while a larger one goes through LabelParts, PolygoniseLabels and Shape, once for its
 * classes and once for its perimeter. When all clusters are in, NestHeatClasses settles overlaps
 * between classes and NumberSources gives the points their numbers. A cluster that fails makes the
 * caller drop the whole map, so a half-filled one is not returned.
 */
#include "heat/heat_map.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "heat/counts_source.h"
#include "util/format.h"

namespace cg {
namespace {

// Each pass doubles the number of corners: a square's ring goes from 4 to 8 and then to 16.
constexpr int kSmoothingPasses = 2;

// A patch's cells labelled by connected part: label k > 0 for the cells of part k.
struct Labels {
  // Row by row like the patch's values, so index y * width + x serves both; 0 marks a cell without
  // heat.
  std::vector<std::int32_t> cells;
  struct Part {
    std::uint8_t value = 0;  // the patch value the part has
    // A floor for the running maximum. It stays at -32768 when no cell of the part lies in the
    // grid with data.
    int max_a = -32768;
    int max_b = -32768;
  };
  std::vector<Part> parts;  // parts[k - 1] for label k
};

// Labels the 8-connected parts of each non-zero value of a patch, with the highest counts of
// their cells that have data (the grid holds the patch's cells of the raster).
Labels LabelParts(const ClusterPatch& patch, const CountsGrid& grid) {
  Labels labels;
  labels.cells.assign(patch.values.size(), 0);
  // A flood fill with its own stack instead of recursion, so that the size of a part is not
  // bounded by the call stack.
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < patch.height; ++y) {
    for (int x = 0; x < patch.width; ++x) {
      const std::uint8_t value = patch.at(x, y);
      const std::size_t start = static_cast<std::size_t>(y) * patch.width + x;
      // A cell that already has a label was reached from an earlier start cell, so every part is
      // started just once.
      if (value == 0 || labels.cells[start] != 0) continue;
      labels.parts.push_back({value});
      const auto label = static_cast<std::int32_t>(labels.parts.size());
      // The reference into the vector holds for the whole fill, because the next push_back comes
      // only after the stack has run empty.
      Labels::Part& part = labels.parts.back();
      // Cells are labelled when they are pushed, not when they are popped. That keeps a cell from
      // entering the stack again through another neighbour.
      labels.cells[start] = label;
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        // From the patch's cells to the raster's: with the patch at column 100, its cell 3 is
        // raster column 103.
        const int gx = cx + patch.column, gy = cy + patch.row;
        // A patch may reach past the cells the grid holds. Such cells still belong to the part's
        // outline but add nothing to its highest counts.
        if (grid.Holds(gx, gy)) {
          const std::size_t i = grid.Index(gx, gy);
          if (grid.HasData(i)) {
            part.max_a = std::max<int>(part.max_a, grid.a[i]);
            part.max_b = std::max<int>(part.max_b, grid.b[i]);
          }
        }
        // The clamped ranges keep the neighbours inside the patch: at cy = 0 the rows are 0 and 1.
        // The cell itself is visited too, but it is already labelled and so passed over.
        for (int ny = std::max(0, cy - 1); ny <= std::min(patch.height - 1, cy + 1); ++ny) {
          for (int nx = std::max(0, cx - 1); nx <= std::min(patch.width - 1, cx + 1); ++nx) {
            const std::size_t n = static_cast<std::size_t>(ny) * patch.width + nx;
            // Only equal values join, so intense cells that touch scattered ones form a part of
            // their own.
            if (labels.cells[n] == 0 && patch.values[n] == value) {
              labels.cells[n] = label;
              stack.emplace_back(nx, ny);
            }
          }
        }
      }
    }
  }
  return labels;
}

// GDAL's polygons of each label of a patch (labels 1..n; cells of 0 are left out), in map
// metres. Empty, with `error`, when GDAL fails.
bool PolygoniseLabels(const CountsGrid& grid, const ClusterPatch& patch,
                      const std::vector<std::int32_t>& labels,
                      std::map<int, std::vector<OGRGeometryUniquePtr>>& polygons,
                      std::string& error) {
  GdalErrorTrap errors;
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
  if (mem == nullptr || memory == nullptr) {
    error = "GDAL has no in-memory drivers";
    return false;
  }
  const GdalDataset raster_handle(
      GDALDataset::ToHandle(mem->Create("", patch.width, patch.height, 1, GDT_Int32, nullptr)));
  const GdalDataset vectors_handle(
      GDALDataset::ToHandle(memory->Create("", 0, 0, 0, GDT_Unknown, nullptr)));
  // These raw pointers borrow from the two handles above, which own the datasets and have to
  // outlive every use of the band and the layer.
  GDALDataset* raster = GDALDataset::FromHandle(raster_handle.get());
  GDALDataset* vectors = GDALDataset::FromHandle(vectors_handle.get());
  if (!raster || !vectors) {
    error = errors.Text("GDAL could not make an in-memory dataset");
    return false;
  }
  // The in-memory raster gets the grid's cell steps with its origin moved to the patch's first
  // column and row. The polygons therefore come out in map metres and need no shift afterwards.
  const auto [x, y] = grid.ToMap(patch.column, patch.row);
  double transform[6] = {x, grid.transform[1], grid.transform[2],
                         y, grid.transform[4], grid.transform[5]};
  raster->SetGeoTransform(transform);
  GDALRasterBand* band = raster->GetRasterBand(1);
  // RasterIO takes a non-const buffer because it serves reading and writing alike; with GF_Write
  // it only reads from it, which is what makes the const_cast acceptable. The labels must number
  // width * height.
  if (band->RasterIO(GF_Write, 0, 0, patch.width, patch.height,
                     const_cast<std::int32_t*>(labels.data()), patch.width, patch.height, GDT_Int32,
                     0, 0, nullptr) != CE_None) {
    error = errors.Text("GDAL could not fill an in-memory raster");
    return false;
  }
  // The layer is given no CRS, since its coordinates are used as plain numbers; the map carries
  // the CRS in crs_wkt.
  OGRLayer* layer = vectors->CreateLayer("parts", nullptr, wkbPolygon, nullptr);
  // The layer's first field, so its index is 0. GDALPolygonize is told to write each polygon's
  // cell value there, and the loop at the end reads it back as the label.
  OGRFieldDefn field("label", OFTInteger);
  if (layer == nullptr || layer->CreateField(&field) != OGRERR_NONE) {
    error = errors.Text("GDAL could not make an in-memory layer");
    return false;
  }
  // The same connectivity as in LabelParts. With GDAL's default of 4, cells that meet only at a
  // corner would come out as separate polygons of one label.
  char* options[] = {const_cast<char*>("8CONNECTED=8"), nullptr};
  // The band is its own mask: cells of 0 belong to no polygon.
  if (GDALPolygonize(GDALRasterBand::ToHandle(band), GDALRasterBand::ToHandle(band),
                     OGRLayer::ToHandle(layer), 0, options, nullptr, nullptr) != CE_None) {
    error = errors.Text("GDAL could not outline the heat");
    return false;
  }
  layer->ResetReading();
  while (OGRFeatureUniquePtr feature{layer->GetNextFeature()}) {
    // Stealing takes ownership away from the feature, which is destroyed at the end of each turn.
    // Several polygons may carry the same label, hence a list for each.
    OGRGeometry* geometry = feature->StealGeometry();
    if (geometry != nullptr) {
      polygons[feature->GetFieldAsInteger(0)].emplace_back(geometry);
    }
  }
  return true;
}

// Corner cutting of a closed ring (Chaikin's, with the cut held to at most `cut_m` from each
// corner so that long straight sides keep their corners nearly where they were): each pass
// replaces every edge by its points a quarter (or cut_m) in from either end.
void SmoothRing(OGRLinearRing& ring, double cut_m) {
  for (int pass = 0; pass < kSmoothingPasses; ++pass) {
    // The number of edges, which is also the number of distinct corners. Fewer than three enclose
    // no area, and such a ring is left as it is.
    const int n = ring.getNumPoints() - 1;  // the last point repeats the first
    if (n < 3) return;
    OGRLinearRing smoothed;
    for (int k = 0; k < n; ++k) {
      const double x0 = ring.getX(k), y0 = ring.getY(k);
      const double x1 = ring.getX(k + 1), y1 = ring.getY(k + 1);
      const double length = std::hypot(x1 - x0, y1 - y0);
      // The cut as a share of the edge. With cut_m = 2, a 100 m edge gets f = 0.02 and points at 2
      // m and 98 m, while a 4 m edge is held to 0.25 and gets points at 1 m and 3 m. A zero-length
      // edge skips the division.
      const double f = length > 0.0 ? std::min(0.25, cut_m / length) : 0.25;
      // The two new points stand in for the edge and the old corners are not copied; joining one
      // edge's second point to the next edge's first is what cuts the corner.
      smoothed.addPoint(x0 + f * (x1 - x0), y0 + f * (y1 - y0));
      smoothed.addPoint(x1 - f * (x1 - x0), y1 - f * (y1 - y0));
    }
    // Repeats the first point at the end, which the next pass counts on when it takes n as one
    // less than the number of points.
    smoothed.closeRings();
    ring = smoothed;
  }
}

// Gathers the polygons of a geometry, however deeply its collections are nested, and drops lines
// and points, which have no area. addGeometry stores a copy, so the source keeps its own. The type
// is flattened first so that Z or M variants are recognised too.
void CollectPolygons(const OGRGeometry& geometry, OGRMultiPolygon& into) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  if (type == wkbPolygon) {
    into.addGeometry(&geometry);
  } else if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
    for (const OGRGeometry* part : *geometry.toGeometryCollection()) CollectPolygons(*part, into);
  }
}

// The polygons of one part simplified to the cell size (and smoothed), as one valid
// multipolygon; null when nothing with an area is left.
std::unique_ptr<OGRMultiPolygon> Shape(std::vector<OGRGeometryUniquePtr>& polygons,
                                       double cell_size, bool smooth) {
  OGRMultiPolygon shaped;
  for (OGRGeometryUniquePtr& polygon : polygons) {
    // The tolerance is one cell, enough to straighten the stair steps that cell edges leave on a
    // slanting outline.
    OGRGeometryUniquePtr simple(polygon->SimplifyPreserveTopology(cell_size));
    // If simplifying yields nothing, the stepped outline is used instead. This moves the polygon
    // out of the caller's list, so the list is spent after the call.
    if (!simple) simple = std::move(polygon);
    if (smooth && wkbFlatten(simple->getGeometryType()) == wkbPolygon) {
      // Outer and inner rings are smoothed separately, without regard to each other, so they may
      // end up crossing. The validity test below catches that.
      for (OGRLinearRing* ring : *simple->toPolygon()) SmoothRing(*ring, cell_size);
    }
    CollectPolygons(*simple, shaped);
  }
  if (shaped.IsEmpty()) return nullptr;
  auto result = std::make_unique<OGRMultiPolygon>();
  if (shaped.IsValid()) {
    *result = shaped;
  } else {
    // Repairing may give a collection with stray lines or points in it; collecting again keeps
    // just its polygons.
    OGRGeometryUniquePtr valid(shaped.MakeValid());
    if (valid) CollectPolygons(*valid, *result);
  }
  // Written as a negated comparison so that an area that is not a number is refused as well.
  if (result->IsEmpty() || !(result->get_Area() > 0.0)) return nullptr;
  return result;
}

// Inner rings count as well as outer ones: a 100 m square with a 20 m square hole measures 400 +
// 80 = 480 m.
double OutlineLength(const OGRMultiPolygon& shape) {
  double length = 0.0;
  for (const OGRPolygon* polygon : shape) {
    for (const OGRLinearRing* ring : *polygon) length += ring->get_Length();
  }
  return length;
}

// Appends a cluster's features in two rounds, first its intense and scattered parts with straight
// simplified sides, then its smoothed perimeter. If the second round fails, the features of the
// first are already in the map, so the caller must discard the map on false.
bool OutlineCluster(const CountsGrid& grid, const HeatCluster& cluster, double cell_size,
                    HeatMap& map, std::string& error) {
  // Intense and scattered heat, part by part.
  const Labels parts = LabelParts(cluster.classes, grid);
  std::map<int, std::vector<OGRGeometryUniquePtr>> polygons;
  if (!PolygoniseLabels(grid, cluster.classes, parts.cells, polygons, error)) return false;
  for (auto& [label, pieces] : polygons) {
    // Guards the index into the parts, which are counted from 0 while labels start at 1.
    if (label < 1 || label > static_cast<int>(parts.parts.size())) continue;
    const Labels::Part& part = parts.parts[static_cast<std::size_t>(label - 1)];
    std::unique_ptr<OGRMultiPolygon> shape = Shape(pieces, cell_size, false);
    if (!shape) continue;
    HeatFeature feature;
    // Any value other than kPatchIntense is taken as scattered; cells of 0 have been left out by
    // now.
    feature.heat_class = part.value == kPatchIntense ? HeatClass::kIntense : HeatClass::kScattered;
    feature.area_m2 = shape->get_Area();
    feature.max_a = part.max_a;
    feature.max_b = part.max_b;
    // The geometry's pointer type has GDAL's deleter, not the standard one, so ownership is passed
    // on as a raw pointer. The area has to be taken before, as the shape is empty afterwards.
    feature.geometry.reset(shape.release());
    map.features.push_back(std::move(feature));
  }
  // The perimeter around all of the cluster's heat.
  const Labels outline = LabelParts(cluster.perimeter, grid);
  // Labels begin at 1 again for the perimeter patch; pieces left from the classes would be mixed
  // into its outlines.
  polygons.clear();
  if (!PolygoniseLabels(grid, cluster.perimeter, outline.cells, polygons, error)) return false;
  for (auto& [label, pieces] : polygons) {
    std::unique_ptr<OGRMultiPolygon> shape = Shape(pieces, cell_size, true);
    if (!shape) continue;
    HeatFeature feature;
    feature.heat_class = HeatClass::kPerimeter;
    feature.area_m2 = shape->get_Area();
    feature.length_m = OutlineLength(*shape);
    // The cluster's own highest counts are used here, not those LabelParts found, so every
    // perimeter part of a cluster shows the same figures.
    feature.max_a = cluster.max_a;
    feature.max_b = cluster.max_b;
    feature.geometry.reset(shape.release());
    map.features.push_back(std::move(feature));
  }
  return true;
}

// The union of the polygons of a class; null when it has none.
OGRGeometryUniquePtr ClassUnion(const HeatMap& map, HeatClass heat_class) {
  OGRMultiPolygon all;
  for (const HeatFeature& f : map.features) {
    if (f.heat_class == heat_class && f.geometry) CollectPolygons(*f.geometry, all);
  }
  if (all.IsEmpty()) return nullptr;
  // The union may also come back null when GDAL fails, and callers treat that like a class without
  // polygons.
  return OGRGeometryUniquePtr(all.UnionCascaded());
}

// A polygonal geometry as a multipolygon (GEOS results may be polygons or collections); null
// when nothing with an area is left.
std::unique_ptr<OGRMultiPolygon> AsMultiPolygon(const OGRGeometry* geometry) {
  auto shape = std::make_unique<OGRMultiPolygon>();
  // A null geometry is let through as null, so the result of a GEOS operation can be passed in
  // without a test of its own.
  if (geometry != nullptr) CollectPolygons(*geometry, *shape);
  if (shape->IsEmpty() || !(shape->get_Area() > 0.0)) return nullptr;
  return shape;
}

// The perimeter `heat` lies in, or else the nearest one.
HeatFeature* PerimeterFor(std::vector<HeatFeature*>& perimeters, const OGRGeometry& heat) {
  HeatFeature* nearest = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (HeatFeature* p : perimeters) {
    // Touching or overlapping counts as distance 0. Because the comparison below is strict, the
    // first of several perimeters that hold the heat wins.
    const double d = p->geometry->Intersects(&heat) ? 0.0 : p->geometry->Distance(&heat);
    if (d < best) {
      best = d;
      nearest = p;
    }
  }
  return nearest;
}

// The features of one cluster, outlined on `grid` (which holds the cells of its patches).
bool AddCluster(const CountsGrid& grid, const HeatCluster& cluster, HeatMap& map,
                std::string& error) {
  // An isolated cluster needs the grid only to turn its centre into map coordinates; no counts are
  // looked up for it.
  if (!cluster.isolated) return OutlineCluster(grid, cluster, map.cell_size_m, map, error);
  HeatFeature feature;
  feature.heat_class = HeatClass::kIsolated;
  const auto [x, y] = grid.ToMap(cluster.centre_column, cluster.centre_row);
  feature.geometry.reset(new OGRPoint(x, y));  // GDAL frees what it owns with its deleter
  feature.area_m2 = cluster.hot_area_m2;
  feature.max_a = cluster.max_a;
  feature.max_b = cluster.max_b;
  map.features.push_back(std::move(feature));
  return true;
}

// The summary's parts are cut at 255 characters, as they always have been.
constexpr std::size_t kSummaryPartChars = 255;

}  // namespace

// By HeatClass: the class in words, its GeoPackage layer and its KML style.
constexpr const char* kClassNames[][3] = {{"heat perimeter", "heat_perimeter", "perimeter"},
                                          {"intense heat", "intense_heat", "intense"},
                                          {"scattered heat", "scattered_heat", "scattered"},
                                          {"isolated heat", "isolated_heat", "isolated"}};

// The enum's value picks the row, so the rows of kClassNames must stay in the order of HeatClass
// and a new class needs its row at the same place.
const char* HeatClassName(HeatClass heat_class) {
  return kClassNames[static_cast<int>(heat_class)][0];
}
const char* HeatLayerName(HeatClass heat_class) {
  return kClassNames[static_cast<int>(heat_class)][1];
}
const char* HeatStyleId(HeatClass heat_class) {
  return kClassNames[static_cast<int>(heat_class)][2];
}

std::optional<HeatMap> OutlineHeat(const CountsGrid& grid, const std::vector<HeatCluster>& clusters,
                                   std::string& error) {
  EnsureGdalRegistered();
  HeatMap map;
  map.crs_wkt = grid.crs_wkt;
  map.cell_size_m = grid.CellSize();
  for (const HeatCluster& cluster : clusters) {
    if (!AddCluster(grid, cluster, map, error)) return std::nullopt;
  }
  NestHeatClasses(map);
  NumberSources(map);
  return map;
}

std::optional<HeatMap> MapHeat(CountsSource& source, const HeatMapOptions& options,
                               GdalProgress progress, std::string& error) {
  EnsureGdalRegistered();
  const std::optional<HeatDetection> detection =
      DetectHeat(source, options.thresholds, options.tile, progress, error);
  if (!detection) return std::nullopt;
  const CountsGrid& raster = source.Raster();
  HeatMap map;
  map.crs_wkt = raster.crs_wkt;
  map.cell_size_m = raster.CellSize();
  CountsGrid window;
  // Each group's cells are moved into ClassifyCluster, so the list is spent as the loop goes and
  // must not be read again.
  for (std::vector<HotCell>& cells : GroupHotCells(*detection, options.classes.join_cells)) {
    const HeatCluster cluster =
        ClassifyCluster(std::move(cells), raster.CellSize(), raster.CellArea(), options.classes);
    // A larger cluster is outlined with the counts under its patches.
    if (!cluster.isolated) {
      const ClusterPatch& patch = cluster.perimeter;
      // The patch may reach over the raster's edge and is cut to it before reading. A patch at
      // column -3 that is 20 wide gives x0 = 0 and x1 = 17, so 17 columns are read.
      const int x0 = std::max(0, patch.column), y0 = std::max(0, patch.row);
      const int x1 = std::min(raster.raster_width, patch.column + patch.width);
      const int y1 = std::min(raster.raster_height, patch.row + patch.height);
      if (!source.Read({x0, y0, x1 - x0, y1 - y0}, window, error)) return std::nullopt;
    }
    // No window was read for an isolated cluster, and `window` may still hold an earlier cluster's
    // cells, so the raster itself places the point.
    if (!AddCluster(cluster.isolated ? raster : window, cluster, map, error)) return std::nullopt;
  }
  NestHeatClasses(map);
  NumberSources(map);
  return map;
}

void NumberSources(HeatMap& map) {
  // New numbers go on from the highest in use and gaps stay open. With kept sources 1, 4 and 0 and
  // rejected ones 6 and 0, the unnumbered kept source gets 7 and the rejected one 8. Looking at
  // the rejected list first keeps a rejected source's number from being given out twice.
  int highest = 0;
  for (const HeatFeature& f : map.features) highest = std::max(highest, f.number);
  for (const RejectedHeat& r : map.rejected) highest = std::max(highest, r.source.number);
  for (HeatFeature& f : map.features) {
    if (f.heat_class == HeatClass::kIsolated && f.number <= 0) f.number = ++highest;
  }
  for (RejectedHeat& r : map.rejected) {
    if (r.source.number <= 0) r.source.number = ++highest;
  }
}

void NestHeatClasses(HeatMap& map) {
  // Scattered heat: what is not intense.
  if (const OGRGeometryUniquePtr intense = ClassUnion(map, HeatClass::kIntense)) {
    for (HeatFeature& f : map.features) {
      // Scattered heat clear of all intense heat is left alone, with its area as it was.
      if (f.heat_class != HeatClass::kScattered || !f.geometry->Intersects(intense.get())) continue;
      const OGRGeometryUniquePtr rest(f.geometry->Difference(intense.get()));
      std::unique_ptr<OGRMultiPolygon> shape = AsMultiPolygon(rest.get());
      f.area_m2 = shape ? shape->get_Area() : 0.0;
      // A null shape empties the feature's geometry, and that is the mark by which the erase below
      // removes it. For example, 500 m2 of which 120 m2 are intense leaves 380 m2.
      f.geometry.reset(shape.release());
    }
    std::erase_if(map.features, [](const HeatFeature& f) { return !f.geometry; });
  }
  // Heat beyond the perimeters joins the perimeter it belongs to.
  std::vector<HeatFeature*> perimeters;
  OGRMultiPolygon heat;
  // The perimeters are kept as pointers into map.features, so this comes after the erase, and
  // nothing below may add or remove a feature.
  for (HeatFeature& f : map.features) {
    if (f.heat_class == HeatClass::kPerimeter) perimeters.push_back(&f);
    if (f.heat_class == HeatClass::kIntense || f.heat_class == HeatClass::kScattered) {
      CollectPolygons(*f.geometry, heat);
    }
  }
  if (perimeters.empty() || heat.IsEmpty()) return;
  const OGRGeometryUniquePtr all_heat(heat.UnionCascaded());
  const OGRGeometryUniquePtr enclosed(ClassUnion(map, HeatClass::kPerimeter));
  if (!all_heat || !enclosed) return;
  const OGRGeometryUniquePtr outside(all_heat->Difference(enclosed.get()));
  const std::unique_ptr<OGRMultiPolygon> pieces = AsMultiPolygon(outside.get());
  if (!pieces) return;
  // Pieces are joined one at a time, so a later piece is measured against perimeters that have
  // already grown by the earlier ones.
  for (const OGRPolygon* piece : *pieces) {
    HeatFeature* perimeter = PerimeterFor(perimeters, *piece);
    const OGRGeometryUniquePtr joined(perimeter->geometry->Union(piece));
    std::unique_ptr<OGRMultiPolygon> shape = AsMultiPolygon(joined.get());
    if (!shape) continue;
    // The figures are read before release() empties the shape. A piece whose union gives no area
    // leaves its perimeter unchanged.
    perimeter->area_m2 = shape->get_Area();
    perimeter->length_m = OutlineLength(*shape);
    perimeter->geometry.reset(shape.release());
  }
}

// Adds up the stored areas and lengths and computes none, so it must follow whatever changes a
// geometry. Rejected sources are in a list of their own and are not counted.
HeatSummary SummariseHeat(const HeatMap& map) {
  HeatSummary summary;
  for (const HeatFeature& feature : map.features) {
    switch (feature.heat_class) {
      case HeatClass::kIsolated:
        ++summary.isolated;
        break;
      case HeatClass::kIntense:
        summary.intense_area_m2 += feature.area_m2;
        break;
      case HeatClass::kPerimeter:
        summary.perimeter_length_m += feature.length_m;
        summary.perimeter_area_m2 += feature.area_m2;
        break;
      case HeatClass::kScattered:
        // Scattered heat has no figure in the summary; its case is there so that the switch names
        // each class.
        break;
    }
  }
  return summary;
}

std::string HeatSummaryText(const HeatSummary& s) {
  // Only exactly one source takes the singular, so none reads "0 isolated heat sources".
  std::string text = s.isolated == 1
                         ? "1 isolated heat source"
                         : FormatCut(kSummaryPartChars, "%d isolated heat sources", s.isolated);
  // Square metres to hectares: 4200 m2 gives 0.42 ha. The test is on the unrounded area, so 30 m2
  // reads "0.00 ha" and not "no intense heat".
  text += s.intense_area_m2 > 0.0
              ? FormatCut(kSummaryPartChars, ", intense heat %.2f ha", s.intense_area_m2 / 10000.0)
              : ", no intense heat";
  text += s.perimeter_length_m > 0.0
              ? FormatCut(kSummaryPartChars, ", heat perimeter %.2f km around %.2f ha",
                          s.perimeter_length_m / 1000.0, s.perimeter_area_m2 / 10000.0)
              : ", no heat perimeter";
  return text;
}

}  // namespace cg
