/*
 * Checks the path from a pair of .hdr and .bil files to mapped pixels: ReadElevation parses the
 * header, maps the data and returns an owner, whose Header and Data are then handed to get_pix,
 * get_pix_bilinear and AverageElevation. The mapping holds a shared lock on the .bil file for as
 * long as its owner lives, and several tests probe that lock from a second descriptor. Failures
 * must return null and leave no lock behind. The average tests compare the scan with hand-computed
 * results and with a pixel-by-pixel loop.
 */
#include "bil/elevation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

// Reported for a missing, empty or too short data file alike, but not for a missing or invalid
// header.
constexpr const char* kMapError = "Error memory mapping bil file (ReadElevation).";

// Bytes of signed 16-bit elevations, most significant byte first.
std::string BigEndian16(const std::vector<std::int16_t>& values) {
  std::string bytes;
  for (const std::int16_t v : values) {
    // The cast to unsigned comes before the shift so that a negative value yields its plain high
    // byte: -600 is 0xFDA8 and becomes FD A8.
    bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(v) >> 8));
    bytes.push_back(static_cast<char>(v & 0xFF));
  }
  return bytes;
}

// Places the centre of the upper-left pixel at (-121, 39) with cells of half a degree. Lines in
// extra come last.
std::string Hdr(int cols, int rows, const std::string& extra = "") {
  return "BYTEORDER M\nLAYOUT BIL\nNROWS " + std::to_string(rows) + "\nNCOLS " +
         std::to_string(cols) +
         "\nNBANDS 1\nNBITS 16\nULXMAP -121.0\nULYMAP 39.0\nXDIM 0.5\nYDIM 0.5\n" + extra;
}

// True when another opener could take an exclusive lock on the file now, that is when no
// mapping holds it.
bool Unlocked(const std::string& path) {
  // flock locks belong to the open file description, so a fresh open conflicts with a mapping's
  // lock even inside the same process. A file that cannot be opened counts as not unlocked.
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  // LOCK_NB makes the probe return at once instead of waiting for the holder. A lock gained here
  // ends with the close below.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class Elevation : public testing::Test {
 protected:
  // Writes <name>.hdr and <name>.bil and returns the path without ending.
  std::string WriteDem(const std::string& name, int cols, int rows,
                       const std::vector<std::int16_t>& values, const std::string& extra = "") {
    dir_.WriteFile(name + ".hdr", Hdr(cols, rows, extra));
    dir_.WriteFile(name + ".bil", BigEndian16(values));
    return dir_ / name;
  }

  test::TempDir dir_;
  RecordingMessageSink messages_;
};

TEST_F(Elevation, ReadsHeaderAndMapsDataUntilTheOwnerGoes) {
  const std::string stem = WriteDem("mission", 3, 2, {100, 200, 300, 400, 500, -600});
  std::unique_ptr<MappedElevation> elevation = ReadElevation(stem + ".bil", messages_);
  ASSERT_NE(elevation, nullptr);
  EXPECT_TRUE(messages_.messages.empty());
  const BilHeader& hdr = elevation->Header();
  EXPECT_EQ(hdr.x, 3);
  EXPECT_EQ(hdr.file_bytes, 12);
  std::int16_t v = 0;
  ASSERT_TRUE(get_pix(elevation->Data(), hdr, 2, 1, 0, v));
  EXPECT_EQ(v, -600);
  // World (-120.5, 39.0) is pixel position (1.5, 0.5), amid the corners of four pixels.
  double e = 0;
  // The raster's outer corner is (-121.25, 39.25), hence (0.75 / 0.5, 0.25 / 0.5) = (1.5, 0.5).
  // Columns 1 and 2 of rows 0 and 1 hold 200, 300, 500 and -600, and equal weights give 400 / 4 =
  // 100.
  ASSERT_TRUE(get_pix_bilinear(elevation->Data(), hdr, -120.5, 39.0, 0, e));
  EXPECT_DOUBLE_EQ(e, (200 + 300 + 500 - 600) / 4.0);
  EXPECT_FALSE(Unlocked(stem + ".bil"));  // the mapping holds its shared lock
  // Destroying the owner releases the lock, and Data and Header must not be used after this.
  elevation.reset();
  EXPECT_TRUE(Unlocked(stem + ".bil"));
}

TEST_F(Elevation, SkipBytesComeBeforeTheFirstPixel) {
  dir_.WriteFile("s.hdr", Hdr(2, 1, "SKIPBYTES 3\n"));
  dir_.WriteFile("s.bil", "abc" + BigEndian16({7, 8}));
  const std::unique_ptr<MappedElevation> elevation = ReadElevation(dir_ / "s", messages_);
  ASSERT_NE(elevation, nullptr);
  // 3 skipped bytes plus 2 pixels of 2 bytes. Data still leads get_pix to the right pixel, so the
  // skipped bytes are accounted for between the two.
  EXPECT_EQ(elevation->Header().file_bytes, 7);
  std::int16_t v = 0;
  ASSERT_TRUE(get_pix(elevation->Data(), elevation->Header(), 1, 0, 0, v));
  EXPECT_EQ(v, 8);
}

