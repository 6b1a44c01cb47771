#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mosaic/mosaic_grid.h"
#include "mosaic/ortho_fixture.h"
#include "ortho/ortho_tiff.h"
#include "sim/companions.h"
#include "support/outside_tool.h"
#include "support/recording_message_sink.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

using test::OrthoFixture;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the header of `bytes` through a file, as the mosaic does.
struct ReadResult {
  bool ok = false;
  OrthoGeoHeader header;
  std::vector<std::string> messages;
};

// Reads the header of `bytes` through a stream, as the mosaic reads a file.
ReadResult ReadBytes(const std::string& bytes, OrthoGeoHeader start = {}) {
  std::string buffer = bytes;
  std::unique_ptr<std::FILE, FileCloser> file(
      buffer.empty() ? nullptr : fmemopen(buffer.data(), buffer.size(), "rb"));
  RecordingMessageSink messages;
  ReadResult result;
  result.header = start;
  result.ok = ReadOrthoGeoHeader(file.get(), "o.tif", result.header, messages);
  result.messages = messages.messages;
  return result;
}

OrthoFixture SmallOrtho() {
  OrthoFixture f;
  f.lines = 3;
  f.a = 4.5;
  f.b = -1.25;
  f.x0 = 612345.5;
  f.y0 = 4876543.25;
  f.meridian = -121.0;
  f.sum_b = 123456.0;
  f.sum_sq_b = 9.87e9;
  f.num_pts = 4242;
  return f;
}

void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void PutU16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>(v >> 8);
}

TEST(OrthoGeoHeader, ReadsWhatTheOrthoWriterStores) {
  const ReadResult r = ReadBytes(test::OrthoFileBytes(SmallOrtho()));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.messages.empty());
  const OrthoGeoHeader& h = r.header;
  EXPECT_EQ(h.W, 1728u);
  EXPECT_EQ(h.H, 3u);
  // X = a I + b J + x0, Y = b I - a J + y0.
  EXPECT_NEAR(h.A, 4.5, 1e-9);
  EXPECT_NEAR(h.B, -1.25, 1e-9);
  EXPECT_NEAR(h.C, 612345.5, 1e-3);
  EXPECT_NEAR(h.D, -1.25, 1e-9);
  EXPECT_NEAR(h.E, -4.5, 1e-9);
  EXPECT_NEAR(h.F, 4876543.25, 1e-3);
  EXPECT_EQ(h.M, -121.0);
  EXPECT_EQ(h.SumB, 123456.0);
  EXPECT_EQ(h.SumSqB, 9.87e9);
  EXPECT_EQ(h.NumPts, 4242u);
  EXPECT_TRUE(h.has_width && h.has_height && h.has_transform && h.has_meridian);
}

// Damaged files: each is refused with the reader's message naming the file.
TEST(OrthoGeoHeader, RefusesDamagedFilesWithTheirMessage) {
  const OrthoFixture fixture = SmallOrtho();
  const std::string good = test::OrthoFileBytes(fixture);
  const test::OrthoFileOffsets at = test::OrthoFileOffsetsOf(good);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"big-endian", [](std::string& b) { b[0] = b[1] = 'M'; }, kInvalidByteOrderMessage},
      {"empty file", [](std::string& b) { b.clear(); }, kInvalidByteOrderMessage},
      {"one byte", [](std::string& b) { b.resize(1); }, kInvalidByteOrderMessage},
      {"marker 43", [](std::string& b) { PutU16(b, 2, 43); }, kInvalidMarkerMessage},
      {"header cut after marker", [](std::string& b) { b.resize(5); }, kInvalidDirectoryMessage},
      {"directory past the end",
       [](std::string& b) { PutU32(b, 4, static_cast<std::uint32_t>(b.size())); },
       kInvalidDirectoryMessage},
      {"directory inside the header", [](std::string& b) { PutU32(b, 4, 2); },
       kInvalidDirectoryMessage},
      {"truncated in the directory", [&](std::string& b) { b.resize(at.entry(10)); },
       kInvalidDirectoryMessage},
      {"truncated before the directory", [&](std::string& b) { b.resize(at.directory - 100); },
       kInvalidDirectoryMessage},
      {"entry count past the end", [&](std::string& b) { PutU16(b, at.directory, 0xffff); },
       kInvalidDirectoryMessage},
      {"transform data past the end",
       [&](std::string& b) {
         PutU32(b, at.entry(17) + 8, static_cast<std::uint32_t>(b.size()) - 64);
       },
       kInvalidTagDataMessage},
      {"transform with 4 values", [&](std::string& b) { PutU32(b, at.entry(17) + 4, 4); },
       kInvalidTagDataMessage},
      {"transform as LONG", [&](std::string& b) { PutU16(b, at.entry(17) + 2, 4); },
       kInvalidTagDataMessage},
      {"meridian count beyond the file",
       [&](std::string& b) { PutU32(b, at.entry(19) + 4, 0x40000000); }, kInvalidTagDataMessage},
      {"meridian not a longitude", [&](std::string& b) { b.replace(at.geo_doubles, 8, 8, '\x7f'); },
       kInvalidTagDataMessage},
      {"width as RATIONAL", [&](std::string& b) { PutU16(b, at.entry(0) + 2, 5); },
       kInvalidTagDataMessage},
      {"height with two values", [&](std::string& b) { PutU32(b, at.entry(1) + 4, 2); },
       kInvalidTagDataMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    OrthoGeoHeader start;
    start.M = 7.0;
    start.W = 99;
    const ReadResult r = ReadBytes(bytes, start);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], std::string(c.message) + "o.tif");
    // What it refuses leaves the georeference as it was.
    EXPECT_EQ(r.header.M, 7.0);
    EXPECT_EQ(r.header.W, 99u);
  }
}

