// What an elevation is: a finite number within the earth's range that is not the header's
// no-data value, on a raster that lies on the earth, read from regular files only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bil/elevation.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

// A 4 x 4 raster at 45 N 120 W, 0.01 degree cells, least significant byte first.
std::string Hdr(int bits, const std::string& extra = "") {
  // The bit count selects the pixel type, 32 for integers and 64 for doubles, so callers must pass
  // values of that same type to Bytes.
  return "BYTEORDER I\nLAYOUT BIL\nNROWS 4\nNCOLS 4\nNBANDS 1\nNBITS " + std::to_string(bits) +
         "\nULXMAP -120.0\nULYMAP 45.0\nXDIM 0.01\nYDIM 0.01\n" + extra;
}

template <typename T>
std::string Bytes(const std::vector<T>& values) {
  std::string bytes(values.size() * sizeof(T), '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Searches for a part of a message, since the full text includes the path of the temporary
// directory.
bool Mentions(const std::vector<std::string>& messages, const std::string& text) {
  for (const std::string& m : messages) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

class ElevationValues : public testing::Test {
 protected:
  // Returns the path without ending, which ReadElevation accepts as well as one ending in .bil.
  std::string Write(const std::string& name, const std::string& hdr, const std::string& data) {
    dir_.WriteFile(name + ".hdr", hdr);
    dir_.WriteFile(name + ".bil", data);
    return dir_ / name;
  }

  // The bilinear sample in the middle of the cell whose upper-left corner is pixel (1, 1).
  static bool SampleNearPixelOneOne(const MappedElevation& e, double& value) {
    // The outer corner is (-120.005, 45.005), so this point is 0.0175 / 0.01 = 1.75 cells in on
    // both axes. It blends columns 1 and 2 of rows 1 and 2, and one missing pixel among those four
    // makes the sample fail.
    return get_pix_bilinear(e.Data(), e.Header(), -120.0 + 0.0125, 45.0 - 0.0125, 0, value);
  }

  test::TempDir dir_;
  RecordingMessageSink messages_;
};

TEST_F(ElevationValues, ValuesBeyondTheEarthAreMissingData) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::int32_t> int32(16, 700);
  // Index 5 is row 1, column 1 of the 4 x 4 raster, the spot used in every case. Cut to 16 bits
  // this value would turn into -1, a plausible elevation, so the range has to be tested on the
  // full width.
  int32[5] = std::numeric_limits<std::int32_t>::max();
  const struct {
    const char* name;
    std::string hdr;
    std::string data;
  } cases[] = {
      {"int32_max", Hdr(32), Bytes(int32)},
      {"nan", Hdr(64),
       Bytes(std::vector<double>{700, 700, 700, 700, 700, nan, 700, 700, 700, 700, 700, 700, 700,
                                 700, 700, 700})},
      {"inf", Hdr(64),
       Bytes(std::vector<double>{700, 700, 700, 700, 700, -inf, 700, 700, 700, 700, 700, 700, 700,
                                 700, 700, 700})},
      {"huge", Hdr(64),
       Bytes(std::vector<double>{700, 700, 700, 700, 700, 1e300, 700, 700, 700, 700, 700, 700, 700,
                                 700, 700, 700})},
      {"int16_out_of_range", Hdr(16),
       Bytes(std::vector<std::int16_t>{700, 700, 700, 700, 700, 32767, 700, 700, 700, 700, 700, 700,
                                       700, 700, 700, 700})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.messages.clear();
    const auto elevation = ReadElevation(Write(c.name, c.hdr, c.data), messages_);
    ASSERT_NE(elevation, nullptr);
    // One bad pixel is reported with the file's name and a count, but the raster is still
    // returned.
    EXPECT_TRUE(Mentions(messages_.messages, std::string(c.name) + ".bil: 1 of its 16"))
        << testing::PrintToString(messages_.messages);
    double value = 0.0;
    EXPECT_FALSE(SampleNearPixelOneOne(*elevation, value)) << value;
    // Away from the bad pixel the raster reads as usual.
    EXPECT_TRUE(get_pix_bilinear(elevation->Data(), elevation->Header(), -120.0 + 0.0225,
                                 45.0 - 0.0225, 0, value));
    // This point is 2.75 cells in on both axes, so it uses only columns and rows 2 and 3 and never
    // touches pixel (1, 1).
    EXPECT_DOUBLE_EQ(value, 700.0);
    std::int16_t low = 0, high = 0;
    EXPECT_EQ(AverageElevation(elevation->Header(), elevation->Data(), low, high, messages_),
              656);  // 15 x 700 / 16: the bad pixel counts as a cell without data
    EXPECT_EQ(low, 700);
    EXPECT_EQ(high, 700);
  }
}

TEST_F(ElevationValues, TheHeadersNoDataValueIsNoElevation) {
  std::vector<std::int16_t> values(16, 700);
  // -9999 lies inside the accepted range of elevations, so only the NODATA line makes it missing.
  values[5] = -9999;
  const auto elevation =
      ReadElevation(Write("nodata", Hdr(16, "NODATA -9999\n"), Bytes(values)), messages_);
  ASSERT_NE(elevation, nullptr);
  EXPECT_TRUE(messages_.messages.empty());  // missing cells are no fault of the file
  double value = 0.0;
  EXPECT_FALSE(SampleNearPixelOneOne(*elevation, value));
  std::int16_t low = 0, high = 0;
  AverageElevation(elevation->Header(), elevation->Data(), low, high, messages_);
  // The minimum would be -9999 if the scan took the marker for an elevation.
  EXPECT_EQ(low, 700);
}

TEST_F(ElevationValues, AGeoreferenceOffTheEarthIsRefusedNamingTheFile) {
  const std::string data = Bytes(std::vector<std::int16_t>(16, 700));
  // Without the map keywords the georeference can come only from the world file, if there is one.
  const std::string plain =
      "BYTEORDER I\nLAYOUT BIL\nNROWS 4\nNCOLS 4\nNBANDS 1\nNBITS 16\n";  // no georeference
  // The pixel size 1e308 is itself a finite double, but four such cells are not, so the extent has
  // to be checked as well as the size. In off_earth the latitude 145 is beyond the pole.
  const struct {
    const char* name;
    std::string hdr;
    std::string world;  // empty: no .blw
    const char* problem;
  } cases[] = {
      {"zero_pixel", plain, "0\n0\n0\n-0.01\n-120\n45\n", "pixel size"},
      {"huge_pixel", plain, "1e308\n0\n0\n-1e308\n-120\n45\n", "outside the earth"},
      {"off_earth", plain, "0.01\n0\n0\n-0.01\n-120\n145\n", "outside the earth"},
      {"no_georeference", plain, "", "no georeference"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.messages.clear();
    // The world file must be in place before ReadElevation runs, because it is looked up while the
    // header is read.
    if (!c.world.empty()) dir_.WriteFile(std::string(c.name) + ".blw", c.world);
    EXPECT_EQ(ReadElevation(Write(c.name, c.hdr, data), messages_), nullptr);
    ASSERT_EQ(messages_.messages.size(), 1u) << testing::PrintToString(messages_.messages);
    // The message names the header file even where the bad numbers came from the .blw.
    EXPECT_NE(messages_.messages[0].find(dir_ / (std::string(c.name) + ".hdr")), std::string::npos)
        << messages_.messages[0];
    EXPECT_NE(messages_.messages[0].find(c.problem), std::string::npos) << messages_.messages[0];
  }
}

TEST_F(ElevationValues, ANamedPipeIsNotWaitedOn) {
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the test. Each file that ReadElevation may open takes its turn as the
  // pipe.
  for (const char* ending : {".bil", ".hdr", ".blw"}) {
    SCOPED_TRACE(ending);
    // ending + 1 skips the dot, giving stems such as pipebil, so the rounds do not share files.
    const std::string base = dir_ / (std::string("pipe") + (ending + 1));
    dir_.WriteFile(base.substr(base.rfind('/') + 1) + ".hdr", Hdr(16));
    dir_.WriteFile(base.substr(base.rfind('/') + 1) + ".bil",
                   Bytes(std::vector<std::int16_t>(16, 700)));
    const std::string pipe = base + ending;
    // mkfifo fails if the name exists, so the regular file has to go first. In the .blw round
    // there is nothing to remove, and the result is ignored.
    std::remove(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    messages_.messages.clear();
    // The .blw round fails too, although the header has a complete georeference of its own.
    EXPECT_EQ(ReadElevation(base, messages_), nullptr);
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_NE(messages_.messages[0].find(pipe + " is not a regular file"), std::string::npos)
        << messages_.messages[0];
  }
}

}  // namespace
}  // namespace cg
