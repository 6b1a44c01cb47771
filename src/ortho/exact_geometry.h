// The corrections of the exact geometry. The ground search of the scanner geometry treats the
// aircraft's heading as a grid bearing, the ground as a plane in grid metres, stops once a pass
// moves the elevation by less than a cell and reads the elevation raster as if its values sat
// on cell corners. Each correction here mends one of those, small enough to sit in the same
// search:
//   - the heading is turned by the grid bearing of true north at the aircraft (the meridian
//     convergence of the Transverse Mercator grid);
//   - ground offsets are turned into grid offsets with the grid's point scale at the aircraft,
//     reduced from the terrain's height to the ellipsoid;
//   - the line of sight descends further by the earth's curvature over its horizontal reach;
//   - the search goes on until the elevation no longer changes (secant steps), and the position
//     is the one at the final elevation;
//   - elevations are bilinear between cell centres, where the raster's values lie.
//
// Units: degrees, metres. Pure functions, safe on worker threads.
#pragma once

#include "bil/bil.h"
#include "geo/projection.h"

namespace cg {

// How the ground point of a pixel is found.
enum class GeometryMode {
  kClassic,  // as the ortho has always placed pixels (the products stay byte for byte)
  kExact,    // with the corrections above
};

// The grid's distortion at a geographic point, measured on the grid itself (so that it holds
// for whatever meridian that conversion used).
struct GridDistortion {
  double north_bearing_deg = 0.0;  // grid bearing of true north (minus the convergence)
  double scale = 1.0;              // grid metres per metre on the ellipsoid
};
// Converts two points a short way north and south of (latitude, longitude) with `datum`.
GridDistortion MeasureGridDistortion(double latitude_deg, double longitude_deg, DatumCode datum,
                                     const Georeference& georef);

// Gaussian mean radius of curvature sqrt(M N) of the datum's ellipsoid at a latitude, metres.
double MeanEarthRadius(double latitude_deg, DatumCode datum);

// The world point (degrees) at which the raster's bilinear sample, which reads values as lying
// on cell corners, gives the value bilinear between cell centres at (longitude, latitude): the
// point half a cell further to the upper left.
void CellCentredSamplePoint(const BilHeader& raster, double& longitude, double& latitude);

// Finds the elevation at which the line of sight meets the terrain: given the elevation z the
// last pass started from and the terrain elevation found there, the next elevation to try.
// The first step (and any step the secant cannot make sensibly) is the plain substitution.
class ElevationSearch {
 public:
  double Next(double z, double terrain);

 private:
  bool has_previous_ = false;
  double previous_z_ = 0.0;
  double previous_gap_ = 0.0;
};

}  // namespace cg
