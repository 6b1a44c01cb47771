// The GIS exports of a simulated mission, made in each geometry: where they put the fires
// (the ortho COG read with GDAL, every seen spot fire's hot blob against the simulator's
// truth), and how GIS users' tools see them: gdalinfo (EPSG code, north-up transform, mask,
// overviews, provenance), GDAL's Cloud Optimized GeoTIFF validation, gdallocationinfo at the
// truth's fires, and the KMZ read by ogrinfo with its box where the COG lies. One test per
// geometry, because making the mission's orthos is what takes the time.
#include "export/gis_mission.h"

#include <cpl_json.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "export/gis_cog_reading.h"
#include "export/provenance.h"
#include "support/outside_tool.h"
#include "support/run_command.h"

namespace cg {
namespace {

using test::Blob;
using test::CogRaster;

struct Errors {
  int spots = 0;
  std::vector<double> metres;  // one per seen spot fire
};

// Every spot fire of the mission: the nearest hot blob within 25 cells (about 100 m) of where
// GDAL expects it is its blob; a fire without one was not seen (a gap of missing lines, the
// swath's edge).
Errors MeasureSpotFires(const test::GisMission& mission) {
  Errors errors;
  for (const test::GisRun& run : mission.runs) {
    const CogRaster cog = test::ReadCog(run.gis.ortho_tif);
    EXPECT_GT(cog.width, 0) << run.gis.ortho_tif;
    if (cog.width == 0) continue;
    const std::vector<Blob> blobs = test::HotBlobs(cog);
    for (const test::TruthFire& fire : mission.fires) {
      if (fire.kind != "spot" || fire.run != run.run) continue;
      ++errors.spots;
      double x = 0.0, y = 0.0;
      test::LonLatToPixel(cog, fire.lon, fire.lat, x, y);
      const Blob* nearest = nullptr;
      for (const Blob& b : blobs) {
        if (nearest == nullptr ||
            std::hypot(b.x - x, b.y - y) < std::hypot(nearest->x - x, nearest->y - y)) {
          nearest = &b;
        }
      }
      if (nearest == nullptr || std::hypot(nearest->x - x, nearest->y - y) > 25.0) continue;
      double lon = 0.0, lat = 0.0;
      test::PixelToLonLat(cog, nearest->x, nearest->y, lon, lat);
      errors.metres.push_back(test::GroundDistance(fire.lat, fire.lon, lat, lon));
    }
  }
  return errors;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

constexpr char kCogValidator[] =
    "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_cloud_optimized_geotiff.py";

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

CPLJSONObject GdalInfo(const std::string& path) {
  const test::CommandResult r = test::RunShellCommand("gdalinfo -json " + Quoted(path));
  CPLJSONDocument doc;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(doc.LoadMemory(r.out)) << r.out;
  return doc.GetRoot();
}

// What gdalinfo shows of a run's two COGs.
void CheckGdalinfo(const test::GisRun& run, GeometryMode geometry) {
  const CPLJSONObject info = GdalInfo(run.gis.ortho_tif);
  const std::string wkt = info.GetString("coordinateSystem/wkt");
  EXPECT_NE(wkt.find("WGS 84 / UTM zone 10N"), std::string::npos) << wkt;
  EXPECT_NE(wkt.find("ID[\"EPSG\",32610]]"), std::string::npos) << wkt;
  const CPLJSONArray gt = info.GetArray("geoTransform");
  ASSERT_EQ(gt.Size(), 6);
  EXPECT_EQ(gt[2].ToDouble(), 0.0);
  EXPECT_EQ(gt[4].ToDouble(), 0.0);
  EXPECT_GT(gt[1].ToDouble(), 4.0);
  EXPECT_DOUBLE_EQ(gt[5].ToDouble(), -gt[1].ToDouble());
  const CPLJSONObject band = info.GetArray("bands")[0];
  EXPECT_EQ(band.GetString("type"), "Byte");
  EXPECT_EQ(band.GetString("colorInterpretation"), "Palette");
  EXPECT_EQ(band.GetArray("mask/flags")[0].ToString(), "PER_DATASET");
  EXPECT_GE(band.GetArray("overviews").Size(), 2);
  EXPECT_GE(band.GetArray("mask/overviews").Size(), 2);
  EXPECT_EQ(info.GetString("metadata/IMAGE_STRUCTURE/LAYOUT"), "COG");
  EXPECT_EQ(info.GetString("metadata/IMAGE_STRUCTURE/COMPRESSION"), "DEFLATE");
  CPLJSONObject items;  // the default domain, named ""
  for (const CPLJSONObject& domain : info.GetObj("metadata").GetChildren()) {
    if (domain.GetName().empty()) items = domain;
  }
  EXPECT_EQ(items.GetString("CINDRAL_GEOMETRY"), GeometryName(geometry));
  EXPECT_EQ(items.GetString("CINDRAL_SOURCE"), "250815_1420_SimFire_1.plf");
  EXPECT_NE(items.GetString("CINDRAL_HORIZONTAL_ERROR").find("95%"), std::string::npos);
  EXPECT_NE(items.GetString("CINDRAL_PROGRAM").find("Cindral Ground"), std::string::npos);

  const CPLJSONObject counts = GdalInfo(run.gis.counts_tif);
  ASSERT_EQ(counts.GetArray("bands").Size(), 2);
  for (int b = 0; b < 2; ++b) {
    const CPLJSONObject cb = counts.GetArray("bands")[b];
    EXPECT_EQ(cb.GetString("type"), "Int16");
    EXPECT_EQ(cb.GetDouble("noDataValue"), -32768.0);
  }
  EXPECT_EQ(counts.GetArray("bands")[1].GetString("description"), "mean scan B counts");
  EXPECT_EQ(counts.GetArray("geoTransform")[0].ToDouble(), gt[0].ToDouble());
}

void CheckCogValidation(const test::GisMission& mission) {
  if (!test::ToolForCheck(kCogValidator)) return;
  std::vector<std::string> cogs = {mission.mosaic.mosaic_tif};
  for (const test::GisRun& run : mission.runs) {
    cogs.insert(cogs.end(), {run.gis.ortho_tif, run.gis.counts_tif});
  }
  for (const std::string& cog : cogs) {
    const test::CommandResult r =
        test::RunShellCommand("/usr/bin/python3 " + Quoted(kCogValidator) + " " + Quoted(cog));
    EXPECT_EQ(r.exit_code, 0) << cog << "\n" << r.out;
    EXPECT_NE(r.out.find("is a valid cloud optimized GeoTIFF"), std::string::npos) << r.out;
  }
}

void CheckLocationinfo(const test::GisMission& mission) {
  // Exact geometry: every seen fire lies within a cell of its truth, so the cell GDAL finds at
  // the truth's coordinates, or one next to it, is hot. (A fire is seen when a hot blob lies
  // within 25 cells of it; the smallest, coolest fires are not.)
  int checked = 0;
  for (const test::GisRun& run : mission.runs) {
    const test::CogRaster cog = test::ReadCog(run.gis.ortho_tif);
    const std::vector<test::Blob> blobs = test::HotBlobs(cog);
    for (const test::TruthFire& fire : mission.fires) {
      if (fire.kind != "spot" || fire.run != run.run) continue;
      double fx = 0.0, fy = 0.0;
      test::LonLatToPixel(cog, fire.lon, fire.lat, fx, fy);
      const bool seen = std::any_of(blobs.begin(), blobs.end(), [&](const test::Blob& b) {
        return std::hypot(b.x - fx, b.y - fy) <= 25.0;
      });
      if (!seen) continue;
      const test::CommandResult r =
          test::RunShellCommand("gdallocationinfo -xml -wgs84 " + Quoted(run.gis.ortho_tif) + " " +
                                std::to_string(fire.lon) + " " + std::to_string(fire.lat));
      const std::size_t px = r.out.find("pixel=\""), py = r.out.find("line=\"");
      ASSERT_NE(px, std::string::npos) << r.out;
      ASSERT_NE(py, std::string::npos) << r.out;
      const int x = std::stoi(r.out.substr(px + 7)), y = std::stoi(r.out.substr(py + 6));
      ++checked;
      bool hot = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          hot = hot || (nx >= 0 && ny >= 0 && nx < cog.width && ny < cog.height &&
                        cog.valid(nx, ny) && cog.at(nx, ny) >= 250);
        }
      }
      EXPECT_TRUE(hot) << "fire " << fire.id << " at pixel " << x << ", " << y;
    }
  }
  EXPECT_GE(checked, 15);
}

// The KMZ of a COG: its KML read by ogrinfo, its overlay's box where the COG lies.
void CheckKmz(const std::string& tif, const std::string& kmz) {
  SCOPED_TRACE(kmz);
  // The KML is the archive's first entry, beside its image.
  char** entries = VSIReadDir(("/vsizip/" + kmz).c_str());
  ASSERT_NE(entries, nullptr);
  EXPECT_STREQ(entries[0], "doc.kml");
  EXPECT_STREQ(entries[1], "overlay.png");
  CSLDestroy(entries);

  const test::CommandResult r = test::RunShellCommand("ogrinfo -ro -al -so " + Quoted(kmz));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ASSERT_NE(r.out.find("Feature Count: 1"), std::string::npos) << r.out;
  double west = 0, south = 0, east = 0, north = 0;
  const std::size_t at = r.out.find("Extent: (");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "Extent: (%lf, %lf) - (%lf, %lf)", &west, &south, &east,
                        &north),
            4);

  // Where the COG has data, in degrees: its valid cells' centres (the first and last of each
  // row hold every corner of the footprint's outline).
  const CogRaster cog = test::ReadCog(tif);
  ASSERT_GT(cog.width, 0);
  double min_lon = 1e9, max_lon = -1e9, min_lat = 1e9, max_lat = -1e9;
  for (int y = 0; y < cog.height; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < cog.width; ++x) {
      if (!cog.valid(x, y)) continue;
      if (first < 0) first = x;
      last = x;
    }
    for (const int x : {first, last}) {
      if (x < 0) continue;
      double lon = 0, lat = 0;
      test::PixelToLonLat(cog, x + 0.5, y + 0.5, lon, lat);
      min_lon = std::min(min_lon, lon);
      max_lon = std::max(max_lon, lon);
      min_lat = std::min(min_lat, lat);
      max_lat = std::max(max_lat, lat);
    }
  }
  // The COG's whole grid in degrees: the box around its corners.
  const CPLJSONArray ring = GdalInfo(tif).GetArray("wgs84Extent/coordinates")[0].ToArray();
  double grid_w = 1e9, grid_e = -1e9, grid_s = 1e9, grid_n = -1e9;
  for (int i = 0; i < ring.Size(); ++i) {
    const CPLJSONArray p = ring[i].ToArray();
    grid_w = std::min(grid_w, p[0].ToDouble());
    grid_e = std::max(grid_e, p[0].ToDouble());
    grid_s = std::min(grid_s, p[1].ToDouble());
    grid_n = std::max(grid_n, p[1].ToDouble());
  }
  // The overlay's box, laid on whole overlay cells, holds every cell with data and lies within
  // the COG's grid (whose corners, turned by the meridian convergence, reach beyond it).
  const CPLJSONObject png = GdalInfo("/vsizip/" + kmz + "/overlay.png");
  const double cell_x = (east - west) / png.GetArray("size")[0].ToInteger();
  const double cell_y = (north - south) / png.GetArray("size")[1].ToInteger();
  EXPECT_LE(west, min_lon + cell_x);
  EXPECT_GE(west, grid_w - cell_x);
  EXPECT_GE(east, max_lon - cell_x);
  EXPECT_LE(east, grid_e + cell_x);
  EXPECT_LE(south, min_lat + cell_y);
  EXPECT_GE(south, grid_s - cell_y);
  EXPECT_GE(north, max_lat - cell_y);
  EXPECT_LE(north, grid_n + cell_y);
}

