// The ortho GeoTIFF as the mosaic and the VRML step read it back: every offset, count and value.
#include "ortho/ortho_tiff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <vector>

#include "ortho/scanner_geometry.h"
#include "support/le_bytes.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

using test::U16;
using test::U32;

// The bytes are copied because a double in the file may start at an offset that is not a multiple
// of 8. They are taken in the machine's own order, so the machine must be little-endian like the
// file.
double F64(const std::string& b, std::size_t at) {
  double d = 0.0;
  std::memcpy(&d, b.data() + at, 8);
  return d;
}

// One 12-byte directory entry. The last field holds the value itself when the data fits in four
// bytes, otherwise the file offset of the data.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};

// Bytes 4 to 7 of the file give the directory's offset. A 16-bit entry count comes first there, so
// entry 0 starts 2 bytes in and entry 1 at 14.
std::vector<Entry> Directory(const std::string& b) {
  std::vector<Entry> entries;
  const std::uint32_t ifd = U32(b, 4);
  for (int i = 0; i < U16(b, ifd); ++i) {
    const std::size_t e = ifd + 2 + 12 * static_cast<std::size_t>(i);
    // A 16-bit value fills only the first half of the value field. Reading all 32 bits gives the
    // same number only if the other half is zero, so the checks cover that padding too.
    entries.push_back({U16(b, e), U16(b, e + 2), U32(b, e + 4), U32(b, e + 8)});
  }
  return entries;
}

class OrthoTiff : public ::testing::Test {
 protected:
  // 25 lines: 23 of one value each (1..23), a one-byte line, an inverted line.
  void WriteTemporary() {
    ASSERT_TRUE(file_.OpenTiff(tmp_path_));
    for (int i = 1; i <= 23; ++i) {
      const std::vector<std::uint8_t> line(kOrthoLineWidth, static_cast<std::uint8_t>(i));
      file_.WriteLine(line);
    }
    const std::uint8_t one[] = {7};
    file_.WriteLine(one);
    // The reset affects GetLineCount alone: after one more line it is 1, while TotalLines still
    // counts all 23 + 1 + 1 lines.
    file_.ResetLineCount();
    const std::vector<std::uint8_t> logo(kOrthoLineWidth, 3);
    file_.WriteInvertedLine(logo);
    EXPECT_EQ(file_.GetLineCount(), 1);
    EXPECT_EQ(file_.TotalLines(), 25);
    PlaceFrame(2.0, 500000.0, 5000000.0, 30.0, frame_);
    const Georeference georef{.central_meridian_deg = -120,
                              .datum = kDatumGrs80,
                              .transform = OrthoModelTransformation(frame_, 10.0)};
    // The directory goes behind the imagery, and its strip tables and height depend on the number
    // of lines, so this comes after the last line is written.
    ASSERT_TRUE(file_.FinishTiff(georef, std::time(nullptr), messages_));
  }

  test::TempDir tmp_;
  const std::string tmp_path_ = tmp_ / "A_1_ortho.tmp";
  COrthoTiffFile file_;
  BilHeader frame_;
  RecordingMessageSink messages_;
};