TEST(OrthoGeoHeader, MissingTagsKeepTheirValues) {
  const OrthoFixture fixture = SmallOrtho();
  std::string bytes = test::OrthoFileBytes(fixture);
  const test::OrthoFileOffsets at = test::OrthoFileOffsetsOf(bytes);
  // Tags 34264 and 34736 renamed to private tags the reader does not know.
  PutU16(bytes, at.entry(17), 65000);
  PutU16(bytes, at.entry(19), 65001);
  OrthoGeoHeader start;
  start.A = 1.5;
  start.M = -118.0;
  const ReadResult r = ReadBytes(bytes, start);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.header.A, 1.5);
  EXPECT_EQ(r.header.M, -118.0);
  EXPECT_FALSE(r.header.has_transform);
  EXPECT_FALSE(r.header.has_meridian);
  EXPECT_EQ(r.header.H, 3u);
}

// Random damage to every part of a small ortho file (header, statistics, tag data and
// directory) and truncation at every length: the reader never reads outside the file (the
// sanitizer build checks), and what it accepts has all its items inside the file.
TEST(OrthoGeoHeader, SurvivesMutatedAndTruncatedFiles) {
  const OrthoFixture fixture = SmallOrtho();
  const std::string good = test::OrthoFileBytes(fixture);
  std::mt19937 random(20250815);
  int accepted = 0;
  for (int round = 0; round < 10000; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < flips; ++k) {
      // Mostly in the tag data and directory, where the offsets and counts are.
      const std::size_t from = random() % 4 == 0 ? 0 : 8 + 3 * 1728;
      const std::size_t pos = from + random() % (bytes.size() - from);
      bytes[pos] = static_cast<char>(random() % 4 == 0 ? 0xff : random());
    }
    const ReadResult r = ReadBytes(bytes);
    EXPECT_EQ(r.ok, r.messages.empty());
    if (r.ok) {
      ++accepted;
      EXPECT_TRUE(!r.header.has_meridian || std::abs(r.header.M) <= 360.0);
    }
  }
  EXPECT_GT(accepted, 0);  // damage to bytes nothing reads is accepted
  // Every cut short of the last 4 bytes (the next-directory offset, which nothing reads).
  const std::size_t cuts = good.size() - 4;
  for (std::size_t size = 0; size < cuts; size += (size < 64 || size > cuts - 400) ? 1 : 97) {
    const ReadResult r = ReadBytes(good.substr(0, size));
    EXPECT_FALSE(r.ok) << size;
    EXPECT_EQ(r.messages.size(), 1u) << size;
  }
}

TEST(GetMeridianValue, ReadsTheAircraftStripChartImage) {
  test::TempDir dir;
  RecordingMessageSink messages;
  // The aircraft's image is written by libtiff: its directory and tag data lie elsewhere.
  std::string error;
  const std::vector<std::uint8_t> pixels(64 * 5, 7);
  ASSERT_TRUE(sim::WriteStripChartTiff(dir / "run_1.tif", 64, pixels, -121.0, error)) << error;
  EXPECT_EQ(GetMeridianValue(dir / "run_1.tif", messages), -121.0);
  EXPECT_EQ(GetMeridianValue(test::WriteOrthoFile(dir / "o.tif", SmallOrtho()), messages), -121.0);
  EXPECT_TRUE(messages.messages.empty());

  EXPECT_EQ(GetMeridianValue(dir / "missing.tif", messages), 0.0);
  EXPECT_TRUE(messages.messages.empty());

  const std::string big_endian = dir.WriteFile("mm.tif", std::string("MM\0*\0\0\0\x08", 8));
  EXPECT_EQ(GetMeridianValue(big_endian, messages), 0.0);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0], std::string(kInvalidByteOrderMessage) + big_endian);
}