// The mosaic's exports: what gdalinfo shows, the COG layout, the KMZ's box, and where the
// mosaic lies.
void CheckMosaic(const test::GisMission& mission, GeometryMode geometry) {
  SCOPED_TRACE("mosaic");
  for (const std::string& m : mission.mosaic_messages) ADD_FAILURE() << m;
  const CPLJSONObject info = GdalInfo(mission.mosaic.mosaic_tif);
  EXPECT_NE(info.GetString("coordinateSystem/wkt").find("ID[\"EPSG\",32610]]"), std::string::npos);
  const CPLJSONArray gt = info.GetArray("geoTransform");
  ASSERT_EQ(gt.Size(), 6);
  EXPECT_EQ(gt[2].ToDouble(), 0.0);
  EXPECT_EQ(gt[4].ToDouble(), 0.0);
  EXPECT_NEAR(gt[1].ToDouble(), 25.400309, 1e-9);
  EXPECT_NEAR(gt[5].ToDouble(), -25.400309, 1e-9);
  const CPLJSONObject band = info.GetArray("bands")[0];
  EXPECT_EQ(band.GetString("colorInterpretation"), "Gray");
  EXPECT_EQ(band.GetArray("mask/flags")[0].ToString(), "PER_DATASET");
  EXPECT_EQ(info.GetString("metadata/IMAGE_STRUCTURE/LAYOUT"), "COG");
  CPLJSONObject items;
  for (const CPLJSONObject& domain : info.GetObj("metadata").GetChildren()) {
    if (domain.GetName().empty()) items = domain;
  }
  EXPECT_EQ(items.GetString("CINDRAL_GEOMETRY"), GeometryName(geometry));
  EXPECT_EQ(items.GetString("CINDRAL_SOURCE"),
            "250815_1420_SimFire_1_ortho.tif, 250815_1420_SimFire_2_ortho.tif, "
            "250815_1420_SimFire_3_ortho.tif");
  CheckKmz(mission.mosaic.mosaic_tif, mission.mosaic.mosaic_kmz);

  // Where the mosaic lies, measured against the orthos' COGs (placed within metres of the
  // truth above): the mosaic's greys correlate best with the orthos' greys shifted by the
  // mosaic's own placement error. Both are in the same UTM zone, so a shift is a plain offset.
  const CogRaster mosaic = test::ReadCog(mission.mosaic.mosaic_tif);
  ASSERT_GT(mosaic.width, 0);
  std::vector<CogRaster> orthos;
  for (const test::GisRun& run : mission.runs) orthos.push_back(test::ReadCog(run.gis.ortho_tif));
  constexpr int kSteps = 8;  // shifts of -40..40 m
  constexpr double kStepM = 5.0;
  double best = -2.0, best_e = 0.0, best_n = 0.0;
  for (int sy = -kSteps; sy <= kSteps; ++sy) {
    for (int sx = -kSteps; sx <= kSteps; ++sx) {
      double n = 0, sm = 0, so = 0, smm = 0, soo = 0, smo = 0;
      for (int y = 0; y < mosaic.height; y += 2) {
        for (int x = 0; x < mosaic.width; x += 2) {
          if (!mosaic.valid(x, y)) continue;
          const double e =
              mosaic.geotransform[0] + (x + 0.5) * mosaic.geotransform[1] + sx * kStepM;
          const double no =
              mosaic.geotransform[3] + (y + 0.5) * mosaic.geotransform[5] + sy * kStepM;
          for (const CogRaster& o : orthos) {
            const int ox =
                static_cast<int>(std::floor((e - o.geotransform[0]) / o.geotransform[1]));
            const int oy =
                static_cast<int>(std::floor((no - o.geotransform[3]) / o.geotransform[5]));
            if (ox < 0 || oy < 0 || ox >= o.width || oy >= o.height || !o.valid(ox, oy)) continue;
            const double v = o.at(ox, oy) / 255.0;
            const double g = 255.0 - 255.0 * v * v;  // the grey the mosaic draws for it
            const double m = mosaic.at(x, y);
            n += 1, sm += m, so += g, smm += m * m, soo += g * g, smo += m * g;
          }
        }
      }
      const double r = (n * smo - sm * so) / std::sqrt((n * smm - sm * sm) * (n * soo - so * so));
      if (r > best) best = r, best_e = sx * kStepM, best_n = sy * kStepM;
    }
  }
  std::printf("%s geometry, mosaic: best matches the orthos %.0f m east, %.0f m north (r %.2f)\n",
              GeometryName(geometry), best_e, best_n, best);
  EXPECT_GT(best, 0.5);
  // The mosaic places the orthos by their files' georeference (a column and a half off) on
  // cells of 25.4 m; half a cell off would be 18 m.
  EXPECT_LE(std::hypot(best_e, best_n), 12.0);
}

