// The BIL raster library: band-interleaved-by-line rasters with a geographic reference. One
// header record describes a raster (dimensions, pixel type, byte order, pixel size, reference
// point, rotation and the world limits derived from them); the functions read ESRI ".hdr"
// headers, convert between world and pixel coordinates and read pixels in place, singly or
// bilinearly. The library keeps its historical lower-case names and reports failures by its
// result values; it never shows a message box.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_sink.h"

namespace cg {

inline constexpr std::string_view kBilVersion = "4.3c";
inline constexpr std::string_view kBilVersionDate = "05-May-97";
inline constexpr std::string_view kBilUtilVersion = "4.6a";
inline constexpr std::string_view kBilUtilVersionDate = "15-Jan-97";

// Pixel types (`data_type`).
enum BilDataType : int {
  kBilInt16 = 0,
  kBilInt32 = 1,
  kBilFloat32 = 2,
  kBilFloat64 = 3,
  kBilInt8 = 4,
  kBilUInt8 = 5,
  kBilUInt16 = 6,
  kBilUInt32 = 7,
};

// Byte orders (`byte_order`).
inline constexpr int kBilMsbFirst = 0;
inline constexpr int kBilLsbFirst = 1;

inline constexpr std::size_t kBilTextChars = 250;  // title, command and comment texts
inline constexpr std::size_t kBilMaxComments = 25;

// The header record. Counts are bytes or pixels, reals are world units (metres for grids,
// degrees for geographic rasters). A default-constructed header equals a zeroed one.
struct BilHeader {
  int x = 0;  // columns (ncols)
  int y = 0;  // rows (nrows)
  int b = 1;  // bands (nbands)
  int data_type = kBilInt16;
  int byte_order = kBilMsbFirst;
  int skip_bytes = 0;  // bytes before the first pixel in the data file
  // Derived by calc_hdr.
  int bytes_per_pix = 0;
  int band_row_bytes = 0;   // x * bytes_per_pix
  int pix_bytes = 0;        // b * bytes_per_pix
  int row_pix = 0;          // x * b
  int total_row_bytes = 0;  // x * b * bytes_per_pix
  int band_pix = 0;         // x * y
  int band_bytes = 0;       // x * y * bytes_per_pix
  int total_pix = 0;        // x * y * b
  int data_bytes = 0;       // total_pix * bytes_per_pix
  int file_bytes = 0;       // skip_bytes + data_bytes
  // Georeference.
  double pix_siz_x = 1.0;  // xdim
  double pix_siz_y = 1.0;  // ydim
  double reg_pix_x = 0.0;  // pixel coordinates of the reference point
  double reg_pix_y = 0.0;
  double reg_x = 0.0;  // world coordinates of the reference point (ulxmap, ulymap)
  double reg_y = 0.0;
  int registration = 0;   // 0: reference point is its pixel's centre; other: the outer corner
  double rotation = 0.0;  // degrees, 0 is north-up
  int coord_type = 0;     // 0: rows grow with world y; other: rows grow against it
  // read_hdr found the georeference in the file (xdim, ydim, ulxmap and ulymap, or a world
  // file) rather than taking the defaults.
  bool georeferenced = false;
  // Derived by calc_hdr.
  double x_min = 0.0;
  double x_max = 0.0;
  double y_min = 0.0;
  double y_max = 0.0;
  double x_rng = 0.0;
  double y_rng = 0.0;
  // Pixel values that are no data: the .hdr's NODATA value, and every value outside
  // valid_min..valid_max or not finite (an elevation raster takes the earth's range). A
  // bilinear sample that touches one fails, as outside the raster.
  bool has_nodata = false;
  double nodata = 0.0;
  double valid_min = -std::numeric_limits<double>::infinity();
  double valid_max = std::numeric_limits<double>::infinity();
  int fill_value = 0;  // for new data files; unused here
  int fill_flag = 0;
  std::string title;                 // at most kBilTextChars - 1 characters
  std::string command;               // at most kBilTextChars - 1 characters
  std::vector<std::string> comment;  // at most kBilMaxComments lines
};

// Whether a pixel value read from the raster is data (finite, within the header's valid range,
// not its no-data value).
inline bool bil_value_usable(const BilHeader& hdr, double value) {
  return value >= hdr.valid_min && value <= hdr.valid_max && std::isfinite(value) &&
         !(hdr.has_nodata && value == hdr.nodata);
}

// The georeference of a header, as set and read back as one value.
struct BilGeoref {
  double pix_siz_x = 1.0;
  double pix_siz_y = 1.0;
  double reg_pix_x = 0.0;
  double reg_pix_y = 0.0;
  double reg_x = 0.0;
  double reg_y = 0.0;
  int registration = 0;
  double rotation = 0.0;  // degrees
  int coord_type = 0;
};

// Resets every field and text; then b = 1 and pix_siz_x = pix_siz_y = 1.0.
void zero_hdr(BilHeader& hdr);
// Stores the dimensions and pixel type and runs calc_hdr.
void set_hdr_dims(int x, int y, int b, int data_type, BilHeader& hdr);
// Stores the georeference and runs calc_hdr.
void set_hdr_georef(const BilGeoref& georef, BilHeader& hdr);
BilGeoref get_hdr_georef(const BilHeader& hdr);
// Computes the derived counts and world limits. Counts that do not fit 32 bits wrap; see
// bil_sizes_valid.
void calc_hdr(BilHeader& hdr);
// Bytes per pixel of a data type; 0 for a code outside 0..7.
int bil_bytes_per_pix(int data_type);
// True when the data type is known, the dimensions are positive, skip_bytes is not negative
// and every derived count (up to file_bytes) fits in 32 bits and matches the header.
bool bil_sizes_valid(const BilHeader& hdr);

// Pixel buffer of data_bytes bytes, uninitialised. Null for an unknown data type, an empty or
// overflowing size or when memory is short; the reason goes to `errors` when given.
using BilBuffer = std::unique_ptr<std::uint8_t[]>;
BilBuffer alloc_bilP(const BilHeader& hdr, MessageSink* errors = nullptr);

// Byte offset from the first pixel to the first pixel of that row and band; 0 when row or
// band is out of range.
std::size_t get_start_of_row(const BilHeader& hdr, int row, int band);

// Reads the pixel containing continuous pixel position (x, y) of a band: pixel
// (trunc(x), trunc(y)). Its first two bytes are delivered as a 16-bit value, swapped when the
// raster is stored most significant byte first; a one-byte pixel is delivered in the low byte.
// Fails (value unchanged) outside the raster, for a band out of range or null data.
bool get_pix(const std::uint8_t* data, const BilHeader& hdr, double x, double y, int band,
             std::int16_t& value);
// get_pix, then the value interpreted by data_type. The 4- and 8-byte types are read whole,
// in the raster's byte order.
bool get_pix_double(const std::uint8_t* data, const BilHeader& hdr, double x, double y, int band,
                    double& value);
// Bilinear sample at world point (wx, wy) between the four pixels around the continuous pixel
// position, taken at integer pixel coordinates (pixel corners). On failure (any of the four
// outside the raster) value is 0.0 and the result is false.
bool get_pix_bilinear(const std::uint8_t* data, const BilHeader& hdr, double wx, double wy,
                      int band, double& value);

// World coordinates to continuous pixel coordinates (pixel c spans c <= column < c + 1).
void world_2_pix(double wx, double wy, double& column, double& row, const BilHeader& hdr);
// Continuous pixel coordinates to world coordinates; the inverse of world_2_pix.
void pix_2_world(double column, double row, double& wx, double& wy, const BilHeader& hdr);

// Header kinds of read_hdr.
inline constexpr int kBilHdrEsri = 1;

// Zeroes the header, reads the header file of `kind` (only kBilHdrEsri is supported) and runs
// calc_hdr. Findings about a bad header go to `findings` (one line each) when given.
bool read_hdr(std::string_view directory, std::string_view name, int kind, BilHeader& hdr,
              MessageSink* findings = nullptr);
// Reads directory + name + ".hdr" (ESRI) and the world file beside it, if any, into the header
// (without zeroing it first or running calc_hdr). True when the header is valid.
bool read_AI_hdr(std::string_view directory, std::string_view name, BilHeader& hdr,
                 MessageSink* findings = nullptr);

}  // namespace cg
