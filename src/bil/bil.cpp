/*
 * Describes rasters whose rows hold their bands one after another, and reads pixels from them by
 * column and row or by world position. Callers fill the header's basic fields, and calc_hdr
 * derives the sizes and world bounds that the other functions rely on, so it must run again after
 * a basic field changes. bil_sizes_valid confirms the derived sizes before alloc_bilP reserves
 * memory. For elevations, get_pix_bilinear converts the position with world_2_pix, then blends
 * four neighbouring pixels. Offsets count from the first pixel, without the header's skip_bytes.
 */
#include "bil/bil.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>

namespace cg {

namespace {

// Held in 64 bits so that the size checks compare products before they are narrowed to the
// header's int fields.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Low 32 bits of a product, as 32-bit signed arithmetic would leave them (without its
// undefined behaviour).
int Wrap32(std::uint64_t v) { return static_cast<int>(static_cast<std::uint32_t>(v)); }
// Keeps the sign through the widening, so products of negative fields also wrap as 32-bit ones
// would: -2 times 3 comes back from Wrap32 as -6.
std::uint64_t U64(int v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

// Rounds to single precision; values beyond the float range become infinite instead of
// undefined.
float ToSingle(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  // NaN fails both comparisons above and stays NaN here, to be turned away by the range tests of
  // the pixel readers.
  return static_cast<float>(v);
}

// Tests the position before truncation: -0.5 is refused although it would truncate to column 0,
// while hdr.x - 0.5 still belongs to the last column.
bool InRaster(const BilHeader& hdr, double x, double y, int band) {
  // Written so that NaN positions fail too.
  return x >= 0.0 && x < hdr.x && y >= 0.0 && y < hdr.y && band >= 0 && band < hdr.b;
}

// Address of pixel (trunc(x), trunc(y), band); the position must be in the raster.
const std::uint8_t* PixelAddress(const std::uint8_t* data, const BilHeader& hdr, double x, double y,
                                 int band) {
  const auto c = static_cast<std::int64_t>(x);
  const auto r = static_cast<std::int64_t>(y);
  // With 100 columns, 3 bands and row_pix 300, row 2, band 1, column 5 is pixel 600 + 100 + 5 =
  // 705, or byte 1410 at two bytes per pixel.
  const std::int64_t index = r * hdr.row_pix + std::int64_t{band} * hdr.x + c;
  return data + index * hdr.bytes_per_pix;
}

// The first two bytes of a pixel as a 16-bit value; one-byte pixels in the low byte.
std::int16_t Deliver16(const std::uint8_t* p, int bytes_per_pix, int byte_order) {
  // The byte is widened without a sign, so 0xFF arrives as 255; get_pix_double restores the sign
  // for signed bytes.
  if (bytes_per_pix == 1) return static_cast<std::int16_t>(p[0]);
  const unsigned lo_first = p[0] | (unsigned{p[1]} << 8);
  const unsigned hi_first = (unsigned{p[0]} << 8) | p[1];
  // Any order other than kBilMsbFirst is read low byte first: bytes 01 02 give 258 with the high
  // byte first and 513 otherwise.
  return static_cast<std::int16_t>(byte_order == kBilMsbFirst ? hi_first : lo_first);
}

// A whole pixel of n bytes as an unsigned integer, in the raster's byte order.
std::uint64_t ReadWhole(const std::uint8_t* p, int n, int byte_order) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    // Assembling by shifts makes the result independent of the machine's own byte order. For n = 4
    // with the high byte first, the shifts run 24, 16, 8, 0; n must not exceed 8.
    const int shift = byte_order == kBilMsbFirst ? 8 * (n - 1 - i) : 8 * i;
    v |= std::uint64_t{p[i]} << shift;
  }
  return v;
}

bool KnownPixelSize(int bytes_per_pix) {
  return bytes_per_pix == 1 || bytes_per_pix == 2 || bytes_per_pix == 4 || bytes_per_pix == 8;
}

}  // namespace

void zero_hdr(BilHeader& hdr) { hdr = BilHeader{}; }

// Leaves the georeference alone. As this and set_hdr_georef both end in calc_hdr, they can be
// called in either order.
void set_hdr_dims(int x, int y, int b, int data_type, BilHeader& hdr) {
  hdr.x = x;
  hdr.y = y;
  hdr.b = b;
  hdr.data_type = data_type;
  calc_hdr(hdr);
}

void set_hdr_georef(const BilGeoref& g, BilHeader& hdr) {
  hdr.pix_siz_x = g.pix_siz_x;
  hdr.pix_siz_y = g.pix_siz_y;
  hdr.reg_pix_x = g.reg_pix_x;
  hdr.reg_pix_y = g.reg_pix_y;
  hdr.reg_x = g.reg_x;
  hdr.reg_y = g.reg_y;
  hdr.registration = g.registration;
  hdr.rotation = g.rotation;
  hdr.coord_type = g.coord_type;
  calc_hdr(hdr);
}