struct Case {
  GeometryMode geometry;
  double p95_limit_m;  // 95% of the seen fires within this
  double max_limit_m;  // none beyond this (0: no limit)
};

class GisMissionExports : public testing::TestWithParam<Case> {};

TEST_P(GisMissionExports, PlaceTheFiresWhereTheyAreAndReadInGisTools) {
  const Case c = GetParam();
  const test::GisMission& mission = test::SharedGisMission(c.geometry);
  ASSERT_EQ(mission.runs.size(), 3u);
  for (const test::GisRun& run : mission.runs) {
    EXPECT_TRUE(run.messages.empty()) << run.messages.front();
  }
  const Errors errors = MeasureSpotFires(mission);
  ASSERT_GE(errors.spots, 15);
  const int seen = static_cast<int>(errors.metres.size());
  EXPECT_GE(seen, errors.spots * 8 / 10) << "spot fires seen: " << seen << " of " << errors.spots;
  const double median = Percentile(errors.metres, 0.5);
  const double p95 = Percentile(errors.metres, 0.95);
  const double worst =
      errors.metres.empty() ? 0.0 : *std::max_element(errors.metres.begin(), errors.metres.end());
  std::printf(
      "%s geometry: %d of %d spot fires seen; error median %.1f m, 95%% %.1f m, max %.1f m\n",
      GeometryName(c.geometry), seen, errors.spots, median, p95, worst);
  EXPECT_LE(p95, c.p95_limit_m);
  if (c.max_limit_m > 0.0) {
    EXPECT_LE(worst, c.max_limit_m);
  }
  // What the exports claim about themselves must not be better than what was measured.
  const MeasuredAccuracy claimed = MeasuredAccuracyOf(c.geometry);
  EXPECT_GE(claimed.p95_m + 0.05, p95);
  EXPECT_GE(claimed.max_m + 0.05, worst);

  CheckGdalinfo(mission.runs.front(), c.geometry);
  CheckCogValidation(mission);
  CheckKmz(mission.runs.front().gis.ortho_tif, mission.runs.front().gis.ortho_kmz);
  // Within a cell of the truth only in the exact geometry.
  if (c.geometry == GeometryMode::kExact) CheckLocationinfo(mission);
  CheckMosaic(mission, c.geometry);
}

INSTANTIATE_TEST_SUITE_P(Geometries, GisMissionExports,
                         testing::Values(Case{GeometryMode::kClassic, 15.0, 0.0},
                                         Case{GeometryMode::kExact, 5.0, 8.0}),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(GeometryName(param.param.geometry));
                         });

}  // namespace
}  // namespace cg
