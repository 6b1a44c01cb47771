/*
 * Checks the arithmetic that a raster header carries and the checks made before memory is taken
 * for it. set_hdr_dims derives the byte and pixel counts from the size, band count and data type,
 * and set_hdr_georef derives the world limits from a reference point. bil_sizes_valid then tells
 * whether the counts are consistent and fit in 32 bits, and alloc_bilP returns null for the
 * invalid headers tried here. Code that changes a size must therefore derive the counts again
 * before allocating.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "bil/bil.h"
#include "platform/message_sink.h"
#include "support/recording_message_sink.h"

namespace cg {
namespace {

// Every field checked is first given another value or derived from one, so a field that zero_hdr
// forgot would show. Bands and pixel size return to 1, not to the 3 bands and 5 x 6 pixels set
// before.
TEST(BilHeader, ZeroHeaderClearsEverythingButBandsAndPixelSize) {
  BilHeader hdr;
  set_hdr_dims(10, 20, 3, kBilFloat64, hdr);
  set_hdr_georef({.pix_siz_x = 5, .pix_siz_y = 6, .reg_x = 7, .rotation = 8, .coord_type = 2}, hdr);
  hdr.title = "t";
  hdr.comment.push_back("c");
  zero_hdr(hdr);
  EXPECT_EQ(hdr.x, 0);
  EXPECT_EQ(hdr.y, 0);
  EXPECT_EQ(hdr.b, 1);
  EXPECT_EQ(hdr.data_type, 0);
  EXPECT_EQ(hdr.bytes_per_pix, 0);
  EXPECT_EQ(hdr.file_bytes, 0);
  EXPECT_EQ(hdr.pix_siz_x, 1.0);
  EXPECT_EQ(hdr.pix_siz_y, 1.0);
  EXPECT_EQ(hdr.reg_x, 0.0);
  EXPECT_EQ(hdr.rotation, 0.0);
  EXPECT_EQ(hdr.coord_type, 0);
  EXPECT_EQ(hdr.x_max, 0.0);
  EXPECT_TRUE(hdr.title.empty());
  EXPECT_TRUE(hdr.comment.empty());
}

// The sizes 7, 5 and 3 differ, so a swapped factor gives a wrong count. For type 3, with 8 bytes
// per pixel, a band row has 56 bytes, a full row 168, the data 840 and the file 856 with its 16
// skipped bytes.
TEST(BilHeader, DerivedCountsForEveryDataType) {
  const struct {
    int type;
    int bpp;
  } cases[] = {{0, 2}, {1, 4}, {2, 4}, {3, 8}, {4, 1}, {5, 1}, {6, 2}, {7, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    BilHeader hdr;
    // Set before set_hdr_dims, which adds the skipped bytes into file_bytes.
    hdr.skip_bytes = 16;
    set_hdr_dims(7, 5, 3, c.type, hdr);
    EXPECT_EQ(hdr.bytes_per_pix, c.bpp);
    EXPECT_EQ(hdr.band_row_bytes, 7 * c.bpp);
    EXPECT_EQ(hdr.pix_bytes, 3 * c.bpp);
    EXPECT_EQ(hdr.row_pix, 21);
    EXPECT_EQ(hdr.total_row_bytes, 21 * c.bpp);
    EXPECT_EQ(hdr.band_pix, 35);
    EXPECT_EQ(hdr.band_bytes, 35 * c.bpp);
    EXPECT_EQ(hdr.total_pix, 105);
    EXPECT_EQ(hdr.data_bytes, 105 * c.bpp);
    EXPECT_EQ(hdr.file_bytes, 16 + 105 * c.bpp);
    EXPECT_TRUE(bil_sizes_valid(hdr));
  }
}

// Types run from 0 to 7. Type 8 leaves the 4 bytes per pixel of the earlier kBilInt32 in place, so
// a plausible pixel size does not prove the type valid; the type itself has to be checked.
TEST(BilHeader, InvalidDataTypeKeepsBytesPerPixelAndIsNotValid) {
  BilHeader hdr;
  set_hdr_dims(4, 4, 1, kBilInt32, hdr);
  set_hdr_dims(4, 4, 1, 8, hdr);
  EXPECT_EQ(hdr.bytes_per_pix, 4);
  EXPECT_FALSE(bil_sizes_valid(hdr));
  RecordingMessageSink errors;
  EXPECT_EQ(alloc_bilP(hdr, &errors), nullptr);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0], "bil/alloc_bilP: unknown data_type: 8");
}

// The limit is that of a signed 32-bit int. 46340 squared is 2147395600 and fits, 2048 x 1024 x
// 1024 is 2147483648 and is one too many, and 65536 squared would wrap to 0 in 32 bits. The last
// case picks its skip bytes so that the file size is exactly INT_MAX + 1.
TEST(BilHeader, SizesThatOverflowOrAreAbsurdAreNotValid) {
  const struct {
    int x, y, b, type, skip;
    bool valid;
  } cases[] = {
      {1, 1, 1, 0, 0, true},
      {0, 5, 1, 0, 0, false},
      {5, -1, 1, 0, 0, false},
      {5, 5, 0, 0, 0, false},
      {5, 5, 1, 0, -1, false},
      {65536, 65536, 1, 4, 0, false},  // band pixels beyond 32 bits
      {46340, 46340, 1, 4, 0, true},   // just fits as bytes
      {46341, 46341, 1, 0, 0, false},  // bytes beyond 32 bits
      {INT_MAX, INT_MAX, INT_MAX, 3, 0, false},
      {2048, 1024, 1024, 4, 0, false},       // pixels over all bands beyond 32 bits
      {1024, 1024, 1023, 5, 1048576, true},  // skip bytes count in the file size
      {1024, 1024, 1023, 5, INT_MAX - 1024 * 1024 * 1023 + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << "x" << c.b << " skip " << c.skip);
    BilHeader hdr;
    hdr.skip_bytes = c.skip;
    set_hdr_dims(c.x, c.y, c.b, c.type, hdr);
    EXPECT_EQ(bil_sizes_valid(hdr), c.valid);
  }
}

TEST(BilHeader, StaleDerivedFieldsAreNotValid) {
  BilHeader hdr;
  set_hdr_dims(10, 10, 1, kBilInt16, hdr);
  // The counts still describe 10 rows, or 200 bytes, while 1000 rows need 20000; a buffer of the
  // old size would be overrun.
  hdr.y = 1000;  // changed without calc_hdr
  EXPECT_FALSE(bil_sizes_valid(hdr));
  EXPECT_EQ(alloc_bilP(hdr), nullptr);
}

// Registration 0 puts the reference point at the centre of its pixel, 1 at its corner. So x_min is
// 100 - 2.5 * 10 = 75 or 100 - 2 * 10 = 80. With coord_type 2 y falls as rows grow, giving y_max =
// 500 + 3.5 * 20 = 570; with 0 it rises, giving y_min = 500 - 70 = 430.
TEST(BilHeader, LimitsFollowRegistrationAndCoordinateType) {
  const struct {
    int registration, coord_type;
    double x_min, x_max, y_min, y_max;
  } cases[] = {
      // reference point (100, 500) at pixel (2, 3), pixels 10 x 20, 4 columns, 5 rows
      {0, 2, 75, 115, 470, 570},
      {1, 2, 80, 120, 460, 560},
      {0, 0, 75, 115, 430, 530},
      {1, 0, 80, 120, 440, 540},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.registration << " " << c.coord_type);
    BilHeader hdr;
    set_hdr_dims(4, 5, 1, kBilInt16, hdr);
    set_hdr_georef({.pix_siz_x = 10,
                    .pix_siz_y = 20,
                    .reg_pix_x = 2,
                    .reg_pix_y = 3,
                    .reg_x = 100,
                    .reg_y = 500,
                    .registration = c.registration,
                    .coord_type = c.coord_type},
                   hdr);
    EXPECT_DOUBLE_EQ(hdr.x_rng, 40);
    EXPECT_DOUBLE_EQ(hdr.y_rng, 100);
    EXPECT_DOUBLE_EQ(hdr.x_min, c.x_min);
    EXPECT_DOUBLE_EQ(hdr.x_max, c.x_max);
    EXPECT_DOUBLE_EQ(hdr.y_min, c.y_min);
    EXPECT_DOUBLE_EQ(hdr.y_max, c.y_max);
  }
}

TEST(BilHeader, GeoreferenceRoundTrips) {
  // All nine values differ, so two fields crossed on the way in or out would be noticed.
  const BilGeoref g{.pix_siz_x = 1.5,
                    .pix_siz_y = 2.5,
                    .reg_pix_x = 3,
                    .reg_pix_y = 4,
                    .reg_x = 5,
                    .reg_y = 6,
                    .registration = 1,
                    .rotation = -33.5,
                    .coord_type = 2};
  BilHeader hdr;
  set_hdr_georef(g, hdr);
  const BilGeoref back = get_hdr_georef(hdr);
  EXPECT_EQ(back.pix_siz_x, g.pix_siz_x);
  EXPECT_EQ(back.pix_siz_y, g.pix_siz_y);
  EXPECT_EQ(back.reg_pix_x, g.reg_pix_x);
  EXPECT_EQ(back.reg_pix_y, g.reg_pix_y);
  EXPECT_EQ(back.reg_x, g.reg_x);
  EXPECT_EQ(back.reg_y, g.reg_y);
  EXPECT_EQ(back.registration, g.registration);
  EXPECT_EQ(back.rotation, g.rotation);
  EXPECT_EQ(back.coord_type, g.coord_type);
}

// A row holds its bands one after another, here 3 x 5 = 15 pixels, so row 3, band 1 starts at (45
// + 5) * 2 = 100 bytes. A row or band out of range yields 0, which is also the start of the first
// row, so callers must check the indices themselves.
TEST(BilHeader, StartOfRowFollowsTheBandInterleavedLayout) {
  BilHeader hdr;
  set_hdr_dims(5, 4, 3, kBilInt16, hdr);
  EXPECT_EQ(get_start_of_row(hdr, 0, 0), 0u);
  EXPECT_EQ(get_start_of_row(hdr, 0, 2), 2u * 5 * 2);
  EXPECT_EQ(get_start_of_row(hdr, 3, 1), (3u * 15 + 5) * 2);
  EXPECT_EQ(get_start_of_row(hdr, 4, 0), 0u);
  EXPECT_EQ(get_start_of_row(hdr, -1, 0), 0u);
  EXPECT_EQ(get_start_of_row(hdr, 1, 3), 0u);
  EXPECT_EQ(get_start_of_row(hdr, 1, -1), 0u);
}

TEST(BilHeader, AllocatesDataBytes) {
  BilHeader hdr;
  set_hdr_dims(1600, 1600, 1, kBilInt8, hdr);
  const BilBuffer buffer = alloc_bilP(hdr);
  ASSERT_NE(buffer, nullptr);
  buffer[hdr.data_bytes - 1] = 7;  // the whole size is there (checked by the address sanitizer)
  EXPECT_EQ(buffer[hdr.data_bytes - 1], 7);
}

}  // namespace
}  // namespace cg