BilGeoref get_hdr_georef(const BilHeader& hdr) {
  return BilGeoref{.pix_siz_x = hdr.pix_siz_x,
                   .pix_siz_y = hdr.pix_siz_y,
                   .reg_pix_x = hdr.reg_pix_x,
                   .reg_pix_y = hdr.reg_pix_y,
                   .reg_x = hdr.reg_x,
                   .reg_y = hdr.reg_y,
                   .registration = hdr.registration,
                   .rotation = hdr.rotation,
                   .coord_type = hdr.coord_type};
}

int bil_bytes_per_pix(int data_type) {
  switch (data_type) {
    case kBilInt16:
    case kBilUInt16:
      return 2;
    case kBilInt32:
    case kBilFloat32:
    case kBilUInt32:
      return 4;
    case kBilFloat64:
      return 8;
    case kBilInt8:
    case kBilUInt8:
      return 1;
    default:
      // Zero marks an unknown type: calc_hdr then keeps the pixel size it finds, while
      // bil_sizes_valid and alloc_bilP refuse the header.
      return 0;
  }
}

void calc_hdr(BilHeader& hdr) {
  if (const int bpp = bil_bytes_per_pix(hdr.data_type); bpp != 0) hdr.bytes_per_pix = bpp;
  const std::uint64_t x = U64(hdr.x), y = U64(hdr.y), b = U64(hdr.b);
  const std::uint64_t bpp = U64(hdr.bytes_per_pix);
  // Sizes too large for 32 bits wrap instead of failing here. A 50000 by 50000 band has 2500000000
  // pixels, stored as -1794967296, and bil_sizes_valid later rejects the header.
  hdr.band_row_bytes = Wrap32(x * bpp);
  hdr.pix_bytes = Wrap32(b * bpp);
  hdr.row_pix = Wrap32(x * b);
  hdr.total_row_bytes = Wrap32(x * b * bpp);
  hdr.band_pix = Wrap32(x * y);
  hdr.band_bytes = Wrap32(x * y * bpp);
  hdr.total_pix = Wrap32(x * y * b);
  hdr.data_bytes = Wrap32(U64(hdr.total_pix) * bpp);
  hdr.file_bytes = Wrap32(U64(hdr.skip_bytes) + U64(hdr.data_bytes));

  hdr.x_rng = hdr.x * hdr.pix_siz_x;
  hdr.y_rng = hdr.y * hdr.pix_siz_y;
  hdr.x_min = hdr.reg_x - hdr.reg_pix_x * hdr.pix_siz_x;
  // Registration 0 ties the reference point to a pixel's centre, so half a pixel leads to its
  // edge: reg_x 100 at pixel 0 with size 10 gives x_min 95.
  if (hdr.registration == 0) hdr.x_min -= 0.5 * hdr.pix_siz_x;
  hdr.x_max = hdr.x_min + hdr.x_rng;
  // With coord_type 0, rows count upward from y_min; otherwise row 0 lies at y_max. For reg_y 500
  // at pixel 0, size 10, 20 rows and registration 0, the bounds are 495 to 695 in the first case
  // and 305 to 505 in the second.
  if (hdr.coord_type == 0) {
    hdr.y_min = hdr.reg_y - hdr.reg_pix_y * hdr.pix_siz_y;
    if (hdr.registration == 0) hdr.y_min -= 0.5 * hdr.pix_siz_y;
    hdr.y_max = hdr.y_min + hdr.y_rng;
  } else {
    hdr.y_max = hdr.reg_y + hdr.reg_pix_y * hdr.pix_siz_y;
    if (hdr.registration == 0) hdr.y_max += 0.5 * hdr.pix_siz_y;
    hdr.y_min = hdr.y_max - hdr.y_rng;
  }
}

bool bil_sizes_valid(const BilHeader& hdr) {
  const std::int64_t bpp = bil_bytes_per_pix(hdr.data_type);
  // Also refuses a pixel size that disagrees with the data type, which calc_hdr would have set to
  // match.
  if (bpp == 0 || hdr.bytes_per_pix != bpp) return false;
  if (hdr.x <= 0 || hdr.y <= 0 || hdr.b <= 0 || hdr.skip_bytes < 0) return false;
  const std::int64_t x = hdr.x, y = hdr.y, b = hdr.b;
  // Each product is checked before the next can overflow 64 bits.
  const std::int64_t band_pix = x * y;
  if (band_pix > kInt32Max) return false;
  const std::int64_t total_pix = band_pix * b;
  if (total_pix > kInt32Max) return false;
  const std::int64_t file_bytes = total_pix * bpp + hdr.skip_bytes;
  if (file_bytes > kInt32Max) return false;
  // The stored sizes must equal the freshly computed ones, so a header whose fields were changed
  // without a new calc_hdr is refused.
  return hdr.band_row_bytes == x * bpp && hdr.pix_bytes == b * bpp && hdr.row_pix == x * b &&
         hdr.total_row_bytes == x * b * bpp && hdr.band_pix == band_pix &&
         hdr.band_bytes == band_pix * bpp && hdr.total_pix == total_pix &&
         hdr.data_bytes == total_pix * bpp && hdr.file_bytes == file_bytes;
}