// Which ellipsoid an ortho's grid is turned back into positions on: the one its file names;
// for a file that says WGS 84 (as orthos made from 51 degrees north once did, although their
// grids were on Clarke 1866) the rule of the ortho's latitude labels.
TEST(OrthoGridDatum, TheFileSaysOrItsLatitudeDecides) {
  const struct {
    const char* what;
    DatumCode written;
    double northing;  // of the picture's top; about 64.8 N or 45 N
    DatumCode declared;
    DatumCode grid;
  } cases[] = {
      {"Clarke 1866 named, far north", kDatumClarke1866, 7190000, kDatumClarke1866,
       kDatumClarke1866},
      {"WGS 84 said, far north: an older ortho", kDatumGrs80, 7190000, kDatumWgs84,
       kDatumClarke1866},
      {"WGS 84 said, at 45 N", kDatumGrs80, 4985000, kDatumWgs84, kDatumWgs84},
      {"Clarke 1866 named, at 45 N", kDatumClarke1866, 4985000, kDatumClarke1866, kDatumClarke1866},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OrthoFixture f = SmallOrtho();
    f.lines = 740;
    f.y0 = c.northing;
    f.meridian = -148.0;
    f.datum = c.written;
    const ReadResult r = ReadBytes(test::OrthoFileBytes(f));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.header.declared_datum, c.declared);
    EXPECT_EQ(r.header.M, -148.0);
    EXPECT_EQ(OrthoGridDatum(r.header, r.header.M), c.grid);
  }
}

// GDAL turns an ortho's picture into positions on the ellipsoid its grid was made on, with no
// datum shift: the positions the ortho computed.
TEST(OrthoGeoKeys, GdalPlacesTheGridOnItsOwnEllipsoid) {
  CG_REQUIRE_TOOL("gdaltransform");
  test::TempDir dir;
  for (const DatumCode datum : {kDatumClarke1866, kDatumGrs80}) {
    SCOPED_TRACE(datum);
    OrthoFixture f = SmallOrtho();
    f.x0 = 514000.0;
    f.y0 = 7190000.0;
    f.meridian = -148.0;
    f.datum = datum;
    const std::string tif = test::WriteOrthoFile(dir / ("o" + std::to_string(datum) + ".tif"), f);
    const test::CommandResult gdal =
        test::RunShellCommand("echo 800 2 | gdaltransform -t_srs EPSG:4326 '" + tif + "' 2>&1");
    double lon = 0, lat = 0;
    ASSERT_EQ(std::sscanf(gdal.out.c_str(), "%lf %lf", &lon, &lat), 2) << gdal.out;
    // The writer's transform, as the reader gives it back.
    RecordingMessageSink messages;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(tif.c_str(), "rb"));
    OrthoGeoHeader h;
    ASSERT_TRUE(ReadOrthoGeoHeader(file.get(), tif, h, messages));
    // A file on WGS 84 declares a scale of 0.9996013 where the grid was computed with 0.9996:
    // the grid point GDAL inverts there is the writer's scaled by their ratio.
    const double k = datum == kDatumClarke1866 ? 1.0 : 0.9996 / 0.9996013;
    const double northing = (h.D * 800 + h.E * 2 + h.F) * k;
    const double easting = 500000 + (h.A * 800 + h.B * 2 + h.C - 500000) * k;
    double want_lat = 0, want_lon = 0;
    Georeference::AboutMeridian(-148, datum).TmToGeo(northing, easting, want_lat, want_lon, datum);
    EXPECT_NEAR(lat, want_lat, 1e-7);  // 1 cm; the ellipsoids are 200 m apart here
    EXPECT_NEAR(lon, want_lon, 1e-7);
  }
}

