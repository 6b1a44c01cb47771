// The transform and the CRS the exports place the ortho's rows with: each raster cell centred
// on its node, the grid as the program's own conversions compute it, and UTM zones.
#include "export/grid_georef.h"

#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cmath>

#include "bil/bil.h"
#include "export/gis_raster.h"

namespace cg {
namespace {

BilHeader Frame(double scale, double reg_x, double reg_y, double rotation) {
  BilHeader frame;
  zero_hdr(frame);
  set_hdr_dims(1600, 1600, 1, kBilInt8, frame);
  BilGeoref g;
  g.pix_siz_x = g.pix_siz_y = scale;
  g.reg_x = reg_x;
  g.reg_y = reg_y;
  g.rotation = rotation;
  g.coord_type = 2;
  set_hdr_georef(g, frame);
  return frame;
}

TEST(NodeRowsGeotransform, EachCellIsCentredOnItsNode) {
  struct Case {
    double rotation;
    std::int64_t first_row;
  };
  for (const Case c : {Case{0.0, 1599}, Case{-37.0, 2811}, Case{-62.0, 1400}, Case{-241.0, -5},
                       Case{-359.0, 30000}}) {
    SCOPED_TRACE(c.rotation);
    const BilHeader frame = Frame(4.4399, 612345.6, 4901234.5, c.rotation);
    const Geotransform g = NodeRowsGeotransform(frame, c.first_row);
    for (const auto& [column, k] :
         {std::pair{0, 0}, {1599, 0}, {0, 977}, {800, 4321}, {1599, 9000}}) {
      double e = 0.0, n = 0.0;
      pix_2_world(column, static_cast<double>(c.first_row - k), e, n, frame);
      const double x = column + 0.5, y = k + 0.5;
      EXPECT_NEAR(g[0] + g[1] * x + g[2] * y, e, 1e-6);
      EXPECT_NEAR(g[3] + g[4] * x + g[5] * y, n, 1e-6);
    }
    // And the cell at frame position (c, r) is where world_2_pix puts that grid point.
    double column = 0.0, row = 0.0;
    world_2_pix(g[0] + g[1] * 10.5 + g[2] * 20.5, g[3] + g[4] * 10.5 + g[5] * 20.5, column, row,
                frame);
    EXPECT_NEAR(column, 10.0, 1e-3);
    EXPECT_NEAR(row, static_cast<double>(c.first_row - 20), 1e-3);
  }
}

// A grid point carried to `target` by PROJ along the pipeline the exports give GDAL, as GDAL's
// warper carries it (from the grid's CRS to the target's, longitude first).
void ThroughProj(int meridian, DatumCode datum, const std::string& target,
                 const std::string& pipeline, double& x, double& y) {
  OGRSpatialReferenceH grid = OSRNewSpatialReference(nullptr);
  OGRSpatialReferenceH to = OSRNewSpatialReference(nullptr);
  ASSERT_EQ(OSRSetFromUserInput(grid, GridCrsDefinition(meridian, datum).c_str()), OGRERR_NONE);
  ASSERT_EQ(OSRSetFromUserInput(to, target.c_str()), OGRERR_NONE);
  OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationOptionsH options = OCTNewCoordinateTransformationOptions();
  OCTCoordinateTransformationOptionsSetOperation(options, pipeline.c_str(), false);
  OGRCoordinateTransformationH t = OCTNewCoordinateTransformationEx(grid, to, options);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(OCTTransform(t, 1, &x, &y, nullptr));
  OCTDestroyCoordinateTransformation(t);
  OCTDestroyCoordinateTransformationOptions(options);
  OSRDestroySpatialReference(grid);
  OSRDestroySpatialReference(to);
}

TEST(GridCrs, AgreesWithTheProgramsConversionsOnEveryEllipsoidAndHemisphere) {
  struct Case {
    double lat, lon;
    int meridian;
    DatumCode datum;
  };
  for (const Case c :
       {Case{44.2, -121.3, -121, kDatumGrs80}, Case{55.5, -118.3, -118, kDatumClarke1866},
        Case{-33.9, 151.2, 151, kDatumGrs80}, Case{46.0, 7.4, 7, kDatumWgs84}}) {
    SCOPED_TRACE(c.lat);
    CProjection p;
    p.SetCentralMeridian(c.meridian);
    double n = 0.0, e = 0.0;
    int zone = 0;
    // A point 2.5 km off the aircraft's track, as ortho cells lie.
    p.GeoToTm(c.lat, c.lon + 0.03, n, e, zone, c.datum);
    const GeographicPoint back = GridToGeographic(e, n, c.meridian, c.datum);
    EXPECT_NEAR(back.latitude_deg, c.lat, 1e-9);
    EXPECT_NEAR(back.longitude_deg, c.lon + 0.03, 1e-9);
    double x = e, y = n;
    ThroughProj(c.meridian, c.datum, "+proj=longlat +datum=WGS84 +no_defs +type=crs",
                GridToLonLatPipeline(c.meridian, c.datum), x, y);
    // 1e-8 degrees is about a millimetre.
    EXPECT_NEAR(x, c.lon + 0.03, 1e-8);
    EXPECT_NEAR(y, c.lat, 1e-8);
  }
}

TEST(GridCrs, UtmPipelineKeepsTheNavigationsLatitudesAndLongitudes) {
  // The grid on Clarke 1866 (north of 51 degrees) is the navigation's WGS 84 latitudes and
  // longitudes projected on another ellipsoid, never shifted: UTM of the same numbers.
  CProjection p;
  p.SetCentralMeridian(-118);
  double n = 0.0, e = 0.0;
  int zone = 0;
  p.GeoToTm(55.5, -118.3, n, e, zone, kDatumClarke1866);
  const int epsg = UtmEpsgFor(55.5, -118.3);
  ASSERT_EQ(epsg, 32611);
  double x = e, y = n;
  ThroughProj(-118, kDatumClarke1866, "EPSG:32611", GridToUtmPipeline(-118, kDatumClarke1866, epsg),
              x, y);
  OGRSpatialReferenceH lonlat = OSRNewSpatialReference(nullptr);
  OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(lonlat, 4326);
  OSRImportFromEPSG(utm, epsg);
  OSRSetAxisMappingStrategy(lonlat, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(lonlat, utm);
  double ue = -118.3, un = 55.5;
  ASSERT_TRUE(OCTTransform(t, 1, &ue, &un, nullptr));
  EXPECT_NEAR(x, ue, 1e-3);
  EXPECT_NEAR(y, un, 1e-3);
  OCTDestroyCoordinateTransformation(t);
  OSRDestroySpatialReference(lonlat);
  OSRDestroySpatialReference(utm);
}

TEST(UtmEpsgFor, NamesTheZoneAndHemisphereOfThePoint) {
  struct Case {
    double lat, lon;
    int epsg;
  };
  for (const Case c :
       {Case{44.2, -121.3, 32610}, Case{44.2, -120.0, 32611}, Case{-33.9, 151.2, 32756},
        Case{0.0, -180.0, 32601}, Case{-0.001, 0.0, 32731}, Case{51.0, 179.99, 32660},
        Case{10.0, 180.0, 32601}}) {
    EXPECT_EQ(UtmEpsgFor(c.lat, c.lon), c.epsg) << c.lat << ", " << c.lon;
  }
}

}  // namespace
}  // namespace cg