// Returns null on every failure, and reports the reason only when a sink is given. The buffer
// covers data_bytes alone, with no room for the skipped file header.
BilBuffer alloc_bilP(const BilHeader& hdr, MessageSink* errors) {
  if (bil_bytes_per_pix(hdr.data_type) == 0) {
    if (errors != nullptr) {
      errors->ShowMessage("bil/alloc_bilP: unknown data_type: " + std::to_string(hdr.data_type));
    }
    return nullptr;
  }
  if (bil_sizes_valid(hdr)) {
    try {
      // The bytes are left uninitialized, so the caller has to fill the buffer before reading
      // pixels. The size check has already ensured that data_bytes is positive.
      return std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(hdr.data_bytes));
    } catch (const std::bad_alloc&) {
      // reported below
    }
  }
  // Reached for invalid sizes as well as for exhausted memory; both give this message.
  if (errors != nullptr) errors->ShowMessage("bil/alloc_bilP: error allocating memory");
  return nullptr;
}

std::size_t get_start_of_row(const BilHeader& hdr, int row, int band) {
  // Zero is also the offset of row 0 in band 0, so the result alone does not tell an out-of-range
  // request from that one.
  if (row < 0 || row >= hdr.y || band < 0 || band >= hdr.b) return 0;
  const std::int64_t index = std::int64_t{row} * hdr.row_pix + std::int64_t{band} * hdr.x;
  return static_cast<std::size_t>(index * hdr.bytes_per_pix);
}

bool get_pix(const std::uint8_t* data, const BilHeader& hdr, double x, double y, int band,
             std::int16_t& value) {
  // The range test must come before PixelAddress, whose conversion to integers is undefined for
  // NaN or huge positions. On failure the value is left untouched.
  if (data == nullptr || !InRaster(hdr, x, y, band) || !KnownPixelSize(hdr.bytes_per_pix)) {
    return false;
  }
  // Pixels of four or eight bytes deliver only their first two bytes here; get_pix_double reads
  // them whole.
  value = Deliver16(PixelAddress(data, hdr, x, y, band), hdr.bytes_per_pix, hdr.byte_order);
  return true;
}

bool get_pix_double(const std::uint8_t* data, const BilHeader& hdr, double x, double y, int band,
                    double& value) {
  std::int16_t v16 = 0;
  // This call does the null, range and pixel size checks for the whole function, and its 16 bits
  // already suffice for the one- and two-byte types.
  if (!get_pix(data, hdr, x, y, band, v16)) return false;
  // The unsigned view separates the types that share the same bits: 0xFFFE is -2 as kBilInt16 and
  // 65534 as kBilUInt16.
  const auto bits16 = static_cast<std::uint16_t>(v16);
  switch (hdr.data_type) {
    case kBilInt16:
      value = v16;
      return true;
    case kBilUInt16:
      value = bits16;
      return true;
    case kBilInt8:
      value = static_cast<std::int8_t>(bits16 & 0xFF);
      return true;
    case kBilUInt8:
      value = bits16 & 0xFF;
      return true;
    default:
      break;
  }
  const std::uint8_t* p = PixelAddress(data, hdr, x, y, band);
  switch (hdr.data_type) {
    case kBilInt32:
      value = static_cast<std::int32_t>(ReadWhole(p, 4, hdr.byte_order));
      return true;
    case kBilUInt32:
      value = static_cast<std::uint32_t>(ReadWhole(p, 4, hdr.byte_order));
      return true;
    case kBilFloat32:
      // The bits are reinterpreted, not converted, since the integer is only the carrier of the
      // float's pattern.
      value = std::bit_cast<float>(static_cast<std::uint32_t>(ReadWhole(p, 4, hdr.byte_order)));
      return true;
    case kBilFloat64:
      value = std::bit_cast<double>(ReadWhole(p, 8, hdr.byte_order));
      return true;
    default:
      return false;
  }
}

