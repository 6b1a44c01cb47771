/*
 * Turns a frame and its central meridian into what GDAL and PROJ need to place a raster: an affine
 * transform, a CRS definition and pipelines out of the grid. The three pipelines share one inverse
 * step to longitude and latitude and differ only in what follows it.
 */
#include "export/grid_georef.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace cg {
namespace {

// PROJ's name of a datum's ellipsoid.
const char* EllipsoidName(DatumCode datum) {
  switch (datum) {
    case kDatumClarke1866:
      return "clrk66";
    case kDatumGrs80:
      return "GRS80";
    default:
      return "WGS84";
  }
}

// Undoes the grid projection on the grid's own ellipsoid, leaving longitude and latitude in
// radians. The callers append their next step to it, so it must stay free of a trailing unit
// conversion.
std::string InverseGridStep(int central_meridian, DatumCode datum) {
  char text[160];
  std::snprintf(text, sizeof text,
                "+step +inv +proj=tmerc +lat_0=0 +lon_0=%d +k=0.9996 +x_0=500000 +y_0=0 "
                "+ellps=%s",
                central_meridian, EllipsoidName(datum));
  return text;
}

}  // namespace

Geotransform NodeRowsGeotransform(const BilHeader& frame, std::int64_t first_row) {
  // The raster library turns its frames by the rotation rounded to single precision.
  const double f = static_cast<float>(-frame.rotation * std::numbers::pi / 180.0);
  const double c = std::cos(f), s = std::sin(f);
  const double sx = frame.pix_siz_x, sy = frame.pix_siz_y;
  const double r = static_cast<double>(first_row) + 0.5;
  // With rotation 0, corner (1000, 5000), cells of 10 and first row 99, r is 99.5 and the result
  // is {995, 10, 0, 4005, 0, 10}: northing grows with the raster row, because rows are handed over
  // in falling grid order.
  return {frame.x_min - sx * (0.5 * c + r * s), sx * c,  sx * s,
          frame.y_max - sy * (r * c - 0.5 * s), -sy * s, sy * c};
}

std::string GridCrsDefinition(int central_meridian, DatumCode datum) {
  char text[160];
  std::snprintf(text, sizeof text,
                "+proj=tmerc +lat_0=0 +lon_0=%d +k=0.9996 +x_0=500000 +y_0=0 +ellps=%s "
                "+units=m +no_defs +type=crs",
                central_meridian, EllipsoidName(datum));
  return text;
}

int UtmEpsgFor(double latitude_deg, double longitude_deg) {
  // Wraps the longitude into 0..360 from the date line; fmod keeps the sign, hence the correction.
  // Longitude -123 becomes 57, zone 10, so 32610 in the north, while 180 wraps to 0 and zone 1.
  // The clamp catches a tiny negative that rounds up to 360. Zones are plain six-degree strips,
  // without the Norway and Svalbard exceptions.
  double lon = std::fmod(longitude_deg + 180.0, 360.0);
  if (lon < 0.0) lon += 360.0;
  const int zone = std::clamp(static_cast<int>(lon / 6.0) + 1, 1, 60);
  return (latitude_deg < 0.0 ? 32700 : 32600) + zone;
}

std::string GridToUtmPipeline(int central_meridian, DatumCode datum, int utm_epsg) {
  const bool south = utm_epsg > 32700;
  const int zone = utm_epsg - (south ? 32700 : 32600);
  return "+proj=pipeline " + InverseGridStep(central_meridian, datum) +
         " +step +proj=utm +zone=" + std::to_string(zone) + (south ? " +south" : "") +
         " +ellps=WGS84";
}

std::string GridToCrsPipeline(int central_meridian, DatumCode datum,
                              const std::string& projection) {
  return "+proj=pipeline " + InverseGridStep(central_meridian, datum) + " +step " + projection;
}

std::string GridToLonLatPipeline(int central_meridian, DatumCode datum) {
  return "+proj=pipeline " + InverseGridStep(central_meridian, datum) +
         " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
}

GeographicPoint GridToGeographic(double easting, double northing, int central_meridian,
                                 DatumCode datum) {
  GeographicPoint point;
  Georeference::AboutMeridian(central_meridian, datum)
      .TmToGeo(northing, easting, point.latitude_deg, point.longitude_deg, datum);
  return point;
}

}  // namespace cg
