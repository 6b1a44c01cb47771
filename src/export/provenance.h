// What every GIS export says about itself: which log it came from and when, which program
// made it and how, and how well its geometry places things on the ground. Written as GDAL
// metadata items into the GeoTIFFs and as the description of the KMZ overlays.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ortho/exact_geometry.h"

namespace cg {

// The horizontal error of simulated spot fires in a geometry, as measured by the accuracy
// test against the simulator's truth (metres, ground distance).
struct MeasuredAccuracy {
  double median_m = 0.0;
  double p95_m = 0.0;
  double max_m = 0.0;
};
MeasuredAccuracy MeasuredAccuracyOf(GeometryMode geometry);
// "classic" or "exact".
const char* GeometryName(GeometryMode geometry);
// "95% of simulated spot fires within 11.0 m (median 6.0 m, largest 14.0 m)".
std::string AccuracyText(GeometryMode geometry);

struct Provenance {
  std::string product;       // what the file holds, in words
  std::string source_files;  // the log file name, or the mosaic's ortho file names
  std::string source_times;  // when the log was recorded and last written
  std::string made;          // local time the export was made, "%Y-%m-%d %H:%M:%S"
  std::string program;       // "Cindral Ground v2.9"
  GeometryMode geometry = GeometryMode::kClassic;
  std::string grid;  // the grid the product was computed in
  // What else bounds the file's horizontal error beyond the geometry's (empty: nothing).
  std::string placement;
};

// The times of a log: "recorded <start from its name>, written <modification time>".
std::string LogTimesText(const std::string& log_path);
// The local time now, "%Y-%m-%d %H:%M:%S".
std::string NowText();
// "Cindral Ground v2.9".
std::string ProgramText();

// GDAL metadata items (dataset domain): CINDRAL_* items and the TIFF tags TIFFTAG_SOFTWARE,
// TIFFTAG_DATETIME and TIFFTAG_IMAGEDESCRIPTION.
std::vector<std::pair<std::string, std::string>> MetadataItems(const Provenance& provenance);
// The same facts as lines of plain text, for a KML description.
std::string DescriptionText(const Provenance& provenance);

}  // namespace cg
