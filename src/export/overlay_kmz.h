// The KMZ overlay of a picture for Google Earth and map apps: the picture warped into WGS 84
// longitude/latitude on cells about as wide on the ground as the picture's, as palette PNGs
// whose cells without data are transparent. Longitudes are counted within 180 degrees of the
// picture's meridian, so that a picture across 180 degrees is one strip whose boxes run past
// +/-180 where they lie across it (as KML allows for such overlays), and within +/-180 elsewhere.
//
// A picture that fits one image of at most kMaxOverlaySide cells a side is one GroundOverlay
// ("doc.kml" and "overlay.png"). A larger one (a long run) becomes a super-overlay that opens
// fast: "overlay.png" shows the whole picture on coarser cells (what map apps that read only
// ground overlays show), and regions of tiles of kOverlayTileSide cells, each level halving the
// cells down to the picture's own, are loaded by Google Earth as the view comes close
// ("tiles/<level>/<column>_<row>.kml" and ".png", linked from "doc.kml" level by level). Only
// tiles the picture reaches are written. Where an image's cells are coarser than the picture's,
// each shows the hottest picture cell it covers, so that spot fires stay visible.
#pragma once

#include <gdal.h>

#include <functional>
#include <string>
#include <vector>

#include "export/gis_raster.h"
#include "export/north_up_tiles.h"

namespace cg {

// Longest side of one overlay image: what map apps on phones still draw in one piece.
inline constexpr int kMaxOverlaySide = 4096;
// Side of the super-overlay's tiles, cells.
inline constexpr int kOverlayTileSide = 512;

// How a picture's greys look and which of them is the hottest.
enum class OverlayLook {
  kOrthoPalette,  // ortho values with the ortho's palette: the higher, the hotter
  kGrey,          // greys as the mosaic shows them: the darker, the hotter
};

// The ortho picture's palette (entry 255, no data, fully transparent when `transparent_top`).
std::vector<GDALColorEntry> OrthoPaletteEntries(bool transparent_top);

// What an overlay is made from: a source raster (its geotransform, size and CRS; see
// NorthUpTiles), its cells, the PROJ operation from its CRS to WGS 84 longitude/latitude in
// degrees, its cells' size on the ground and the longitude its grid is about (degrees: the
// picture's meridian).
struct OverlaySource {
  GDALDatasetH raster = nullptr;
  SourceCells* cells = nullptr;
  std::string to_lonlat;
  double cell_metres = 0.0;
  double centre_longitude_deg = 0.0;
  std::function<bool()> stopped;  // asked before each tile is made; none: never
};

struct OverlayText {
  std::string name;         // shown in the places list
  std::string description;  // plain text, lines separated by '\n'
};

// Writes the overlay KMZ at `path` (under a temporary name renamed into place when complete).
// False with `error` on failure or when `progress` stops.
bool WriteOverlayKmz(const std::string& path, const OverlaySource& source, OverlayLook look,
                     const OverlayText& text, GdalProgress progress, std::string& error);

}  // namespace cg