bool get_pix_bilinear(const std::uint8_t* data, const BilHeader& hdr, double wx, double wy,
                      int band, double& value) {
  // Unlike get_pix, a failure here leaves the value at 0, so callers must look at the returned
  // bool to tell it from a real zero.
  value = 0.0;
  double px = 0.0, py = 0.0;
  world_2_pix(wx, wy, px, py, hdr);
  // The four reads need x0 >= 0 and x0 + 1 < x (likewise for rows); testing that here keeps
  // huge or NaN positions away from the integer conversions.
  if (!(px >= 0.0 && px < hdr.x - 1.0 && py >= 0.0 && py < hdr.y - 1.0)) return false;
  // With 10 columns, px must be below 9: 8.9 uses columns 8 and 9, while 9.0 has no right-hand
  // neighbour and was refused above.
  const double x0 = std::floor(px), y0 = std::floor(py);
  const double x1 = x0 + 1.0, y1 = y0 + 1.0;
  double p00 = 0.0, p01 = 0.0, p10 = 0.0, p11 = 0.0;
  if (hdr.data_type == kBilInt16 && data != nullptr && InRaster(hdr, x0, y0, band) &&
      hdr.bytes_per_pix == 2) {
    // Elevation tiles: the four reads of get_pix, done at once now that all are in range.
    const std::uint8_t* top = PixelAddress(data, hdr, x0, y0, band);
    // One full row of all bands further on lies the same column and band of the next row; the next
    // column is simply the next two bytes.
    const std::uint8_t* bottom = top + std::ptrdiff_t{hdr.total_row_bytes};
    p00 = Deliver16(top, 2, hdr.byte_order);
    p10 = Deliver16(top + 2, 2, hdr.byte_order);
    p01 = Deliver16(bottom, 2, hdr.byte_order);
    p11 = Deliver16(bottom + 2, 2, hdr.byte_order);
  } else if (!get_pix_double(data, hdr, x0, y0, band, p00) ||
             !get_pix_double(data, hdr, x0, y1, band, p01) ||
             !get_pix_double(data, hdr, x1, y0, band, p10) ||
             !get_pix_double(data, hdr, x1, y1, band, p11)) {
    return false;
  }
  // A corner without data leaves the point without an elevation.
  if (!bil_value_usable(hdr, p00) || !bil_value_usable(hdr, p01) || !bil_value_usable(hdr, p10) ||
      !bil_value_usable(hdr, p11)) {
    return false;
  }
  const double fx = px - x0, fy = py - y0;
  // Blends along the columns in each row, then between the rows: corners 100 and 140 above, 120
  // and 160 below, with fx 0.25 and fy 0.5, give 110 and 130, then 120.
  const double a = p00 + (p10 - p00) * fx;
  const double b = p01 + (p11 - p01) * fx;
  value = a + (b - a) * fy;
  return true;
}

void world_2_pix(double wx, double wy, double& column, double& row, const BilHeader& hdr) {
  // Single precision limits the position: between 8192 and 16384 pixels the steps are about 0.001
  // pixel. A zero pixel size gives infinity or NaN, which the readers refuse.
  const float px = ToSingle((wx - hdr.x_min) / hdr.pix_siz_x);
  const float py = ToSingle(hdr.coord_type != 0 ? (hdr.y_max - wy) / hdr.pix_siz_y
                                                : (wy - hdr.y_min) / hdr.pix_siz_y);
  // Without rotation the rounded position is returned directly, with no trigonometry involved.
  if (hdr.rotation == 0.0) {
    column = px;
    row = py;
    return;
  }
  const double theta = ToSingle(hdr.rotation * std::numbers::pi / 180.0);
  const double c = std::cos(theta), s = std::sin(theta);
  // Turns about pixel position (0, 0), not the raster's centre: at 90 degrees, (3, 0) becomes
  // column 0, row 3, apart from rounding.
  column = px * c - py * s;
  row = px * s + py * c;
}

void pix_2_world(double column, double row, double& wx, double& wy, const BilHeader& hdr) {
  // The opposite angle undoes the turn of world_2_pix, so it has to be applied before scaling to
  // world units. A round trip is only approximate, because world_2_pix rounds its positions to
  // single precision.
  const double phi = ToSingle(-hdr.rotation * std::numbers::pi / 180.0);
  double u = column, v = row;
  if (phi != 0.0) {
    const double c = std::cos(phi), s = std::sin(phi);
    u = column * c - row * s;
    v = column * s + row * c;
  }
  wx = u * hdr.pix_siz_x + hdr.x_min;
  // Must mirror the row direction used in world_2_pix: with y_max 505, pixel size 10 and a nonzero
  // coord_type, row 2 lies at 485.
  wy = hdr.coord_type != 0 ? hdr.y_max - v * hdr.pix_siz_y : hdr.y_min + v * hdr.pix_siz_y;
}

}  // namespace cg
