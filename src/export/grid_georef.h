// Where the ortho's grid rows lie, exactly, for the GIS exports: the affine transform that the
// rows handed over by the output pass really have, the Transverse Mercator grid the ortho's
// arithmetic used, and the WGS 84 / UTM zone the exports are placed in.
//
// The ortho TIFF keeps its historical georeference (its transform is anchored 1.5 columns and
// half a row off the cells it shows; below 51 degrees north it declares a scale of 0.9996013
// and WGS 84, from there Clarke 1866 and 0.9996). The exports do not read it: they derive
// everything from the frame (ImgBil) and the grid rows themselves.
//
// The derivation. Node (c, r) of the working grid stands for the grid point pix_2_world(c, r)
// of the frame: easting x_min + s (c cos f - r sin f), northing y_max - s (c sin f + r cos f),
// s the cell size, f = -rotation in radians rounded to single precision (as the raster library
// turns its frames), x_min and y_max the frame's corner. The k-th row the pass hands over is
// grid row R - k of the final frame (R the first row handed over; scrolls renumber earlier rows
// by the frame's own move). In a raster of those rows, column c and row k, the pixel's centre
// (c + 0.5, k + 0.5) is node (c, R - k): pixel corner (X, Y) is grid position (X - 0.5,
// R + 0.5 - Y). The grid point is then
//   easting  = x_min - s cos f / 2 - s sin f (R + 0.5) + s cos f X + s sin f Y
//   northing = y_max + s sin f / 2 - s cos f (R + 0.5) - s sin f X + s cos f Y
// in the Transverse Mercator grid of the ortho's fixed central meridian with k0 0.9996, false
// easting 500000 m, false northing 0, on the ellipsoid of the ortho's conversions, whose
// latitudes and longitudes are the navigation's own (WGS 84; no datum shift is ever applied).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bil/bil.h"
#include "geo/projection.h"

namespace cg {

// GDAL's geotransform: easting = g[0] + g[1] X + g[2] Y, northing = g[3] + g[4] X + g[5] Y for
// raster pixel corner (X, Y).
using Geotransform = std::array<double, 6>;

// The transform of a raster whose row k is grid row first_row - k of `frame` and whose column c
// is grid column c, each pixel centred on its node.
Geotransform NodeRowsGeotransform(const BilHeader& frame, std::int64_t first_row);

// The PROJ definition of the Transverse Mercator grid of a central meridian (whole degrees,
// negative west) on a datum's ellipsoid, as the program's conversions compute it.
std::string GridCrsDefinition(int central_meridian, DatumCode datum);

// EPSG code of WGS 84 / UTM for the zone holding a point (32601..32660 north of the equator,
// 32701..32760 south).
int UtmEpsgFor(double latitude_deg, double longitude_deg);

// The PROJ pipeline from the grid of (central_meridian, datum) to the UTM zone of `utm_epsg`,
// keeping latitudes and longitudes as they are between the two ellipsoids.
std::string GridToUtmPipeline(int central_meridian, DatumCode datum, int utm_epsg);
// The same to any CRS, given as PROJ steps from longitude and latitude in radians.
std::string GridToCrsPipeline(int central_meridian, DatumCode datum, const std::string& projection);
// The same from the grid to WGS 84 longitude, latitude in degrees.
std::string GridToLonLatPipeline(int central_meridian, DatumCode datum);

struct GeographicPoint {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
};
// Latitude and longitude of a grid point (metres), with the program's own conversions.
GeographicPoint GridToGeographic(double easting, double northing, int central_meridian,
                                 DatumCode datum);

}  // namespace cg
