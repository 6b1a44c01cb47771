/*
 * Checks how pixel values are read from raw raster bytes and how pixel and world coordinates are
 * turned into each other. NorthUp builds the header that the tests start from, and some then
 * change its byte order or georeference. get_pix and get_pix_double take pixel coordinates, while
 * get_pix_bilinear takes world coordinates and blends four neighbouring pixels. Whole pixel
 * coordinates mean pixel corners throughout, so the centre of the first pixel is (0.5, 0.5).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "bil/bil.h"

namespace cg {
namespace {

// Registration 0 makes (ulx, uly) the centre of the first pixel, so the raster's corner lies half
// a pixel to the left and above it. With coord_type 2, y falls as rows grow. The byte order stays
// at the header's default, which is most significant byte first; tests with data in the other
// order must set it.
BilHeader NorthUp(int x, int y, int b, int type, double ulx, double uly, double size) {
  BilHeader hdr;
  set_hdr_dims(x, y, b, type, hdr);
  set_hdr_georef({.pix_siz_x = size,
                  .pix_siz_y = size,
                  .reg_x = ulx,
                  .reg_y = uly,
                  .registration = 0,
                  .coord_type = 2},
                 hdr);
  return hdr;
}

TEST(BilPixel, DeliversSixteenBitsInTheStoredByteOrder) {
  BilHeader hdr = NorthUp(3, 2, 1, kBilInt16, 0, 0, 1);
  std::vector<std::uint8_t> data(12, 0);
  data[2 * (1 * 3 + 2)] = 0x01;  // column 2, row 1
  data[2 * (1 * 3 + 2) + 1] = 0x02;
  std::int16_t v = 0;
  hdr.byte_order = kBilMsbFirst;
  ASSERT_TRUE(get_pix(data.data(), hdr, 2, 1, 0, v));
  EXPECT_EQ(v, 0x0102);
  hdr.byte_order = kBilLsbFirst;
  // Fractions are cut off, not rounded: (2.9, 1.99) is still column 2, row 1.
  ASSERT_TRUE(get_pix(data.data(), hdr, 2.9, 1.99, 0, v));
  EXPECT_EQ(v, 0x0201);
}

TEST(BilPixel, FailsOutsideTheRasterAndLeavesTheValue) {
  const BilHeader hdr = NorthUp(4, 3, 2, kBilInt16, 0, 0, 1);
  std::vector<std::uint8_t> data(hdr.data_bytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -0.001 would become column 0 if it were cut to an integer before the range check. NaN and
  // 1e300 have no integer value at all, so they too must be refused before any conversion.
  const struct {
    double x, y;
    int band;
  } outside[] = {{4, 0, 0},  {-0.001, 0, 0}, {0, 3, 0},   {0, -0.5, 0}, {0, 0, 2},
                 {0, 0, -1}, {nan, 0, 0},    {0, nan, 0}, {1e300, 0, 0}};
  for (const auto& c : outside) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " band " << c.band);
    // A value that no pixel is expected to deliver here, so any write on failure shows.
    std::int16_t v = 1234;
    EXPECT_FALSE(get_pix(data.data(), hdr, c.x, c.y, c.band, v));
    EXPECT_EQ(v, 1234);
  }
  std::int16_t v = 0;
  EXPECT_FALSE(get_pix(nullptr, hdr, 0, 0, 0, v));
  // Just inside the last column of the second band of the last row.
  ASSERT_TRUE(get_pix(data.data(), hdr, 4 - 0.001, 2, 1, v));
  // Each row has 2 x 4 = 8 values, and band 1 follows band 0 within it. This is (16 + 4 + 3) * 2 =
  // 46, the last two bytes of the 48, read as 0x2E2F.
  const std::size_t offset = (2 * 8 + 1 * 4 + 3) * 2;
  EXPECT_EQ(v, (data[offset] << 8) | data[offset + 1]);
}

// Signed and unsigned types share the same bytes, so only the type decides between -2 and 65534,
// 254 or 4294967294.
TEST(BilPixel, ValueAsDoubleFollowsTheDataType) {
  const struct {
    int type;
    std::vector<std::uint8_t> bytes;  // most significant byte first
    double expected;
  } cases[] = {
      {kBilInt16, {0xFF, 0xFE}, -2},
      {kBilUInt16, {0xFF, 0xFE}, 65534},
      {kBilInt8, {0xFE}, -2},
      {kBilUInt8, {0xFE}, 254},
      {kBilInt32, {0xFF, 0xFF, 0xFF, 0xFE}, -2},
      {kBilUInt32, {0xFF, 0xFF, 0xFF, 0xFE}, 4294967294.0},
      {kBilFloat32, {0x3F, 0xC0, 0x00, 0x00}, 1.5},
      {kBilFloat64, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}, -2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    BilHeader hdr = NorthUp(2, 1, 1, c.type, 0, 0, 1);
    std::vector<std::uint8_t> data(hdr.data_bytes, 0);
    // The value goes into the second pixel, leaving the first at zero, so a wrong pixel width
    // would read the wrong bytes.
    std::copy(c.bytes.begin(), c.bytes.end(), data.begin() + hdr.bytes_per_pix);
    double v = 0;
    hdr.byte_order = kBilMsbFirst;
    ASSERT_TRUE(get_pix_double(data.data(), hdr, 1, 0, 0, v));
    EXPECT_EQ(v, c.expected);
    // The same pixel stored least significant byte first.
    std::reverse(data.begin() + hdr.bytes_per_pix, data.end());
    hdr.byte_order = kBilLsbFirst;
    ASSERT_TRUE(get_pix_double(data.data(), hdr, 1, 0, 0, v));
    EXPECT_EQ(v, c.expected);
  }
}

// The corner is at 100 - 5 = 95 and 200 + 5 = 205, so world (100, 200) is 5 units in, or 0.5 of a
// 10-unit pixel.
TEST(BilConversion, CentreOfFirstColumnIsHalfAPixelIn) {
  BilHeader hdr = NorthUp(10, 10, 1, kBilInt16, 100, 200, 10);
  EXPECT_DOUBLE_EQ(hdr.x_min, 95);
  EXPECT_DOUBLE_EQ(hdr.y_max, 205);
  double col = 0, row = 0;
  world_2_pix(100, 200, col, row, hdr);
  EXPECT_EQ(col, 0.5);
  EXPECT_EQ(row, 0.5);
  double wx = 0, wy = 0;
  pix_2_world(0.5, 0.5, wx, wy, hdr);
  EXPECT_EQ(wx, 100);
  EXPECT_EQ(wy, 200);
  // Rows grow with y when coord_type is 0.
  BilGeoref g = get_hdr_georef(hdr);
  g.coord_type = 0;
  // The limits must be derived again after the change: y_min becomes 195, and (215 - 195) / 10 is
  // row 2.
  set_hdr_georef(g, hdr);
  world_2_pix(100, 215, col, row, hdr);
  EXPECT_EQ(row, 2.0);
}

TEST(BilConversion, PixelCoordinatesAreRoundedToSinglePrecision) {
  // A UTM-sized origin: the pixel position is only as fine as a float.
  const BilHeader hdr = NorthUp(1600, 1600, 1, kBilInt8, 500000.123, 4000000.456, 3.3);
  const double wx = 501234.56789, wy = 3999000.98765;
  double col = 0, row = 0;
  world_2_pix(wx, wy, col, row, hdr);
  // The rounding comes last, after a subtraction and division in double. Near 4000000 a float
  // steps by 0.25, so rounding the world coordinates first would cost far more than rounding the
  // result, which is about 374.6 here.
  EXPECT_EQ(col, static_cast<double>(static_cast<float>((wx - hdr.x_min) / 3.3)));
  EXPECT_EQ(row, static_cast<double>(static_cast<float>((hdr.y_max - wy) / 3.3)));
  // Proves that the chosen point really loses digits; otherwise the checks above would also pass
  // without the rounding.
  EXPECT_NE(col, (wx - hdr.x_min) / 3.3);
}

// x_min and y_max mark the corner that stays fixed while the frame turns about it. At -90 degrees,
// one column on is 2 units south and one row on is 2 units west.
TEST(BilConversion, RotatedFrameTurnsAboutTheCorner) {
  BilHeader hdr = NorthUp(1600, 1600, 1, kBilInt8, 400000, 5000000, 2.0);
  BilGeoref g = get_hdr_georef(hdr);
  g.rotation = -90.0;  // track 90 degrees: the frame's rows run east-west
  set_hdr_georef(g, hdr);
  // With rotation -90 columns run south and rows run west of the corner.
  double wx = 0, wy = 0;
  pix_2_world(0, 0, wx, wy, hdr);
  EXPECT_DOUBLE_EQ(wx, hdr.x_min);
  EXPECT_DOUBLE_EQ(wy, hdr.y_max);
  pix_2_world(1, 0, wx, wy, hdr);
  EXPECT_NEAR(wx, hdr.x_min, 1e-6);
  EXPECT_NEAR(wy, hdr.y_max - 2.0, 1e-6);
  pix_2_world(0, 1, wx, wy, hdr);
  EXPECT_NEAR(wx, hdr.x_min - 2.0, 1e-6);
  EXPECT_NEAR(wy, hdr.y_max, 1e-6);
  // The two conversions invert each other for any angle, to float resolution.
  for (const double rotation : {-90.0, -37.0, 12.5, 181.0}) {
    g.rotation = rotation;
    set_hdr_georef(g, hdr);
    for (const auto& [c, r] : {std::pair{0.0, 0.0}, {800.5, 12.25}, {1599.0, 1599.0}}) {
      SCOPED_TRACE(testing::Message() << rotation << " " << c << "," << r);
      pix_2_world(c, r, wx, wy, hdr);
      double c2 = 0, r2 = 0;
      world_2_pix(wx, wy, c2, r2, hdr);
      // world_2_pix returns float precision, which near column 1599 means steps of about 0.00012,
      // so the round trip cannot be exact.
      EXPECT_NEAR(c2, c, 2e-3);
      EXPECT_NEAR(r2, r, 2e-3);
    }
  }
}

TEST(BilBilinear, InterpolatesBetweenPixelCorners) {
  // 3 x 3 north-up raster, pixel size 1, corner of pixel (0,0) at world (0, 3).
  BilHeader hdr = NorthUp(3, 3, 1, kBilInt16, 0.5, 2.5, 1);
  // The values are copied in the machine's own byte order, which on a little-endian machine is the
  // one set here.
  hdr.byte_order = kBilLsbFirst;
  const std::int16_t values[9] = {10, 20, 30, 40, 50, 60, 70, 80, -90};
  std::vector<std::uint8_t> data(18);
  std::memcpy(data.data(), values, sizeof values);
  double v = -1;
  // World (0, 3) is pixel coordinate (0, 0): exactly p00.
  ASSERT_TRUE(get_pix_bilinear(data.data(), hdr, 0, 3, 0, v));
  EXPECT_DOUBLE_EQ(v, 10);
  // Pixel coordinate (0.5, 0.25): a = 15, b = 45, result 22.5.
  ASSERT_TRUE(get_pix_bilinear(data.data(), hdr, 0.5, 2.75, 0, v));
  EXPECT_DOUBLE_EQ(v, 22.5);
  // Pixel coordinate (1.5, 1.5) uses the negative corner.
  ASSERT_TRUE(get_pix_bilinear(data.data(), hdr, 1.5, 1.5, 0, v));
  // The four neighbours weigh the same at this point, which gives 25; -90 must keep its sign.
  EXPECT_DOUBLE_EQ(v, (50 + 60 + 80 - 90) / 4.0);
  // The same through the general path of other pixel types.
  BilHeader bytes = NorthUp(3, 3, 1, kBilUInt8, 0.5, 2.5, 1);
  // The 250 shows that bytes are taken as unsigned: the mean is 110, whereas a signed reading
  // would make the last value -6.
  const std::uint8_t small[9] = {10, 20, 30, 40, 50, 60, 70, 80, 250};
  ASSERT_TRUE(get_pix_bilinear(small, bytes, 1.5, 1.5, 0, v));
  EXPECT_DOUBLE_EQ(v, (50 + 60 + 80 + 250) / 4.0);
}

// Blending needs the next column and row too, so in a 3 x 3 raster both pixel coordinates must
// stay below 2. World x = 2.0 is column 2 and fails, while 1.999 passes; world y = 1.0 is row 2
// and fails, while 1.001 is row 1.999 and passes.
TEST(BilBilinear, FailsWithinOnePixelOfTheRightOrBottomEdgeAndOutside) {
  BilHeader hdr = NorthUp(3, 3, 1, kBilInt16, 0.5, 2.5, 1);
  const std::vector<std::uint8_t> data(18, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double wx, wy;
  } failing[] = {{2.0, 2.0},  {2.5, 2.0}, {1.0, 1.0},   {1.0, 0.5},   {-0.01, 2.0},
                 {1.0, 3.01}, {nan, 2.0}, {1e300, 2.0}, {1.0, -1e300}};
  for (const auto& c : failing) {
    SCOPED_TRACE(testing::Message() << c.wx << "," << c.wy);
    double v = 5;
    EXPECT_FALSE(get_pix_bilinear(data.data(), hdr, c.wx, c.wy, 0, v));
    // Unlike get_pix, which leaves the caller's value alone, a failure here sets it to 0, so only
    // the returned flag tells it from a real zero.
    EXPECT_EQ(v, 0.0);
  }
  double v = 5;
  EXPECT_TRUE(get_pix_bilinear(data.data(), hdr, 1.999, 1.001, 0, v));
  EXPECT_FALSE(get_pix_bilinear(nullptr, hdr, 1.0, 2.0, 0, v));
  EXPECT_FALSE(get_pix_bilinear(data.data(), hdr, 1.0, 2.0, 1, v));
}

}  // namespace
}  // namespace cg