TEST_F(OrthoTiff, DirectoryIsLaidOutByteForByte) {
  WriteTemporary();
  const std::string b = test::ReadFileBytes(tmp_path_);
  // The length is given because a string built from the bare literal would end before the zero
  // byte.
  ASSERT_EQ(b.substr(0, 4), std::string("II*\0", 4));
  const std::uint32_t e = 8 + 25 * 1728;
  EXPECT_EQ(file_.ImageEnd(), e);
  EXPECT_EQ(b.substr(e, 42), std::string("Orthorectified Infrared Strip Chart Image\0", 42));

  const std::vector<Entry> dir = Directory(b);
  ASSERT_EQ(dir.size(), 20u);
  const std::uint16_t tags[] = {256, 257, 258, 259, 262, 270, 273,   274,   278,   279,
                                282, 283, 296, 305, 306, 320, 33432, 34264, 34735, 34736};
  const std::uint16_t types[] = {4, 4, 3, 3, 3, 2, 4, 3, 4, 4, 5, 5, 3, 2, 2, 3, 2, 12, 3, 12};
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(dir[i].tag, tags[i]) << i;
    EXPECT_EQ(dir[i].type, types[i]) << dir[i].tag;
  }
  // A tag that is not there yields an entry of zeros, so the comparison fails instead of stopping
  // the search with an error.
  const auto entry = [&](std::uint16_t tag) {
    for (const Entry& en : dir) {
      if (en.tag == tag) return en;
    }
    return Entry{};
  };
  EXPECT_EQ(entry(256).value, 1728u);
  EXPECT_EQ(entry(257).value, 25u);
  EXPECT_EQ(entry(258).value, 8u);
  EXPECT_EQ(entry(259).value, 1u);
  EXPECT_EQ(entry(262).value, 3u);
  EXPECT_EQ(entry(274).value, 1u);
  EXPECT_EQ(entry(278).value, 10u);
  EXPECT_EQ(entry(296).value, 2u);
  EXPECT_EQ(entry(270).value, e);
  EXPECT_EQ(entry(270).count, 42u);

  // Three strips of ten lines, the last one short, each table right after the one before.
  ASSERT_EQ(entry(273).count, 3u);
  ASSERT_EQ(entry(279).count, 3u);
  // Three 32-bit numbers take 12 bytes, too many for the value field, so both values are offsets
  // of tables.
  const std::uint32_t offsets = entry(273).value, counts = entry(279).value;
  EXPECT_EQ(offsets, e + 42);
  EXPECT_EQ(counts, offsets + 12);
  // Ten lines are 17280 bytes, so the strips start at 8, 17288 and 34568. The last has 5 lines,
  // 8640 bytes, and ends at 43208, where the imagery ends.
  EXPECT_EQ((std::vector<std::uint32_t>{U32(b, offsets), U32(b, offsets + 4), U32(b, offsets + 8)}),
            (std::vector<std::uint32_t>{8, 17288, 34568}));
  EXPECT_EQ((std::vector<std::uint32_t>{U32(b, counts), U32(b, counts + 4), U32(b, counts + 8)}),
            (std::vector<std::uint32_t>{17280, 17280, 8640}));
  // A resolution is a fraction of two 32-bit numbers, 8 bytes in all, which is why the second
  // starts 8 bytes after the first.
  EXPECT_EQ(entry(282).value, counts + 12);
  EXPECT_EQ(U32(b, entry(282).value), 203u);
  EXPECT_EQ(U32(b, entry(282).value + 4), 1u);
  EXPECT_EQ(entry(283).value, entry(282).value + 8);
  EXPECT_EQ(U32(b, entry(283).value), 200u);

  const std::string software =
      "Cindral Airborne Infrared Wildland Fire Detection and Mapping System";
  EXPECT_EQ(entry(305).value, entry(283).value + 8);
  EXPECT_EQ(entry(305).count, software.size() + 1);
  EXPECT_EQ(b.substr(entry(305).value, software.size() + 1), software + '\0');
  EXPECT_EQ(entry(306).value, entry(305).value + entry(305).count);
  EXPECT_EQ(entry(306).count, 20u);
  const std::string date = b.substr(entry(306).value, 19);
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << date;
  EXPECT_EQ(b[entry(306).value + 19], '\0');
  EXPECT_EQ(entry(33432).value, entry(306).value + 20);
  const std::string copyright = b.substr(entry(33432).value, entry(33432).count);
  EXPECT_EQ(copyright.back(), '\0');
  // The closing zero byte is cut off first, since the pattern has to end right after the year.
  EXPECT_TRUE(std::regex_search(copyright.substr(0, copyright.size() - 1),
                                std::regex("^Copyright .*, [0-9]{4}$")))
      << copyright;

  // The palette: white at 0, grey 100 for empty cells, near black for marks, black, red.
  const std::uint32_t map = entry(320).value;
  EXPECT_EQ(map, entry(33432).value + entry(33432).count);
  EXPECT_EQ(entry(320).count, 768u);
  // The map holds 256 reds, then 256 greens, then 256 blues, 16 bits each, so the planes lie 512
  // bytes apart. The levels checked are 8-bit levels times 257: 216 gives 55512 and 4 gives 1028.
  const auto rgb = [&](int i) {
    return std::vector<int>{U16(b, map + 2 * i), U16(b, map + 512 + 2 * i),
                            U16(b, map + 1024 + 2 * i)};
  };
  EXPECT_EQ(rgb(0), (std::vector<int>{65535, 65535, 65535}));
  EXPECT_EQ(rgb(100), (std::vector<int>{55512, 55512, 55512}));
  EXPECT_EQ(rgb(253), (std::vector<int>{1028, 1028, 1028}));
  EXPECT_EQ(rgb(254), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb(255), (std::vector<int>{65535, 0, 0}));

  // Picture column I, row J to grid metres: rotated by -track, anchored at grid column -32 of
  // the first picture row's grid row (10).
  const std::uint32_t model = entry(34264).value;
  EXPECT_EQ(model, map + 1536);
  const double rad = -30.0 * 0.017453292519944444;
  const double a = 2.0 * std::cos(rad), bb = 2.0 * std::sin(rad);
  // x_min and y_max of the frame are half a cell out from the reference cell's centre.
  const double phi = 30.0 * 0.017453292519944444;
  // With these numbers u is about -32.713 and v about -7.340, so at 2 m a cell the anchor lies
  // near x 499933.574, y 5000015.680.
  const double u = -32.0 * std::cos(phi) - 10.0 * std::sin(phi);
  const double v = -32.0 * std::sin(phi) + 10.0 * std::cos(phi);
  // The matrix is stored row by row: x, y, an unused z and the fixed last row. Its 16 doubles take
  // the 128 bytes before the keys.
  const double expected[16] = {
      a, bb, 0, 499999.0 + 2.0 * u, bb, -a, 0, 5000001.0 - 2.0 * v, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(F64(b, model + 8 * i), expected[i], 1e-6) << i;

  const std::uint32_t keys = entry(34735).value;
  EXPECT_EQ(keys, model + 128);
  EXPECT_EQ(entry(34735).count, 52u);
  // Four numbers of header, the last being the 12 keys that follow, then four per key: 4 + 12 * 4
  // = 52. A key's second number is 0 when the fourth is its value, or 34736 when the fourth is an
  // index into the doubles.
  const int key_values[52] = {1,     1,     2,    12,   1024,  0,     1,    1,    1025,  0,    1,
                              1,     2048,  0,    1,    4326,  3072,  0,    1,    32767, 3074, 0,
                              1,     32767, 3075, 0,    1,     1,     3076, 0,    1,     9001, 3080,
                              34736, 1,     0,    3081, 34736, 1,     1,    3082, 34736, 1,    2,
                              3083,  34736, 1,    3,    3092,  34736, 1,    4};
  for (int i = 0; i < 52; ++i) EXPECT_EQ(U16(b, keys + 2 * i), key_values[i]) << i;
  const std::uint32_t doubles = entry(34736).value;
  EXPECT_EQ(doubles, keys + 104);
  // Key 3080 takes double 0, the central meridian, and key 3092 takes double 4, the scale on that
  // meridian.
  EXPECT_EQ(F64(b, doubles), -120.0);
  EXPECT_EQ(F64(b, doubles + 8), 0.0);
  EXPECT_EQ(F64(b, doubles + 16), 500000.0);
  EXPECT_EQ(F64(b, doubles + 24), 0.0);
  EXPECT_EQ(F64(b, doubles + 32), 0.9996013);

  // The directory follows without a gap; nothing comes after it.
  EXPECT_EQ(U32(b, 4), doubles + 40);
  // The 2-byte count and 20 entries of 12 bytes come before this offset of a next directory; zero
  // ends the chain.
  EXPECT_EQ(U32(b, U32(b, 4) + 2 + 240), 0u);
  EXPECT_EQ(b.size(), U32(b, 4) + 2 + 240 + 4);
}