// An ortho rewritten by GDAL keeps its pixels, georeference and statistics, its strips now
// elsewhere in the file: they are read where the file says they are. A compressed or tiled
// copy is no layout the mosaic reads.
TEST(OrthoRows, AreReadWhereTheFileSaysTheStripsLie) {
  CG_REQUIRE_TOOL("gdal_translate");
  test::TempDir dir;
  OrthoFixture f = SmallOrtho();
  f.lines = 23;
  f.b = 0.0;  // an unturned picture: GDAL gives it a tie point and pixel size, no matrix
  f.pixel = [](int c, int r) { return static_cast<std::uint8_t>((c * 7 + r * 13) % 251); };
  const std::string ours = test::WriteOrthoFile(dir / "o.tif", f);
  f.b = -1.25;
  const std::string turned = test::WriteOrthoFile(dir / "t.tif", f);
  const auto header_of = [](const std::string& path) {
    RecordingMessageSink messages;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    OrthoGeoHeader h;
    EXPECT_TRUE(ReadOrthoGeoHeader(file.get(), path, h, messages)) << path;
    return h;
  };
  const struct {
    const char* options;
    const std::string& source;
    bool readable;
  } cases[] = {
      {"-co BLOCKYSIZE=4", ours, true},
      {"-co BLOCKYSIZE=3", turned, true},
      {"-co COMPRESS=LZW", ours, false},
      {"-co TILED=YES", ours, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string copy = dir / ("copy" + std::to_string(++n) + ".tif");
    const test::CommandResult translated = test::RunShellCommand(
        std::string("gdal_translate -q ") + c.options + " '" + c.source + "' '" + copy + "'");
    ASSERT_EQ(translated.exit_code, 0) << translated.out;
    const OrthoGeoHeader want = header_of(c.source);
    const OrthoGeoHeader h = header_of(copy);
    EXPECT_EQ(HasOrthoLayout(h), c.readable);
    EXPECT_EQ(HoldsOrthoPicture(h), c.readable);
    if (!c.readable) continue;
    ASSERT_NE(h.strip_offsets.front(), kOrthoImageStart);  // the strips did move
    EXPECT_EQ(h.M, -121.0);
    EXPECT_EQ(h.declared_datum, kDatumWgs84);
    for (const auto& [got, expected] : {std::pair{h.A, want.A},
                                        {h.B, want.B},
                                        {h.C, want.C},
                                        {h.D, want.D},
                                        {h.E, want.E},
                                        {h.F, want.F}}) {
      EXPECT_NEAR(got, expected, 1e-6);
    }
    EXPECT_EQ(h.SumB, 123456.0);
    EXPECT_EQ(h.NumPts, 4242u);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(copy.c_str(), "rb"));
    std::vector<std::uint8_t> line(kOrthoLineWidth);
    for (int row = 1; row < f.lines; ++row) {  // row 0 carries the statistics
      ASSERT_TRUE(ReadOrthoRow(file.get(), h, row, line)) << row;
      for (int col = 0; col < kOrthoLineWidth; col += 97) {
        ASSERT_EQ(line[col], f.pixel(col, row)) << col << ", " << row;
      }
    }
  }
}

TEST(ReprojectToMeridian, AgreesWithProj) {
  // A point 40 km east of meridian -120 at 44.5 N, taken to the grid of -121 (one degree west).
  double x = 540000.0;
  double y = 4928000.0;
  ReprojectToMeridian(Georeference::AboutMeridian(-120, kDatumWgs84), x, y,
                      Georeference::AboutMeridian(-121, kDatumWgs84));
  const test::CommandResult proj = test::RunShellCommand(
      "echo 540000 4928000 | cs2cs -f %.4f +proj=tmerc +lon_0=-120 +k=0.9996 +x_0=500000 "
      "+ellps=WGS84 +to +proj=tmerc +lon_0=-121 +k=0.9996 +x_0=500000 +ellps=WGS84");
  ASSERT_EQ(proj.exit_code, 0) << proj.out;
  double want_x = 0;
  double want_y = 0;
  ASSERT_EQ(std::sscanf(proj.out.c_str(), "%lf %lf", &want_x, &want_y), 2) << proj.out;
  EXPECT_NEAR(x, want_x, 0.001);
  EXPECT_NEAR(y, want_y, 0.001);
}

TEST(ReprojectToMeridian, SameMeridianRoundTrips) {
  const Georeference georef = Georeference::AboutMeridian(-119, kDatumWgs84);
  double x = 512345.678;
  double y = 4987654.321;
  ReprojectToMeridian(georef, x, y, georef);
  EXPECT_NEAR(x, 512345.678, 1e-6);
  EXPECT_NEAR(y, 4987654.321, 1e-6);
}

}  // namespace
}  // namespace cg
