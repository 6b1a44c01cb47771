/*
 * Loads a GeoTIFF through GDAL into plain buffers and relates its cells to places on the ground.
 * ReadCog fills the raster that the other raster functions take, and a width of 0 marks a failed
 * read, so callers check that first. The two coordinate functions are inverses: one applies the
 * geotransform and then the projection, the other undoes them in reverse order. Each builds and
 * frees its own transformation, so nothing is shared between calls.
 */
#include "export/gis_cog_reading.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <utility>

#include "export/gdal_session.h"
#include "sim/geodesy.h"

namespace cg::test {
namespace {

// A transformation between the raster's CRS and WGS 84 longitude/latitude.
OGRCoordinateTransformationH LonLatTransform(const std::string& wkt, bool to_lonlat) {
  OGRSpatialReferenceH raster = OSRNewSpatialReference(wkt.c_str());
  OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs84, 4326);
  // EPSG:4326 officially puts latitude first. The traditional order makes x longitude and y
  // latitude, as the callers pass them, and it must be set before the transformation is created.
  OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(raster, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH t = to_lonlat ? OCTNewCoordinateTransformation(raster, wgs84)
                                             : OCTNewCoordinateTransformation(wgs84, raster);
  // The transformation keeps its own copies of both systems, so they can be freed here. The caller
  // must destroy the transformation.
  OSRDestroySpatialReference(raster);
  OSRDestroySpatialReference(wgs84);
  return t;
}

}  // namespace

CogRaster ReadCog(const std::string& path) {
  EnsureGdalRegistered();
  CogRaster r;
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (ds == nullptr) return r;
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  // The cast comes before the product so that a large raster does not overflow int.
  std::vector<std::uint8_t> values(static_cast<std::size_t>(w) * h);
  std::vector<std::uint8_t> mask(values.size());
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  const bool ok =
      GDALGetGeoTransform(ds, r.geotransform) == CE_None &&
      GDALRasterIO(band, GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Byte, 0, 0) == CE_None &&
      GDALRasterIO(GDALGetMaskBand(band), GF_Read, 0, 0, w, h, mask.data(), w, h, GDT_Byte, 0, 0) ==
          CE_None;
  // The size is set only after all reads succeed, so a width above 0 means both buffers hold width
  // times height values.
  if (ok) {
    r.width = w;
    r.height = h;
    r.wkt = GDALGetProjectionRef(ds);
    r.values = std::move(values);
    r.mask = std::move(mask);
  }
  GDALClose(ds);
  return r;
}

std::vector<Blob> HotBlobs(const CogRaster& raster) {
  return HotBlobs(raster.width, raster.height, [&](int x, int y) {
    const std::uint8_t v = raster.at(x, y);
    return raster.valid(x, y) && v >= 250 && v <= 254;
  });
}

void PixelToLonLat(const CogRaster& raster, double x, double y, double& lon, double& lat) {
  const double* g = raster.geotransform;
  // Whole pixel numbers are cell corners, so a centre lies at +0.5. With an origin of 500000 and
  // cells of 4 m, x = 10.5 gives 500042. Until the transform below, lon and lat hold projected
  // coordinates.
  lon = g[0] + g[1] * x + g[2] * y;
  lat = g[3] + g[4] * x + g[5] * y;
  OGRCoordinateTransformationH t = LonLatTransform(raster.wkt, true);
  OCTTransform(t, 1, &lon, &lat, nullptr);
  OCTDestroyCoordinateTransformation(t);
}

void LonLatToPixel(const CogRaster& raster, double lon, double lat, double& x, double& y) {
  OGRCoordinateTransformationH t = LonLatTransform(raster.wkt, false);
  // OCTTransform overwrites its arguments, so it works on copies.
  double e = lon, n = lat;
  OCTTransform(t, 1, &e, &n, nullptr);
  OCTDestroyCoordinateTransformation(t);
  const double* g = raster.geotransform;
  // North-up rasters only (g[2] = g[4] = 0), which is what the exports are.
  x = (e - g[0]) / g[1];
  // g[5] is negative because rows run southward: 40 m below the top edge with -4 m cells gives row
  // 10.
  y = (n - g[3]) / g[5];
}

double GroundDistance(double lat1, double lon1, double lat2, double lon2) {
  const double lat = 0.5 * (lat1 + lat2);
  // The degrees become metres on a flat plane, with the radii taken at the mean latitude, which
  // holds only for points close together.
  const double dn = (lat2 - lat1) * sim::kDegToRad * sim::MeridianRadius(lat);
  // The cosine narrows the east-west part: at 60 degrees a degree of longitude spans about half of
  // what it does at the equator.
  const double de = (lon2 - lon1) * sim::kDegToRad * sim::PrimeVerticalRadius(lat) *
                    std::cos(lat * sim::kDegToRad);
  return std::hypot(dn, de);
}

}  // namespace cg::test
