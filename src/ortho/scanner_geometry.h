// The geometry of the line scanner over the terrain: where on the ground each pixel of a scan
// line looks, found by following its line of sight down from the aircraft until it meets the
// elevation raster, and the frame (ImgBil) that places the ortho's working grid on the map.
//
// Units: angles in degrees unless named otherwise; positions in metres of the Transverse
// Mercator grid of the fixed central meridian (easting, northing); elevations and altitudes in
// metres above mean sea level; grid positions in cells of the frame (column, row), continuous.
//
// Everything here is a pure function of its arguments (the georeference's conversions change
// nothing, so worker threads share it); nothing allocates.
#pragma once

#include <cstdint>

#include "bil/bil.h"
#include "bil/elevation.h"
#include "geo/projection.h"
#include "logdata/log_rec.h"
#include "ortho/exact_geometry.h"

namespace cg {

inline constexpr int kNodeGridSize = 1600;  // grid rows and columns
// Degrees to radians as the scanner geometry has always converted them (pi as 3.14159265359).
inline constexpr double kOrthoDegToRad = 0.017453292519944444;
inline constexpr int kScanPositions = 1680;  // pixels of a scan line, port end first

// Per-ortho terrain estimate from the average-elevation scan of the raster.
struct TerrainEstimate {
  float average_elevation = 0.0f;  // whole metres, held in single precision
  double lowest_elevation = 0.0;   // the raster's lowest non-zero elevation (start value)
};

// The aircraft's place and attitude for one scan line.
struct LineGeometry {
  double easting = 0.0;  // aircraft position
  double northing = 0.0;
  DatumCode datum = kDatumGrs80;  // of the line's latitude (NedDatumFor)
  double altitude = 0.0;
  // North, east and down components of the body's right axis (r01, r11, r21) and down axis
  // (r02, r12, r22) after yaw (heading), pitch and roll.
  double r01 = 0.0, r02 = 0.0, r11 = 0.0, r12 = 0.0, r21 = 0.0, r22 = 0.0;
  // Exact geometry only: grid metres per ground metre at the aircraft (on the ellipsoid) and
  // the earth's mean radius there, metres.
  double grid_scale_factor = 1.0;
  double earth_radius = 0.0;
};

// Fixed values the ground search of one ortho needs besides the line.
struct LocateContext {
  ElevationRaster elevation;
  const BilHeader* frame = nullptr;  // the ImgBil
  float grid_scale = 0.0f;           // metres per cell: the search stops once a pass moves less
  float average_elevation = 0.0f;    // where the search starts
  GeometryMode geometry = GeometryMode::kClassic;
};

// The ground point of one pixel.
struct GroundPoint {
  double column = 0.0;  // continuous grid position in the frame
  double row = 0.0;
  double elevation = 0.0;  // metres
  double easting = 0.0;    // the position world_2_pix turned into (column, row)
  double northing = 0.0;
  // False when the line of sight does not descend (or the navigation is not finite): the
  // pixel has no ground point and is left out of the grid.
  bool on_ground = false;
  // True when a lookup missed the raster and the running lowest elevation stood in for it:
  // the result then depends on that value.
  bool used_lowest = false;
  int passes = 0;  // elevation lookups made
};

// The rounded average track's frame, placed for the first time from the log's first line:
// 1600 x 1600 cells of 2w/1600 metres, w the half-width of the swath at the average height
// above the average terrain; the first line lies along the bottom of the frame. Sets `frame`
// (a zeroed header given dimensions and georeference) and returns the grid scale in metres.
float SetUpImgBil(const LogRec& first_line, float average_altitude, float track,
                  const TerrainEstimate& terrain, BilHeader& frame, const Georeference& georef);

// The frame's georeference with cells of `scale` metres and its top-left cell at (easting,
// northing), turned so that rows run against `track` (degrees).
void PlaceFrame(double scale, double easting, double northing, double track, BilHeader& frame);

// Position (in the grid of `georef`, with NedDatumFor of the line's latitude) and attitude
// terms of a line. Roll is the early-log angle when early_log is set, else 0: the recorded roll
// is never used, the scanner compensates it. The exact geometry turns the heading into a grid
// bearing and notes the grid's scale and the earth's radius at the aircraft.
LineGeometry PrepareLineGeometry(const LogRec& line, bool early_log, const Georeference& georef,
                                 GeometryMode geometry = GeometryMode::kClassic);

// Tangent of the scan angle of position j (0..1679, port end first): 1/14 degree per pixel,
// -59.964 degrees at 0, +59.964 at 1679.
double ScanAngleTangent(int j);

// Where the pixel at scan position j meets the terrain. Starting from the average elevation,
// each pass offsets the aircraft position along the line of sight to the current elevation,
// looks the elevation up there (the running lowest elevation `lowest` stands in where the
// raster has none) and repeats while that moved the elevation by more than one cell, at most 8
// passes. The position is that of the last pass (computed with the elevation before its
// lookup), turned into frame cells. The exact geometry (context.geometry) scales the offsets to
// the grid, lets the ray fall by the earth's curvature, samples elevations between cell centres
// and searches until the elevation holds to a centimetre (at most 30 passes), placing the
// point at that elevation. Does not change `lowest`: the caller lowers it to the result's
// elevation.
GroundPoint LocateSample(const LineGeometry& line, int j, const LocateContext& context,
                         double lowest, const Georeference& georef);

}  // namespace cg
