/*
 * Builds small TIFFs in a temporary directory, turns them into JPEG copies, and checks both the
 * returned result and what is left on disk. The TIFFs are written with libtiff directly, and a
 * JPEG's size is read straight from its bytes. The tests with a real picture call RemoveJpegCopies
 * before MakeJpegCopy, so stale output is part of what they cover. Each test compares the whole
 * directory listing, so a stray file fails it as surely as a missing one.
 */
#include "imageio/jpeg_copy.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imageio/jpeg.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

namespace fs = std::filesystem;

// An 8-bit grey TIFF of width x height with a gradient, written with libtiff.
std::string WriteGreyTiff(const std::string& path, int width, int height) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  // Pictures over 1024 rows are split into several strips; the 300-row one fits in a single strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1024);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    // The mask wraps sums above 255: x = 13, y = 0 gives 260, stored as 4.
    for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>((x * 20 + y) & 0xFF);
    TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tif);
  return path;
}

// Width and height from a JPEG's frame header; {0, 0} when there is none.
std::pair<int, int> JpegSize(const std::string& path) {
  const std::string b = test::ReadFileBytes(path);
  // Adding 9 to i, rather than subtracting it from the size, keeps the unsigned arithmetic from
  // wrapping on files under 9 bytes. It also keeps i + 8, the last offset read, in range.
  for (std::size_t i = 0; i + 9 < b.size(); ++i) {
    // Frame headers use markers 0xC0 to 0xCF except 0xC4 (Huffman tables), 0xC8 (reserved) and
    // 0xCC (arithmetic coding), which carry no picture size.
    if (static_cast<std::uint8_t>(b[i]) == 0xFF &&
        (static_cast<std::uint8_t>(b[i + 1]) & 0xF0) == 0xC0 &&
        static_cast<std::uint8_t>(b[i + 1]) != 0xC4 &&
        static_cast<std::uint8_t>(b[i + 1]) != 0xC8 &&
        static_cast<std::uint8_t>(b[i + 1]) != 0xCC) {
      const auto u16 = [&](std::size_t k) {
        return static_cast<std::uint8_t>(b[k]) * 256 + static_cast<std::uint8_t>(b[k + 1]);
      };
      // After the marker come two length bytes and one precision byte, then height before width,
      // both big-endian: bytes 1 and 44 give 1 * 256 + 44 = 300.
      return {u16(i + 7), u16(i + 5)};
    }
  }
  return {0, 0};
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  // Directory iteration order is unspecified, so sorting makes the comparison stable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(JpegCopy, AFittingPictureIsCopiedUnderItsName) {
  test::TempDir tmp;
  const std::string tif = WriteGreyTiff(tmp / "X_1_clean.tif", 40, 300);
  fs::create_directory(tmp / "jpeg");
  const std::string jpg = tmp / "jpeg/X_1_clean.jpg";
  // A leftover under the viewing name must go too, though only the plain name is passed on.
  tmp.WriteFile("jpeg/X_1_clean_view.jpg", "an older viewing copy");
  RemoveJpegCopies(jpg);
  const JpegCopyResult result = MakeJpegCopy(tif, jpg, 35);
  EXPECT_EQ(result.kind, JpegCopyResult::Kind::kCopy) << result.error;
  EXPECT_EQ(result.path, jpg);
  EXPECT_TRUE(result.notice.empty());
  EXPECT_EQ(JpegSize(jpg), std::make_pair(40, 300));
  EXPECT_EQ(Names(tmp / "jpeg"), std::vector<std::string>{"X_1_clean.jpg"});
}

// Taller than a JPEG can be: no copy under the JPEG's own name (an older one is gone), a
// viewing copy of every second row and column instead, and a notice naming both files.
TEST(JpegCopy, ATallPictureGetsAViewingCopyAndANotice) {
  test::TempDir tmp;
  const int height = kMaxJpegSide + 501;
  const std::string tif = WriteGreyTiff(tmp / "X_1_clean.tif", 12, height);
  fs::create_directory(tmp / "jpeg");
  const std::string jpg = tmp.WriteFile("jpeg/X_1_clean.jpg", "a copy of an older, shorter run");
  RemoveJpegCopies(jpg);
  const JpegCopyResult result = MakeJpegCopy(tif, jpg, 35);
  ASSERT_EQ(result.kind, JpegCopyResult::Kind::kViewingCopy) << result.error;
  EXPECT_EQ(result.step, 2);
  EXPECT_EQ(result.path, tmp / "jpeg/X_1_clean_view.jpg");
  EXPECT_EQ(Names(tmp / "jpeg"), std::vector<std::string>{"X_1_clean_view.jpg"});
  // Taking rows 0, 2, 4 and so on rounds up on odd sizes, as 5 rows give 3; the 12 columns give 6.
  EXPECT_EQ(JpegSize(result.path), std::make_pair(6, (height + 1) / 2));
  EXPECT_NE(result.notice.find(tif), std::string::npos) << result.notice;
  EXPECT_NE(result.notice.find("12 x " + std::to_string(height)), std::string::npos);
  EXPECT_NE(result.notice.find(std::to_string(kMaxJpegSide)), std::string::npos);
  EXPECT_NE(result.notice.find("every second row and column"), std::string::npos);
  EXPECT_NE(result.notice.find(result.path), std::string::npos);
}

TEST(JpegCopy, AnUnreadablePictureGivesNothingQuietly) {
  test::TempDir tmp;
  const std::string tif = tmp.WriteFile("X_1_clean.tif", "not a TIFF");
  fs::create_directory(tmp / "jpeg");
  const JpegCopyResult result = MakeJpegCopy(tif, tmp / "jpeg/X_1_clean.jpg", 35);
  EXPECT_EQ(result.kind, JpegCopyResult::Kind::kNone);
  EXPECT_TRUE(result.notice.empty());
  EXPECT_FALSE(result.error.empty());
  EXPECT_TRUE(Names(tmp / "jpeg").empty());
}

}  // namespace
}  // namespace cg
