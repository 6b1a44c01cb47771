// The image of a KMZ ground overlay: a north-up picture in WGS 84 / UTM warped into WGS 84
// longitude/latitude over the box it covers, small enough for map apps on phones, as a palette
// PNG whose cells without data are transparent.
#pragma once

#include <gdal.h>

#include <optional>
#include <string>

#include "export/gis_raster.h"
#include "export/kmz_writer.h"

namespace cg {

// How a picture's bytes look and which of them is the hottest.
enum class OverlayLook {
  kOrthoPalette,  // ortho values with the ortho's palette: the higher, the hotter
  kGrey,          // greys as the mosaic shows them: the darker, the hotter
};

// Sets the ortho picture's palette on a band; `transparent_top` makes entry 255 (no data, never
// a valid cell's value in an overlay) fully transparent.
void SetOrthoPalette(GDALRasterBandH band, bool transparent_top);

// The image and box of a ground overlay (the caller names and describes it) of `picture` (band 1
// the values, band 2 their validity: 0 where a cell has no data), which lies in the WGS 84 / UTM
// zone of `utm_epsg` in cells of `cell_metres`. Where the overlay's cells are larger than the
// picture's, each shows the hottest valid picture cell it covers, so that spot fires do not vanish.
// Longitudes are counted within 180 degrees of `centre_longitude_deg` (the picture's grid
// meridian), so that an overlay across 180 degrees has one box whose edges run past +/-180, as
// KML allows for such overlays. Empty with `error` on failure or when `progress` stops.
std::optional<GroundOverlay> MakeOverlay(MemoryRaster& picture, OverlayLook look,
                                         const std::string& crs_projection, double cell_metres,
                                         double centre_longitude_deg, GdalProgress progress,
                                         std::string& error);

}  // namespace cg