TEST_F(Elevation, FailuresGiveNoRaster) {
  // Sizes behind the last three entries: 100 x 100 x 2 = 20000 bytes wanted and 6 present, 8
  // wanted and 7 present, 100 + 4 = 104 wanted and 4 present.
  const struct {
    std::string name;
    std::string hdr;   // empty: no header file
    std::string data;  // "-": no data file
    bool message;
  } cases[] = {
      {"no_header", "", BigEndian16({1, 2}), false},
      {"bad_header", "LAYOUT BSQ\n", BigEndian16({1, 2}), false},
      {"no_data", Hdr(2, 1), "-", true},
      {"empty_data", Hdr(2, 1), "", true},
      // The header claims more rows than the file holds: a read would run past the map.
      {"truncated", Hdr(100, 100), BigEndian16({1, 2, 3}), true},
      {"one_byte_short", Hdr(2, 2), BigEndian16({1, 2, 3}) + "x", true},
      {"skip_too_long", Hdr(2, 1, "SKIPBYTES 100\n"), BigEndian16({1, 2}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.hdr.empty()) dir_.WriteFile(c.name + ".hdr", c.hdr);
    // An empty string still creates a file, of length zero, which is a different case from having
    // no file.
    if (c.data != "-") dir_.WriteFile(c.name + ".bil", c.data);
    messages_.messages.clear();
    EXPECT_EQ(ReadElevation(dir_ / c.name, messages_), nullptr);
    if (c.message) {
      EXPECT_EQ(messages_.messages, std::vector<std::string>{kMapError});
    } else {
      EXPECT_TRUE(messages_.messages.empty());
    }
    // A failed call must not keep the lock it may have taken before it found the problem.
    if (c.data != "-") {
      EXPECT_TRUE(Unlocked(dir_ / (c.name + ".bil")));
    }
  }
}

TEST_F(Elevation, FileLongerThanTheHeaderMapsOnlyTheHeadersBytes) {
  dir_.WriteFile("long.hdr", Hdr(2, 1));
  dir_.WriteFile("long.bil", BigEndian16({5, 6, 7, 8, 9}));
  BilHeader hdr;
  ASSERT_TRUE(read_hdr("", dir_ / "long", kBilHdrEsri, hdr));
  CMemMapFile map;
  ASSERT_NE(mmap_bil("", dir_ / "long", ".bil", kBilMapRead, hdr, map), nullptr);
  // The header asks for 2 x 1 x 2 = 4 bytes and the file has 10.
  EXPECT_EQ(map.MappedSize(), 4u);
}

TEST_F(Elevation, TwoRastersStayMappedAtOnce) {
  const std::string first = WriteDem("a", 2, 1, {1, 2});
  const std::string second = WriteDem("b", 2, 1, {3, 4});
  std::unique_ptr<MappedElevation> a = ReadElevation(first, messages_);
  const std::unique_ptr<MappedElevation> b = ReadElevation(second, messages_);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::int16_t v = 0;
  ASSERT_TRUE(get_pix(a->Data(), a->Header(), 0, 0, 0, v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(get_pix(b->Data(), b->Header(), 1, 0, 0, v));
  EXPECT_EQ(v, 4);
  // Each owner has its own map and lock, so releasing the first must leave the second mapped.
  a.reset();
  EXPECT_TRUE(Unlocked(first + ".bil"));
  EXPECT_FALSE(Unlocked(second + ".bil"));
}

TEST_F(Elevation, WritingModeIsNotSupported) {
  const std::string stem = WriteDem("w", 2, 1, {1, 2});
  BilHeader hdr;
  ASSERT_TRUE(read_hdr("", stem, kBilHdrEsri, hdr));
  CMemMapFile map;
  EXPECT_EQ(mmap_bil("", stem, ".bil", kBilMapWrite, hdr, map), nullptr);
  // The refused call leaves map usable. This one also passes the directory separately and a name
  // that already ends in .bil, which must not be doubled.
  EXPECT_NE(mmap_bil(dir_.path(), "w.bil", ".bil", kBilMapRead, hdr, map), nullptr);
}

TEST_F(Elevation, MappingWaitsForAnExclusiveWriter) {
  const std::string stem = WriteDem("locked", 2, 1, {1, 2});
  // An exclusive flock does not need a descriptor opened for writing.
  const int writer = ::open((stem + ".bil").c_str(), O_RDONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  CMemMapFile map;
  // MapFile succeeds in spite of the writer, because the lock is taken only in GetData.
  ASSERT_TRUE(map.MapFile(stem + ".bil"));
  EXPECT_EQ(map.GetData(20), nullptr);
  EXPECT_FALSE(map.IsLocked());
  ::flock(writer, LOCK_UN);
  // The same object can try again after a failure, without another MapFile.
  EXPECT_NE(map.GetData(20), nullptr);
  EXPECT_TRUE(map.IsLocked());
  // Readers share: a second map of the same file gets its data at once.
  CMemMapFile other;
  ASSERT_TRUE(other.MapFile(stem + ".bil"));
  EXPECT_NE(other.GetData(0), nullptr);
  ::close(writer);
}

// One raster of 3 x 2 cells with its expected scan results. A min of 32000 together with a max of
// 0 is what remains when no cell holds a nonzero elevation.
struct AverageCase {
  const char* name;
  std::vector<std::int16_t> values;
  int average;
  std::int16_t min, max;
};

TEST_F(Elevation, AverageScan) {
  // The divisor is all six cells, zeros included: 100 / 6 gives 16 and 7005 / 6 gives 1167, cut
  // toward zero. The limits -11000 and 9000 still count as elevations, while -12000 and 9001 do
  // not.
  const AverageCase cases[] = {
      {"all zeros", {0, 0, 0, 0, 0, 0}, 0, 32000, 0},
      {"all negative", {-5, -3, -9, -4, -7, -8}, -6, -9, -3},
      // Beyond the earth's range a value is no elevation: it counts as a cell without data.
      {"all beyond the earth", {-32100, -32050, -32768, -32700, -12000, 9001}, 0, 32000, 0},
      {"zeros never the minimum", {0, 10, 20, 0, 30, 40}, 16, 10, 40},
      {"trunc toward zero", {-1, -1, 0, 0, 0, 0}, 0, -1, 0},
      {"highest and lowest", {9000, -11000, 8999, 1, 2, 3}, 1167, -11000, 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = WriteDem(c.name, 3, 2, c.values);
    const std::unique_ptr<MappedElevation> elevation = ReadElevation(stem, messages_);
    ASSERT_NE(elevation, nullptr);
    // No case expects 1, so a result that was never written shows up.
    std::int16_t min = 1, max = 1;
    EXPECT_EQ(AverageElevation(elevation->Header(), elevation->Data(), min, max, messages_),
              c.average);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
  }
  EXPECT_EQ(messages_.messages.size(), 1u);  // the count of the raster beyond the earth
}

TEST_F(Elevation, AverageScanMatchesPixelByPixelReadsInEveryLayout) {
  // Two bands (only band 0 is summed, the count covers both), least significant byte first,
  // 8-bit pixels: the scan must agree with reading every pixel through get_pix.
  for (const int type : {kBilInt16, kBilUInt16, kBilInt8, kBilUInt8}) {
    for (const int order : {kBilMsbFirst, kBilLsbFirst}) {
      SCOPED_TRACE(testing::Message() << type << " " << order);
      BilHeader hdr;
      // The 16-bit and 8-bit types give different data sizes, so the buffer below is sized from
      // the header.
      set_hdr_dims(37, 5, 2, type, hdr);
      hdr.byte_order = order;
      std::vector<std::uint8_t> data(hdr.data_bytes);
      // The step 37 is odd, so the bytes run through all 256 values before repeating, covering
      // both signs and both halves of a 16-bit pixel.
      for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
      double sum = 0;
      int min = 32000, max = -32000;
      for (int r = 0; r < hdr.y; ++r) {
        for (int col = 0; col < hdr.x; ++col) {
          std::int16_t v = 0;
          ASSERT_TRUE(get_pix(data.data(), hdr, col, r, 0, v));
          sum += v;
          // Zero is kept out of the minimum but not out of the maximum, as in the scan.
          if (v != 0 && v < min) min = v;
          if (v > max) max = v;
        }
      }
      std::int16_t got_min = 0, got_max = 0;
      // The sum has 37 x 5 = 185 pixels of band 0, while total_pix is 370 for the two bands.
      EXPECT_EQ(AverageElevation(hdr, data.data(), got_min, got_max, messages_),
                static_cast<int>(sum / hdr.total_pix));
      EXPECT_EQ(got_min, min);
      EXPECT_EQ(got_max, max);
    }
  }
}

TEST_F(Elevation, EmptyRasterIsReported) {
  BilHeader hdr;
  std::int16_t min = 7, max = 8;
  const std::uint8_t byte = 0;
  // The data pointer is valid here, so the default header with no pixels is the cause. The second
  // call has real dimensions and a null pointer instead.
  EXPECT_EQ(AverageElevation(hdr, &byte, min, max, messages_), 0);
  set_hdr_dims(4, 4, 1, kBilInt16, hdr);
  EXPECT_EQ(AverageElevation(hdr, nullptr, min, max, messages_), 0);
  // The outputs keep the caller's values when there is nothing to scan.
  EXPECT_EQ(min, 7);
  EXPECT_EQ(max, 8);
  EXPECT_EQ(messages_.messages, (std::vector<std::string>{"The BIL appears to be empty.",
                                                          "The BIL appears to be empty."}));
}

}  // namespace
}  // namespace cg
