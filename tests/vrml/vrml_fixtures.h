// Small hand-made inputs for the VRML tests: an ortho-like imagery frame, an elevation raster
// held in memory, logo PNGs, and a JPEG decoder to look into the tiles.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bil/bil.h"
#include "imageio/image.h"

namespace cg::test {

// A 1600 x 1600 imagery frame of `pixel_m` metres whose reference point (the centre of pixel
// (0, 0)) lies at (easting, northing), turned by `rotation_deg`, rows growing southward.
BilHeader ImageryFrame(double easting, double northing, double pixel_m, double rotation_deg);

// A signed 16-bit NED raster on a longitude/latitude grid, held in memory (most significant
// byte first, as NED extracts come).
struct MemoryNed {
  BilHeader header;
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* data() const { return bytes.data(); }
};
// Cells of `cell_deg` degrees from (west, north); elevation(longitude, latitude) of each cell
// corner, rounded to whole metres.
MemoryNed MakeNed(double west, double north, double cell_deg, int columns, int rows,
                  const std::function<double(double lon, double lat)>& elevation);

// Writes an RGB PNG of the given size (one colour) with libpng.
void WritePng(const std::string& path, int width, int height, Rgb colour);

// Writes an 8-bit grey TIFF (minimum is black) with libtiff; pixel (x, y) = value(x, y).
void WriteGreyTiff(const std::string& path, int width, int height,
                   const std::function<std::uint8_t(int x, int y)>& value);

// Decodes a JPEG into a 24-bit image; nullopt when it cannot be read.
std::optional<Image> DecodeJpeg(const std::string& path);

}  // namespace cg::test