TEST_F(OrthoTiff, FlipPutsTheLastLineOnTopWithTheScanBSums) {
  WriteTemporary();
  const std::string before = test::ReadFileBytes(tmp_path_);
  // The sums take 8 + 8 + 4 bytes and overwrite the start of the new top line.
  ASSERT_TRUE(file_.FlipTiff(tmp_path_, 1234.5, 6.25e9, 98765, messages_));
  EXPECT_FALSE(Exists(tmp_path_));
  const std::string b = test::ReadFileBytes(tmp_ / "A_1_ortho.tif");
  ASSERT_EQ(b.size(), before.size());
  EXPECT_EQ(b.substr(0, 8), before.substr(0, 8));
  // Top line: the inverted logo line (3 -> 252), its first 20 bytes the sums.
  EXPECT_EQ(F64(b, 8), 1234.5);
  EXPECT_EQ(F64(b, 16), 6.25e9);
  EXPECT_EQ(static_cast<std::int32_t>(U32(b, 24)), 98765);
  EXPECT_EQ(static_cast<std::uint8_t>(b[8 + 20]), 252);
  EXPECT_EQ(static_cast<std::uint8_t>(b[8 + 1727]), 252);
  // Then the one-byte line, padded with zeros, then lines 23 down to 1.
  EXPECT_EQ(b[8 + 1728], 7);
  EXPECT_EQ(b.substr(8 + 1728 + 1, 1727), std::string(1727, '\0'));
  for (int k = 2; k < 25; ++k) {
    EXPECT_EQ(static_cast<std::uint8_t>(b[8 + 1728 * k + 100]), 25 - k) << k;
  }
  // The directory data and the directory are copied as they were.
  const std::size_t e = 8 + 25 * 1728;
  // The old offsets stay right because turning the lines round changes neither their length nor
  // their number.
  EXPECT_EQ(b.substr(e), before.substr(e));
  EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(OrthoTiff, FlipFailuresKeepTheTemporaryFile) {
  RecordingMessageSink messages;
  EXPECT_FALSE(file_.FlipTiff(tmp_ / "missing_ortho.tmp", 0, 0, 0, messages));
  EXPECT_EQ(messages.messages,
            std::vector<std::string>{"Unable to open TMP file for strip chart inversion read."});

  WriteTemporary();
  // A directory of that name makes opening the output fail, while the temporary file can still be
  // read.
  std::filesystem::create_directory(tmp_ / "A_1_ortho.tif");  // a directory takes the name
  messages.messages.clear();
  EXPECT_FALSE(file_.FlipTiff(tmp_path_, 0, 0, 0, messages));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0],
            "Unable to write TIF file for strip chart inversion:\n" + (tmp_ / "A_1_ortho.tif"));
  EXPECT_TRUE(Exists(tmp_path_));
}

TEST(OrthoTiffLimits, TheTallestPictureStillHas32BitOffsets) {
  // Lines, strip tables and the rest of the directory (well under 4096 bytes) below 4 GiB.
  const std::uint64_t lines = static_cast<std::uint64_t>(MaxOrthoLines());
  // Rounds up, so 25 lines make 3 strips. Each strip costs 8 bytes, 4 in the offset table and 4 in
  // the count table.
  const std::uint64_t strips = (lines + 9) / 10;
  EXPECT_LE(8 + lines * 1728 + 8 * strips + 4096, 0xFFFFFFFFull);
  // One more strip of ten lines would pass the limit, so the maximum is not needlessly low. The
  // sums are 64-bit, as 32 bits would wrap just where the test looks.
  EXPECT_GT(8 + (lines + 10) * 1728 + 8 * (strips + 1) + 4096, 0xFFFFFFFFull);
}

}  // namespace
}  // namespace cg
