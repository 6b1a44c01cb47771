// Reading the GIS exports back in tests the way a GIS user's tools do: through GDAL, with the
// file's own georeference and CRS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/hot_blobs.h"

namespace cg::test {

struct CogRaster {
  int width = 0;
  int height = 0;
  double geotransform[6] = {};
  std::string wkt;
  std::vector<std::uint8_t> values;  // band 1, rows top first
  std::vector<std::uint8_t> mask;    // the dataset's mask (0 masked, 255 valid)
  std::uint8_t at(int x, int y) const {
    return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  bool valid(int x, int y) const {
    return mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)] != 0;
  }
};
// Band 1 of an 8-bit raster and its mask; width 0 when GDAL cannot read it.
CogRaster ReadCog(const std::string& path);

// Connected groups (8-neighbours) of valid hot pixels (picture values 250..254).
std::vector<Blob> HotBlobs(const CogRaster& raster);

// Raster pixel coordinates to WGS 84 longitude/latitude through the raster's geotransform and
// CRS (GDAL/PROJ), and back.
void PixelToLonLat(const CogRaster& raster, double x, double y, double& lon, double& lat);
void LonLatToPixel(const CogRaster& raster, double lon, double lat, double& x, double& y);

// Ground distance in metres between two nearby points (degrees).
double GroundDistance(double lat1, double lon1, double lat2, double lon2);

}  // namespace cg::test
