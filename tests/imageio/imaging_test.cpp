/*
 * Checks reading of BMP, TIFF and PNG sizes, writing of JPEGs whole or row by row, and copying a
 * TIFF into a JPEG. Fixtures are either assembled byte by byte, which allows headers that lie
 * about their contents, or written with libtiff and libpng. They go into a temporary directory,
 * and the code under test gets the path and an error string that refusals must fill. JPEGs are
 * decoded again with libjpeg directly and compared within a tolerance, because the format is
 * lossy. The last test feeds cut and altered files to the readers and asks only for an orderly
 * result.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/bmp.h"
#include "imageio/image_copy.h"
#include "imageio/jpeg.h"
#include "imageio/png.h"
#include "imageio/tiff.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

using test::ReadFileBytes;
using test::TempDir;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Writes the lowest `bytes` bytes of the value, least significant first, and drops the rest: 1078
// in 4 bytes gives 36 04 00 00. A negative number cast to 32 bits comes out in two's complement,
// which is how a height of -3 gets into a BMP header.
void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// ---- BMP fixtures ----

struct BmpShape {
  int width = 5;
  int height = 3;  // negative: rows stored top first
  int bits = 8;
  int compression = 0;
  // Goes into the header as it stands; 0 there still puts 256 entries in the file, as BMP defines
  // for 8-bit pictures.
  int colours_used = 0;
  // Both the size the header claims and the bytes it really takes up, so the palette and pixels
  // move with it.
  int header_size = 40;
  std::size_t cut = 0;  // bytes removed from the end
  const char* magic = "BM";
  bool claim_huge = false;  // header says 100000 x 100000 over the small picture's bytes
};

// Pixel of file row i (in storage order), column x.
std::uint8_t BmpPixel(int i, int x) { return static_cast<std::uint8_t>(10 * i + x + 1); }

// Lays out file header, info header, palette and rows. The default 5 x 3 picture has rows padded
// from 5 to 8 bytes, pixels at 14 + 40 + 4 * 256 = 1078 and a length of 1078 + 3 * 8 = 1102 bytes.
// The cuts in the tests below are counted from that length, so changing a default here moves where
// they fall.
std::string MakeBmp(const BmpShape& shape) {
  const int rows = shape.height < 0 ? -shape.height : shape.height;
  const int stride = (shape.width * shape.bits / 8 + 3) / 4 * 4;
  const int colours = shape.colours_used == 0 ? 256 : shape.colours_used;
  const int offset = 14 + shape.header_size + 4 * colours;
  std::string out = shape.magic;
  PutLe(out, static_cast<std::uint64_t>(offset + stride * rows), 4);
  PutLe(out, 0, 4);
  PutLe(out, static_cast<std::uint64_t>(offset), 4);
  std::string info;
  PutLe(info, static_cast<std::uint64_t>(shape.header_size), 4);
  // Only these two fields lie; offsets, sizes and rows still describe the small picture.
  PutLe(info, shape.claim_huge ? 100000u : static_cast<std::uint32_t>(shape.width), 4);
  PutLe(info, shape.claim_huge ? 100000u : static_cast<std::uint32_t>(shape.height), 4);
  PutLe(info, 1, 2);
  PutLe(info, static_cast<std::uint64_t>(shape.bits), 2);
  PutLe(info, static_cast<std::uint64_t>(shape.compression), 4);
  PutLe(info, static_cast<std::uint64_t>(stride * rows), 4);
  PutLe(info, 2835, 4);
  PutLe(info, 2835, 4);
  PutLe(info, static_cast<std::uint64_t>(shape.colours_used), 4);
  PutLe(info, 0, 4);
  // Cuts the 40 bytes written above down to a shorter header, or pads them with zeros for a longer
  // one such as 124.
  info.resize(static_cast<std::size_t>(shape.header_size), '\0');
  out += info;
  // The three channels follow different ramps so that swapped channels show: entry 10 is stored as
  // 5, 245, 10 and must load as Rgb{10, 245, 5}.
  for (int i = 0; i < colours; ++i) {  // blue, green, red, reserved
    out.push_back(static_cast<char>(i / 2));
    out.push_back(static_cast<char>(255 - i));
    out.push_back(static_cast<char>(i));
    out.push_back('\0');
  }
  for (int i = 0; i < rows; ++i) {
    std::string row(static_cast<std::size_t>(stride), '\x77');  // padding must be skipped
    for (int x = 0; x < shape.width * shape.bits / 8; ++x)
      row[x] = static_cast<char>(BmpPixel(i, x));
    out += row;
  }
  out.resize(out.size() - shape.cut);
  return out;
}

// Pixel values run from 1 to 25 while the row padding is 0x77 (119), so a reader that took rows as
// 5 bytes instead of 8 would bring padding into row 1 and fail the comparison.
TEST(ImagingBmpTest, ReadsStoredRowsInFileOrderWithThePalette) {
  TempDir dir;
  std::string error;
  const auto image = LoadBmp(dir.WriteFile("a.bmp", MakeBmp({})), error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->Width(), 5);
  EXPECT_EQ(image->Height(), 3);
  EXPECT_EQ(image->BitsPerPixel(), 8);
  ASSERT_EQ(image->Palette().size(), 256u);
  EXPECT_EQ(image->Palette()[10], (Rgb{10, 245, 5}));
  for (int i = 0; i < 3; ++i) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image->StoredRow(i)[x], BmpPixel(i, x)) << i << "," << x;
  }
  // Stored row 0 is the bottom of the picture.
  EXPECT_EQ(image->Row(2)[0], BmpPixel(0, 0));
}

// A negative height reverses the file's row order but not the meaning of StoredRow. File row 0
// holds 1 to 5 and is the top, so Row(0)[1] is 2, while StoredRow(0)[1] comes from the last file
// row and is 22. The long header and short palette also move the pixels to 14 + 124 + 4 * 16 =
// 202.
TEST(ImagingBmpTest, TopDownFilesKeepTheBottomRowAsStoredRowZero) {
  TempDir dir;
  BmpShape shape;
  shape.height = -3;
  shape.colours_used = 16;
  shape.header_size = 124;
  std::string error;
  const auto image = LoadBmp(dir.WriteFile("a.bmp", MakeBmp(shape)), error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->Height(), 3);
  EXPECT_EQ(image->Palette().size(), 16u);
  EXPECT_EQ(image->Row(0)[1], BmpPixel(0, 1));  // first file row is the top
  EXPECT_EQ(image->StoredRow(0)[1], BmpPixel(2, 1));
}

TEST(ImagingBmpTest, RefusesAnythingButUncompressed8BitWithAReason) {
  struct Case {
    const char* name;
    BmpShape shape;
    const char* reason;
  };
  // Each case changes one thing in a valid file. Of the 1102 bytes, cutting 3 removes just the
  // last row's padding, so full padded rows are required; cutting 1072 leaves 30, which ends
  // inside the info header; cutting 1100 leaves the two signature letters. The huge case claims
  // 10,000,000,000 pixels, more than 32 bits can count.
  const Case cases[] = {
      {"24-bit", {.bits = 24}, "24 bits per pixel"},
      {"4-bit", {.bits = 4}, "4 bits per pixel"},
      {"RLE8", {.compression = 1}, "RLE8"},
      {"bit fields", {.compression = 3}, "bit fields"},
      {"pixels cut short", {.cut = 3}, "truncated"},
      {"header cut short", {.cut = 1072}, "truncated"},
      {"signature only", {.cut = 1100}, "truncated"},
      {"not a BMP", {.magic = "GI"}, "not a BMP"},
      {"big palette", {.colours_used = 300}, "palette of 300"},
      {"zero width", {.width = 0}, "invalid size"},
      {"core header", {.header_size = 12}, "header of 12 bytes"},
      {"huge size in a small file", {.claim_huge = true}, "truncated"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile("bad.bmp", MakeBmp(c.shape));
    std::string error;
    EXPECT_FALSE(LoadBmp(path, error)) << c.name;
    EXPECT_TRUE(Contains(error, c.reason)) << c.name << ": " << error;
    // A refusal has to name the file as well as the reason.
    EXPECT_TRUE(Contains(error, path)) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(LoadBmp(dir / "missing.bmp", error));
  EXPECT_TRUE(Contains(error, "missing.bmp")) << error;
}

// With a palette where entry i is grey level i, a pixel's index is its brightness, and the black
// and white checks below rely on that. Both the source and the build copy must load and have this
// palette.
TEST(ImagingBmpTest, LogosAreGreyLevel8BitImagesThatFitTheLine) {
  int total_width = 0;
  int tallest = 0;
  for (const char* name : {"NewTarvoLogoJetGray.bmp", "CindralTransparentLogoGrayDark.bmp"}) {
    for (const char* root : {CG_SOURCE_DIR, CG_BINARY_DIR}) {
      const std::string path = std::string(root) + "/resources/" + name;
      std::string error;
      const auto logo = LoadBmp(path, error);
      ASSERT_TRUE(logo) << error;
      ASSERT_EQ(logo->BitsPerPixel(), 8);
      for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        ASSERT_EQ(logo->Palette()[i], (Rgb{level, level, level})) << path;
      }
      // The build copy is checked for its palette only; measuring it too would count each logo's
      // width twice.
      if (std::string(root) == CG_BINARY_DIR) continue;
      total_width += logo->Width();
      tallest = std::max(tallest, logo->Height());
      bool has_black = false;
      bool has_white = false;
      for (int y = 0; y < logo->Height(); ++y) {
        for (const std::uint8_t v : logo->Row(y)) {
          has_black = has_black || v < 64;
          has_white = has_white || v == 255;
        }
      }
      EXPECT_TRUE(has_black && has_white) << name;
    }
  }
  EXPECT_EQ(tallest, 374);  // the ortho's end band of 609 lines depends on it
  // The logos side by side have to be narrower than a line of 1728 pixels.
  EXPECT_LT(total_width, 1728);
}

// ---- TIFF fixtures ----

// A palette TIFF written by hand like the strip chart's: little-endian, one strip, colour map,
// and a private tag libtiff does not know (it must only warn).
std::string HandTiff(int width, int height, const std::vector<std::uint8_t>& pixels) {
  // The order is an 8-byte header, pixels, colour map, then the directory. For 6 x 4 pixels the
  // map starts at 8 + 24 = 32 and the directory at 32 + 1536 = 1568. Offsets follow the bytes
  // really given, not width times height, so a test can claim more rows than the file holds.
  std::string out = "II";
  PutLe(out, 42, 2);
  const std::size_t image_bytes = pixels.size();
  const std::size_t colour_map_at = 8 + image_bytes;
  const std::size_t ifd_at = colour_map_at + 768 * 2;
  PutLe(out, ifd_at, 4);
  out.append(pixels.begin(), pixels.end());
  for (int channel = 0; channel < 3; ++channel) {
    for (int i = 0; i < 256; ++i) {
      const int level = channel == 0 ? i : (channel == 1 ? 255 - i : (i * 7) & 255);
      // TIFF colour maps are 16 bits deep. Multiplying by 257 repeats the byte, so 10 becomes
      // 0x0A0A and 255 becomes 65535, and the high byte gives the level back exactly.
      PutLe(out, static_cast<std::uint64_t>(level) * 257, 2);
    }
  }
  struct Entry {
    int tag, type;
    std::uint32_t count, value;
  };
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  // TIFF wants the entries in ascending tag order. A value that fits in 4 bytes stands in the
  // entry itself; the 768 colour map numbers do not fit, so that entry holds their offset instead.
  const Entry entries[] = {
      {256, 4, 1, w},
      {257, 4, 1, h},
      {258, 3, 1, 8},
      {259, 3, 1, 1},
      {262, 3, 1, 3},
      {273, 4, 1, 8},
      {277, 3, 1, 1},
      {278, 4, 1, h},
      {279, 4, 1, static_cast<std::uint32_t>(image_bytes)},
      {320, 3, 768, static_cast<std::uint32_t>(colour_map_at)},
      {65000, 3, 1, 7},
  };
  PutLe(out, std::size(entries), 2);
  for (const Entry& e : entries) {
    PutLe(out, static_cast<std::uint64_t>(e.tag), 2);
    PutLe(out, static_cast<std::uint64_t>(e.type), 2);
    PutLe(out, e.count, 4);
    PutLe(out, e.value, 4);
  }
  // A next-directory offset of 0 ends the list: the file has one image.
  PutLe(out, 0, 4);
  return out;
}

// Must stay in step with the ramps HandTiff writes; index 200 gives 200, 55 and 1400 & 255 = 120.
Rgb HandTiffColour(std::uint8_t index) {
  return Rgb{index, static_cast<std::uint8_t>(255 - index),
             static_cast<std::uint8_t>((index * 7) & 255)};
}

// Steps by 37 modulo 256, so pixel 7 is 259 - 256 = 3. As 37 is odd, 256 pixels in a row all
// differ, and a shifted or swapped pixel is noticed.
std::vector<std::uint8_t> IndexPattern(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
  return pixels;
}

// Writes a TIFF with libtiff itself.
void WriteLibTiff(const std::string& path, int width, int height, std::uint16_t photometric,
                  std::uint16_t samples, std::uint16_t bits, bool tiled,
                  const std::vector<std::uint8_t>& pixels) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  // A failed ASSERT leaves just this helper; the calling test goes on and then fails at its load.
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Bytes per row as the caller must supply them: 2 grey pixels of 16 bits take 4, so a 2 x 2
  // picture needs 8.
  const std::size_t row_bytes = static_cast<std::size_t>(width) * samples * bits / 8;
  if (tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    // One zeroed tile covers the whole 16 x 16 image the caller asks for. `pixels` is not read on
    // this path and may be empty.
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)), 0);
    TIFFWriteEncodedTile(tiff, 0, tile.data(), static_cast<tmsize_t>(tile.size()));
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 7);
    for (int y = 0; y < height; ++y) {
      // The cast is there because libtiff takes the row through a non-const pointer.
      TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(pixels.data()) + row_bytes * y, y, 0);
    }
  }
  TIFFClose(tiff);
}

// Every pixel's index has to be replaced by its colour. Pixel (1, 1) is number 7 of the pattern,
// index 3, and must read as Rgb{3, 252, 21}.
TEST(ImagingTiffTest, PaletteImagesLoadExpandedTo24Bits) {
  TempDir dir;
  const auto pixels = IndexPattern(6, 4);
  std::string error;
  const auto image = LoadTiff(dir.WriteFile("p.tif", HandTiff(6, 4, pixels)), error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->Width(), 6);
  EXPECT_EQ(image->Height(), 4);
  EXPECT_EQ(image->BitsPerPixel(), 24);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const Rgb want = HandTiffColour(pixels[static_cast<std::size_t>(y) * 6 + x]);
      const auto row = image->Row(y);
      EXPECT_EQ((Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), want) << x << "," << y;
    }
  }
}

// Grey is repeated over three channels, and where white is the minimum it is inverted first: 50
// becomes 255 - 50 = 205. RGB passes through unchanged. Joining both rows before comparing also
// shows that a row has exactly 6 bytes, with no padding.
TEST(ImagingTiffTest, GreyAndRgbImagesLoad) {
  TempDir dir;
  const std::vector<std::uint8_t> grey = {0, 50, 200, 255};
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    std::uint16_t photometric, samples;
    const std::vector<std::uint8_t>* pixels;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {PHOTOMETRIC_MINISBLACK, 1, &grey, {0, 0, 0, 50, 50, 50, 200, 200, 200, 255, 255, 255}},
      {PHOTOMETRIC_MINISWHITE, 1, &grey, {255, 255, 255, 205, 205, 205, 55, 55, 55, 0, 0, 0}},
      {PHOTOMETRIC_RGB, 3, &rgb, rgb},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "g.tif";
    WriteLibTiff(path, 2, 2, c.photometric, c.samples, 8, false, *c.pixels);
    std::string error;
    const auto image = LoadTiff(path, error);
    ASSERT_TRUE(image) << error;
    std::vector<std::uint8_t> got(image->Row(0).begin(), image->Row(0).end());
    got.insert(got.end(), image->Row(1).begin(), image->Row(1).end());
    EXPECT_EQ(got, c.want) << c.photometric;
  }
}

// One error string serves all the loads, so each refusal has to put its own reason there. The
// short file claims 6 x 4,000,000 pixels and holds 24.
TEST(ImagingTiffTest, UnreadableLayoutsAreRefusedWithAReason) {
  TempDir dir;
  std::string error;
  const std::string tiled = dir / "tiled.tif";
  WriteLibTiff(tiled, 16, 16, PHOTOMETRIC_MINISBLACK, 1, 8, true, {});
  EXPECT_FALSE(LoadTiff(tiled, error));
  EXPECT_TRUE(Contains(error, "tiled")) << error;
  const std::string deep = dir / "deep.tif";
  WriteLibTiff(deep, 2, 2, PHOTOMETRIC_MINISBLACK, 1, 16, false, std::vector<std::uint8_t>(8, 1));
  EXPECT_FALSE(LoadTiff(deep, error));
  EXPECT_TRUE(Contains(error, "16 bits per sample")) << error;
  EXPECT_TRUE(Contains(error, deep)) << error;
  // A header claiming far more rows than the file holds is refused before anything is reserved.
  const std::string short_file =
      dir.WriteFile("short.tif", HandTiff(6, 4000000, IndexPattern(6, 4)));
  EXPECT_FALSE(LoadTiff(short_file, error));
  EXPECT_TRUE(Contains(error, "truncated")) << error;
  EXPECT_FALSE(LoadTiff(dir / "none.tif", error));
  EXPECT_TRUE(Contains(error, "none.tif")) << error;
  EXPECT_FALSE(LoadTiff(dir.WriteFile("text.tif", "hello, this is not a TIFF file"), error));
  EXPECT_TRUE(Contains(error, "not a readable TIFF")) << error;
}

// ---- JPEG reading for the checks (files written here are valid; a failure ends the test) ----

struct Decoded {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<std::uint8_t> pixels;
  // Reads three bytes per pixel whatever `components` says, so it is meant for colour JPEGs only.
  Rgb At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

Decoded DecodeJpeg(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  Decoded out;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before the decompressor is created, since libjpeg reports
  // failures through it from then on. The standard handler prints the message and exits the
  // program.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from `bytes` without copying, so the string has to live until decoding
  // is finished.
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.components = cinfo.output_components;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each read advances output_scanline, which therefore also says where the next row goes: with
    // 40 colour pixels a row, row 10 starts at byte 1200.
    JSAMPROW row = out.pixels.data() +
                   static_cast<std::size_t>(cinfo.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// Sum of the three channel differences, from 0 to 765, so a limit of 18 allows an average of 6 per
// channel.
int Distance(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Red rises from left to right and green from top to bottom, which makes a mirrored or turned
// picture visible. The smooth ramps suffer little from JPEG. Both sides must be at least 2, as the
// divisors are width - 1 and height - 1.
Image Gradient(int width, int height) {
  Image image = *Image::Create24(width, height, Rgb{});
  for (int y = 0; y < height; ++y) {
    auto row = image.MutableRow(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 255 / (width - 1));
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
      row[3 * x + 2] = 128;
    }
  }
  return image;
}

TEST(ImagingJpegTest, SavedImagesReadBackWithTheirSizeAndColours) {
  TempDir dir;
  const Image image = Gradient(40, 30);
  std::string error;
  ASSERT_TRUE(SaveJpeg(image, dir / "q35.jpg", 35, error)) << error;
  ASSERT_TRUE(SaveJpeg(image, dir / "q95.jpg", 95, error)) << error;
  const Decoded q95 = DecodeJpeg(dir / "q95.jpg");
  EXPECT_EQ(q95.width, 40);
  EXPECT_EQ(q95.height, 30);
  EXPECT_EQ(q95.components, 3);
  // Three corners and a point near the middle: enough to catch a flip or a shifted row.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{39, 0}, std::pair{20, 15}, {39, 29}}) {
    const auto row = image.Row(y);
    EXPECT_LE(Distance(q95.At(x, y), Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), 18)
        << x << "," << y;
  }
  // The same picture has to take more bytes at the higher quality, which shows that the setting
  // reaches the encoder.
  EXPECT_GT(ReadFileBytes(dir / "q95.jpg").size(), ReadFileBytes(dir / "q35.jpg").size());

  // An 8-bit image goes out through its palette.
  Image indexed = *Image::Create8(16, 8, {Rgb{255, 0, 0}, Rgb{0, 0, 255}});
  // The lower half takes index 1, blue. The edge at row 4 runs through the middle of JPEG's 8 x 8
  // blocks and blurs, so the checks stay away from it, at rows 1 and 6, with a wider limit.
  for (int y = 4; y < 8; ++y)
    std::fill(indexed.MutableRow(y).begin(), indexed.MutableRow(y).end(), 1);
  ASSERT_TRUE(SaveJpeg(indexed, dir / "p.jpg", 90, error)) << error;
  const Decoded p = DecodeJpeg(dir / "p.jpg");
  EXPECT_LE(Distance(p.At(8, 1), Rgb{255, 0, 0}), 40);
  EXPECT_LE(Distance(p.At(8, 6), Rgb{0, 0, 255}), 40);
}

TEST(ImagingJpegTest, BadRequestsFailWithoutLeavingAFile) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(SaveJpeg(Gradient(4, 4), dir / "no/such/dir/a.jpg", 35, error));
  EXPECT_TRUE(Contains(error, "no/such/dir/a.jpg")) << error;
  // One row over the limit is refused on opening, before any row is written, and the message names
  // the limit.
  EXPECT_EQ(JpegStreamWriter::Open(dir / "a.jpg", 10, kMaxJpegSide + 1, 35, error), nullptr);
  EXPECT_TRUE(Contains(error, "65500")) << error;
  EXPECT_EQ(JpegStreamWriter::Open(dir / "a.jpg", 0, 10, 35, error), nullptr);
  EXPECT_EQ(JpegStreamWriter::Open(dir / "a.jpg", 10, 10, 0, error), nullptr);
  // Holds for all three refused openings above: too tall, no width and quality 0.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg"));
}

TEST(ImagingJpegTest, StreamedRowsMakeOneJpegOfThatManyRows) {
  TempDir dir;
  const int rows = 37;
  std::string error;
  auto writer = JpegStreamWriter::Open(dir / "s.jpg", 20, rows, 35, error);
  ASSERT_NE(writer, nullptr) << error;
  std::vector<std::uint8_t> row(60);
  // 57 bytes are 19 pixels where 20 are due. The refused row must not count, or the 37 good rows
  // after it would no longer all fit.
  EXPECT_FALSE(writer->WriteRow(std::span(row).first(57), error));  // wrong width
  EXPECT_TRUE(Contains(error, "57 bytes")) << error;
  for (int y = 0; y < rows; ++y) {
    // Each row has its own grey, at most 36 * 6 = 216 and so within a byte. Row 30 is 180, the
    // value looked for after decoding.
    std::fill(row.begin(), row.end(), static_cast<std::uint8_t>(y * 6));
    ASSERT_TRUE(writer->WriteRow(row, error)) << error;
  }
  EXPECT_FALSE(writer->WriteRow(row, error));  // one too many
  EXPECT_EQ(writer->RowsWritten(), rows);
  ASSERT_TRUE(writer->Finish(error)) << error;
  // The writer is gone before the file is read, so this also shows that destroying it after a
  // successful Finish keeps the file.
  writer.reset();
  const Decoded d = DecodeJpeg(dir / "s.jpg");
  EXPECT_EQ(d.width, 20);
  EXPECT_EQ(d.height, rows);
  EXPECT_LE(Distance(d.At(10, 30), Rgb{180, 180, 180}), 12);
}

// Finish refuses a picture with rows missing and says how many it got. The file is looked for
// after the writer is destroyed, as by then it has to be gone.
TEST(ImagingJpegTest, AnUnfinishedStreamLeavesNoFile) {
  TempDir dir;
  std::string error;
  auto writer = JpegStreamWriter::Open(dir / "s.jpg", 8, 10, 35, error);
  ASSERT_NE(writer, nullptr) << error;
  const std::vector<std::uint8_t> row(24, 9);
  ASSERT_TRUE(writer->WriteRow(row, error));
  EXPECT_FALSE(writer->Finish(error));
  EXPECT_TRUE(Contains(error, "1 of 10 rows")) << error;
  writer.reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "s.jpg"));
}

TEST(ImagingJpegTest, TiffCopiesStreamIntoJpeg) {
  TempDir dir;
  // A strip chart is 1728 columns wide; index 255 is the no-data red of its palette.
  std::vector<std::uint8_t> pixels(1728 * 25, 0);
  // Rows 0 to 9 keep index 0, which is Rgb{0, 255, 0}; the rest get index 255, which is Rgb{255,
  // 0, 249}. The rows checked, 2 and 20, lie well clear of the change, where JPEG would mix the
  // two.
  for (int y = 10; y < 25; ++y) std::fill_n(pixels.begin() + 1728 * y, 1728, 255);
  const std::string tiff = dir.WriteFile("c.tif", HandTiff(1728, 25, pixels));
  std::string error;
  ASSERT_TRUE(CopyTiffToJpeg(tiff, dir / "c.jpg", 35, error)) << error;
  const Decoded d = DecodeJpeg(dir / "c.jpg");
  EXPECT_EQ(d.width, 1728);
  EXPECT_EQ(d.height, 25);
  EXPECT_LE(Distance(d.At(800, 2), HandTiffColour(0)), 30);
  EXPECT_LE(Distance(d.At(800, 20), HandTiffColour(255)), 30);
}

// Tests both sides of the limit: one row too many is refused without leaving a file, and exactly
// kMaxJpegSide rows are copied. A width of one pixel keeps these tall pictures small.
TEST(ImagingJpegTest, TiffsTallerThanAJpegAreNotCopied) {
  TempDir dir;
  const std::string tiff = dir.WriteFile(
      "tall.tif", HandTiff(1, kMaxJpegSide + 1, std::vector<std::uint8_t>(kMaxJpegSide + 1, 3)));
  std::string error;
  EXPECT_FALSE(CopyTiffToJpeg(tiff, dir / "tall.jpg", 35, error));
  EXPECT_TRUE(Contains(error, "65500")) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "tall.jpg"));
  // A full-height one still goes through.
  const std::string ok = dir.WriteFile(
      "ok.tif", HandTiff(1, kMaxJpegSide, std::vector<std::uint8_t>(kMaxJpegSide, 3)));
  EXPECT_TRUE(CopyTiffToJpeg(ok, dir / "ok.jpg", 35, error)) << error;
  EXPECT_EQ(DecodeJpeg(dir / "ok.jpg").height, kMaxJpegSide);
}

// ---- PNG ----

void WritePng(const std::string& path, int width, int height) {
  // Makes a plain RGB picture with every sample 90; the tests need its header and a valid
  // structure, not its content.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 90);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  // Released before the file is closed, because libpng writes through that FILE pointer but leaves
  // closing it to the caller.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Width and height differ so that reading them in the wrong order would fail.
TEST(ImagingPngTest, SizeComesFromTheHeader) {
  TempDir dir;
  WritePng(dir / "Varn_Logo.png", 7, 5);
  std::string error;
  const auto size = ReadPngSize(dir / "Varn_Logo.png", error);
  ASSERT_TRUE(size) << error;
  EXPECT_EQ(size->width, 7);
  EXPECT_EQ(size->height, 5);
}

TEST(ImagingPngTest, BadFilesGiveAReason) {
  TempDir dir;
  WritePng(dir / "good.png", 7, 5);
  const std::string good = ReadFileBytes(dir / "good.png");
  // The signature takes 8 bytes, the chunk's length and type 4 each and its data 13, so byte 29 is
  // the first of the stored checksum. Width and height stay intact, and the file is refused only
  // if the checksum is really compared.
  std::string bad_crc = good;
  bad_crc[29] ^= 0x40;  // inside the IHDR chunk, so its checksum no longer matches
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Eight bytes are the bare signature; twenty end just after the width, before the height.
  const Case cases[] = {
      {"empty", ""},
      {"not a PNG", "GIF89a and then some more bytes here"},
      {"signature only", good.substr(0, 8)},
      {"header cut", good.substr(0, 20)},
      {"bad checksum", bad_crc},
  };
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile("bad.png", c.bytes);
    std::string error;
    EXPECT_FALSE(ReadPngSize(path, error)) << c.name;
    EXPECT_TRUE(Contains(error, path)) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(ReadPngSize(dir / "missing.png", error));
  EXPECT_TRUE(Contains(error, "missing.png")) << error;
}

// ---- damaged files: every reader must come back with a result, never abort ----

TEST(ImagingDamageTest, CutAndScrambledFilesNeverAbort) {
  TempDir dir;
  WritePng(dir / "good.png", 9, 4);
  // Each file goes to all the readers, so they meet damaged files of their own format and of the
  // others.
  const std::string files[] = {
      MakeBmp({.width = 9, .height = 6}),
      HandTiff(9, 6, IndexPattern(9, 6)),
      ReadFileBytes(dir / "good.png"),
  };
  int attempts = 0;
  for (const std::string& original : files) {
    std::vector<std::string> variants;
    // The lengths run from an empty file, through bare signatures and partial headers, to a file
    // lacking its last byte.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{2}, std::size_t{8}, std::size_t{30},
                                  original.size() / 2, original.size() - 1}) {
      variants.push_back(original.substr(0, cut));
    }
    // Damages two neighbouring bytes at every 13th position, which reaches headers, tables and
    // pixels. XOR with 0xA5 always changes the byte, and the 0xFF after it tends to make sizes and
    // offsets very large. The BMP of 1150 bytes alone gives 89 variants.
    for (std::size_t at = 0; at < original.size(); at += 13) {
      std::string scrambled = original;
      scrambled[at] = static_cast<char>(scrambled[at] ^ 0xA5);
      if (at + 1 < scrambled.size()) scrambled[at + 1] = '\xFF';
      variants.push_back(scrambled);
    }
    for (const std::string& bytes : variants) {
      const std::string path = dir.WriteFile("damaged", bytes);
      std::string error;
      // Loading is allowed to succeed, since damage to a pixel or colour leaves a valid file. What
      // is not allowed is a refusal without a reason.
      if (!LoadBmp(path, error)) {
        EXPECT_FALSE(error.empty());
      }
      if (!LoadTiff(path, error)) {
        EXPECT_FALSE(error.empty());
      }
      if (!CopyTiffToJpeg(path, dir / "damaged.jpg", 35, error)) {
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "damaged.jpg"));
      }
      // A copy that succeeded leaves its JPEG behind; if it stayed, the next refused variant would
      // seem to have left a file. Removing a file that is not there is no error.
      std::filesystem::remove(dir / "damaged.jpg");
      if (!ReadPngSize(path, error)) {
        EXPECT_FALSE(error.empty());
      }
      ++attempts;
    }
  }
  // Guards against the loops running nearly empty, in which case the test would pass without
  // having tried anything.
  EXPECT_GT(attempts, 50);
}

}  // namespace
}  // namespace cg
