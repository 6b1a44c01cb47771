// A mission flown across 180 degrees of longitude: `cindral-ground process --all` makes every
// product, the heat map finds each spot fire where the simulator lit it (the terrain on the far
// side of 180 included), and the KMZ overlays cover the strip rather than the earth.
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "sim/mission.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/truth_file.h"
#include "util/files.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

struct LonLat {
  double lon = 0.0;
  double lat = 0.0;
};

// Metres between two points, the short way round in longitude.
double Distance(double lat1, double lon1, double lat2, double lon2) {
  const double dlon = std::remainder(lon1 - lon2, 360.0);
  const double east = dlon * 111320.0 * std::cos(lat1 * M_PI / 180.0);
  return std::hypot(east, (lat1 - lat2) * 110574.0);
}

// The points of a GeoPackage layer in WGS 84 longitude and latitude.
std::vector<LonLat> ReadPoints(const std::string& gpkg, const char* layer) {
  EnsureGdalRegistered();
  std::vector<LonLat> points;
  const GdalDataset ds(GDALOpenEx(gpkg.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
  OGRLayerH l = ds ? GDALDatasetGetLayerByName(ds.get(), layer) : nullptr;
  if (l == nullptr) return points;
  OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs84, 4326);
  OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH to_wgs84 =
      OCTNewCoordinateTransformation(OGR_L_GetSpatialRef(l), wgs84);
  OGR_L_ResetReading(l);
  for (OGRFeatureH f; (f = OGR_L_GetNextFeature(l)) != nullptr; OGR_F_Destroy(f)) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    if (g == nullptr || wkbFlatten(OGR_G_GetGeometryType(g)) != wkbPoint) continue;
    double x = OGR_G_GetX(g, 0), y = OGR_G_GetY(g, 0), z = 0.0;
    if (to_wgs84 != nullptr && OCTTransform(to_wgs84, 1, &x, &y, &z)) points.push_back({x, y});
  }
  OCTDestroyCoordinateTransformation(to_wgs84);
  OSRDestroySpatialReference(wgs84);
  return points;
}

// The number inside <tag>...</tag> of a KMZ's doc.kml; NaN when absent.
double KmlNumber(const std::string& kmz, const std::string& tag) {
  GByte* bytes = nullptr;
  const std::string entry = "/vsizip/" + kmz + "/doc.kml";
  if (!VSIIngestFile(nullptr, entry.c_str(), &bytes, nullptr, 1 << 20)) return std::nan("");
  const std::string kml(reinterpret_cast<const char*>(bytes));
  VSIFree(bytes);
  const std::size_t at = kml.find("<" + tag + ">");
  return at == std::string::npos ? std::nan("") : std::atof(kml.c_str() + at + tag.size() + 2);
}

TEST(ProcessAntimeridian, EveryProductOfAMissionAcross180Degrees) {
  test::TempDir dir;
  sim::MissionOptions options;
  options.runs = 2;
  options.lines = 800;
  options.latitude = -17.0;
  options.longitude = 179.99;  // the second run crosses 180 degrees
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(dir / "disc", options, {}, summary, error)) << error;
  const std::string out = dir / "out";
  const test::CommandResult run =
      test::RunProgram(dir, "process --all --input '" + dir / "disc" + "' --output '" + out + "'");
  EXPECT_EQ(run.exit_code, 0) << run.out;

  const std::string g = options.name;
  for (const std::string& name :
       {g + "_1_ortho.tif", g + "_2_ortho.tif", g + "_mosaic.tif", "vrml/" + g + "_2_ortho.wrl",
        "gis/" + g + "_2_ortho.kmz", "gis/" + g + "_mosaic.kmz", "gis/" + g + "_heat.kmz",
        "incident/" + g + "_map.pdf"}) {
    EXPECT_TRUE(IsRegularFile(out + "/" + name)) << name;
  }

  // Every spot fire, on both sides of 180 degrees, is an isolated heat source where it burns.
  const std::vector<LonLat> found = ReadPoints(out + "/gis/" + g + "_heat.gpkg", "isolated_heat");
  int spots = 0;
  for (const test::TruthFire& fire : test::ReadTruthFires(dir / "disc/truth.json")) {
    if (fire.kind != "spot") continue;
    ++spots;
    double nearest = 1e9;
    for (const LonLat& p : found)
      nearest = std::min(nearest, Distance(fire.lat, fire.lon, p.lat, p.lon));
    EXPECT_LT(nearest, 13.0) << "spot " << fire.id << " at " << fire.lat << ", " << fire.lon;
  }
  EXPECT_GE(spots, 4);
  EXPECT_EQ(found.size(), static_cast<std::size_t>(spots));

  // The overlays lie on the strip: a few kilometres wide, across 180 degrees as the run is.
  for (const std::string& kmz : {g + "_2_ortho.kmz", g + "_mosaic.kmz"}) {
    SCOPED_TRACE(kmz);
    const double west = KmlNumber(out + "/gis/" + kmz, "west");
    const double east = KmlNumber(out + "/gis/" + kmz, "east");
    EXPECT_GT(east, west);
    EXPECT_LT(east - west, 0.2);
    const bool across = (west < -180.0 && east > -180.0) || (west < 180.0 && east > 180.0);
    EXPECT_TRUE(across) << west << " .. " << east;
  }
}

}  // namespace
}  // namespace cg

#endif
