// What every GIS export says about itself: which log it came from and when, which program
// made it and how, in which CRS, and how far off its geometry is expected to place things on
// the ground. Written as GDAL metadata items into the GeoTIFFs and as the description of the
// KMZ overlays.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "geo/projection.h"
#include "ortho/exact_geometry.h"
#include "platform/time_zone.h"

namespace cg {

// The horizontal error of simulated spot fires in the ortho COGs of a geometry, as measured by
// the GIS export accuracy test against the simulator's truth (metres, ground distance).
struct MeasuredAccuracy {
  double median_m = 0.0;
  double p95_m = 0.0;
  double max_m = 0.0;
};
MeasuredAccuracy MeasuredAccuracyOf(GeometryMode geometry);
// The largest error measured in a geometry for anything placed by it (the COGs' spot fires and
// the heat maps' isolated sources), rounded up to a whole metre: the error to expect at most.
double ExpectedLargestErrorOf(GeometryMode geometry);
// "classic" or "exact".
const char* GeometryName(GeometryMode geometry);
// How large the error of a file made in the geometry is expected to be, and what was measured
// on what: "expected up to about 13 m (median about 5 m); measured on simulated missions
// only: ... 95% within 9.1 m ...".
// The ellipsoid of the grid's datum, for the grid texts: "WGS 84 ellipsoid", or "Clarke 1866
// ellipsoid, WGS 84 positions" (no datum shift is applied on any ellipsoid).
const char* EllipsoidText(DatumCode datum);
std::string AccuracyText(GeometryMode geometry);

struct Provenance {
  std::string product;       // what the file holds, in words
  std::string source_files;  // the log file name, or the mosaic's ortho file names
  std::string source_times;  // when the log was recorded and last written, with zones
  std::string made;          // the instant the export was made, ISO 8601 with its offset
  std::string program;       // "Cindral Ground v2.9"
  GeometryMode geometry = GeometryMode::kClassic;
  std::string crs;   // the file's CRS and datum: "WGS 84 / UTM zone 10N (EPSG:32610) ..."
  std::string grid;  // the grid the product was computed in
  // What else bounds the file's horizontal error beyond the geometry's (empty: nothing).
  std::string placement;
};

// The times of a log (or of a product named after it): "recorded <the name's minute with its
// offset> = <UTC> (the name read in <zone>), written <modification time with its offset>".
std::string LogTimesText(const std::string& log_path, const TimeZone& zone);
// The instant now with the machine's offset, "2025-08-15T14:20:07-07:00".
std::string NowText();
// "Cindral Ground v2.9".
std::string ProgramText();
// "WGS 84 / UTM zone 10N (EPSG:32610); horizontal datum WGS 84" for a WGS 84 / UTM EPSG code.
std::string UtmCrsText(int epsg);

// GDAL metadata items (dataset domain): CINDRAL_* items and the TIFF tags TIFFTAG_SOFTWARE and
// TIFFTAG_IMAGEDESCRIPTION (no TIFFTAG_DATETIME: its format has no room for a zone).
std::vector<std::pair<std::string, std::string>> MetadataItems(const Provenance& provenance);
// The same facts as lines of plain text, for a KML description.
std::string DescriptionText(const Provenance& provenance);

}  // namespace cg
