/*
 * Runs the mission simulator into temporary directories and checks the logs, strip charts,
 * elevation raster and map layers it writes. The fixture simulates one mission for its whole
 * suite, and its tests only read those files, so they do not depend on each other's order.
 * Expected values come largely from the truth.json written with the mission, while the files are
 * decoded either byte by byte or with the program's own readers. The option tests simulate
 * missions of their own to cover repeatability, refused options, placement and record counts.
 */
#include "sim/mission.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bil/bil.h"
#include "bil/elevation.h"
#include "logdata/log_codec.h"
#include "logdata/log_rec.h"
#include "platform/message_sink.h"
#include "support/le_bytes.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg::sim {
namespace {

namespace fs = std::filesystem;

// The missions here set no name, so this must stay equal to the name that default options produce.
constexpr const char* kGroup = "250815_1420_SimFire";

using test::U16;
using test::U32;

// A number that follows "\"key\": " in the truth file, searched from `from`.
double TruthNumber(const std::string& truth, const std::string& key, std::size_t from = 0) {
  // The key is matched with its quotes, colon and single space, so the truth file's spacing
  // matters. The first match at or after `from` wins, which lets a caller pick one run's entry
  // among repeated keys.
  const std::size_t at = truth.find("\"" + key + "\": ", from);
  // An absent key gives a number no entry holds, so an equality check fails instead of std::stod
  // throwing.
  if (at == std::string::npos) return -1e300;
  // Skips the key plus four characters: two quotes, the colon and the space. For \"run\" that is 3
  // + 4 = 7. std::stod then stops at the first character that is not part of the number.
  return std::stod(truth.substr(at + key.size() + 4));
}

// One simulated mission shared by the tests of this file: two runs of 320 lines, version 2.
class SimMission : public testing::Test {
 protected:
  // Runs once before the first test of the suite. The outcome is kept in statics instead of being
  // asserted here, so that SetUp can fail each test with the simulator's message before it reads
  // any file.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    MissionOptions o;
    o.seed = 7;
    o.runs = 2;
    o.lines = 320;
    o.version = 2;
    MissionSummary summary;
    std::string error;
    ok_ = SimulateMission(dir_->path(), o, nullptr, summary, error);
    error_ = error;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << error_; }
  static std::string Path(const std::string& name) { return *dir_ / name; }

  // Held by pointer so that the directory is created and destroyed with the suite, not during
  // static initialisation and exit.
  static test::TempDir* dir_;
  static bool ok_;
  static std::string error_;
};
test::TempDir* SimMission::dir_ = nullptr;
bool SimMission::ok_ = false;
std::string SimMission::error_;

TEST_F(SimMission, WritesTheFilesOfAMissionDisc) {
  const std::string g = kGroup;
  for (const std::string& name :
       {g + "_1.plf", g + "_2.plf", g + "_1.tif", g + "_2.tif", g + ".bil", g + ".hdr", g + ".blw",
        std::string("GeoData/highways.shp"), std::string("GeoData/interst.shx"),
        std::string("GeoData/hydrolin.dbf"), std::string("truth.json")}) {
    EXPECT_TRUE(fs::is_regular_file(Path(name))) << name;
  }
  // The program takes the elevation raster for current only when it is not older than the log.
  EXPECT_GE(fs::last_write_time(Path(g + ".bil")), fs::last_write_time(Path(g + "_2.plf")));
}

TEST_F(SimMission, LogsAreVersionTwoAndReplayAsPlanned) {
  const std::string truth = test::ReadFileBytes(Path("truth.json"));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const std::string bytes =
        test::ReadFileBytes(Path(std::string(kGroup) + "_" + std::to_string(run) + ".plf"));
    ASSERT_EQ(bytes.size() % kRecordBytesV2, 0u);
    ASSERT_NE(bytes.size() % kRecordBytesV1, 0u);  // the size must not read as version 1
    // The per-run keys repeat in the truth file. Searching from this run's \"run\" entry finds its
    // own values, provided they are written after that key.
    const std::size_t runs_at = truth.find("\"run\": " + std::to_string(run));
    ASSERT_NE(runs_at, std::string::npos);
    EXPECT_EQ(bytes.size() / kRecordBytesV2, TruthNumber(truth, "records", runs_at));

    // Replay as the program does: drop repeats, skip marked records unless timed above 5000,
    // flag lines whose index is not the previous one plus the interval.
    int handed_out = 0, missing = 0;
    // Since `last` starts at 0, a first record with line index 0 would be dropped as a repeat; the
    // logs must number their lines from above 0.
    std::uint32_t last = 0, first_index = 0;
    std::int32_t prev_step = 0;
    LogRec rec{};
    for (std::size_t at = 0; at < bytes.size(); at += kRecordBytesV2) {
      ASSERT_TRUE(DecodeLogRec(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, kRecordBytesV2), 2,
          rec));
      ASSERT_TRUE(IsPlausible(rec)) << "record " << at / kRecordBytesV2;
      EXPECT_GT(rec.SpeedValue(), 10.0);
      if (rec.SkipMarker >= 1 && rec.ScanTiming <= 5000) continue;
      if (rec.LineIndex == last) continue;
      // Dropped records leave `last` and `prev_step` alone, so a gap shows at the next line handed
      // out. After index 100 with interval 4, 104 is expected; if the next is 112, that counts
      // once, however many lines are absent. The first line handed out counts as well.
      if (handed_out == 0 || rec.LineIndex != last + static_cast<std::uint32_t>(prev_step))
        ++missing;
      if (handed_out == 0) first_index = rec.LineIndex;
      last = rec.LineIndex;
      prev_step = rec.VhInterval;
      ++handed_out;
      // The 8-bit rendering: byte j is scan position j, pixel 1679 - j, from scan B.
      for (int j = 0; j < 1680; j += 37) {
        const std::uint8_t byte = rec.ImageLine[static_cast<std::size_t>(j)];
        if (byte == kNoDataPixel) continue;
        // Scan B occupies samples 1680..3359, so byte 0 comes from sample 3359 and byte 1679 from
        // sample 1680. With level 1000 and gain 0.1, a sample of 2234 gives 123.4 + 0.5, truncated
        // to 123. Results outside 0..254 are clamped.
        const double v = std::trunc((rec.Samples[static_cast<std::size_t>(3359 - j)] - rec.Level) *
                                        static_cast<double>(rec.Gain) +
                                    0.5);
        EXPECT_EQ(byte, static_cast<int>(std::clamp(v, 0.0, 254.0)));
      }
    }
    // All 320 planned lines must come through, so repeated and skip-marked records are extra to
    // them.
    EXPECT_EQ(handed_out, 320);
    EXPECT_EQ(missing, TruthNumber(truth, "missing_data_lines", runs_at));
    EXPECT_EQ(first_index, TruthNumber(truth, "first_line_index", runs_at));
    EXPECT_EQ(last, TruthNumber(truth, "last_line_index", runs_at));
  }
}

TEST_F(SimMission, FiresSaturateScanABeforeScanB) {
  const std::string bytes = test::ReadFileBytes(Path(std::string(kGroup) + "_1.plf"));
  int a_only = 0, a_saturated = 0, b_saturated = 0;
  LogRec rec{};
  for (std::size_t at = 0; at < bytes.size(); at += kRecordBytesV2) {
    DecodeLogRec(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, kRecordBytesV2), 2,
        rec);
    for (int p = 0; p < 1680; ++p) {
      // Samples 0..1679 are scan A and 1680..3359 scan B; index p in each half is compared as the
      // same pixel. A sample of 8191 counts as saturated.
      const bool a = rec.Samples[static_cast<std::size_t>(p)] == 8191;
      const bool b = rec.Samples[static_cast<std::size_t>(1680 + p)] == 8191;
      a_saturated += a;
      b_saturated += b;
      a_only += a && !b;
      // Saturation in B must imply saturation in A. While that holds, a_saturated equals a_only
      // plus b_saturated.
      if (b) {
        EXPECT_TRUE(a) << "scan B saturated where scan A is not";
      }
    }
  }
  EXPECT_GT(a_only, 0);
  EXPECT_GT(b_saturated, 0);  // the burning front lies in run 1
  EXPECT_GT(a_saturated, b_saturated);
}

TEST_F(SimMission, ElevationHeaderAndWorldFileDescribeTheRaster) {
  std::ifstream hdr(Path(std::string(kGroup) + ".hdr"));
  std::map<std::string, std::string> keys;
  // Each header line is a key and a value separated by blanks; anything after the value is
  // ignored. A numeric key that is absent yields an empty string, on which std::stoi throws and
  // the test fails.
  for (std::string line; std::getline(hdr, line);) {
    std::istringstream in(line);
    std::string k, v;
    in >> k >> v;
    keys[k] = v;
  }
  EXPECT_EQ(keys["BYTEORDER"], "I");
  EXPECT_EQ(keys["LAYOUT"], "BIL");
  EXPECT_EQ(keys["NBITS"], "16");
  EXPECT_EQ(keys["NBANDS"], "1");
  const int cols = std::stoi(keys["NCOLS"]), rows = std::stoi(keys["NROWS"]);
  // One band of 16-bit cells takes two bytes a cell, and the exact size shows that rows carry no
  // padding.
  EXPECT_EQ(fs::file_size(Path(std::string(kGroup) + ".bil")), 2u * cols * rows);
  EXPECT_EQ(std::stoi(keys["BANDROWBYTES"]), 2 * cols);

  std::ifstream blw(Path(std::string(kGroup) + ".blw"));
  // World file order: cell width, two rotation terms, cell height (negative because rows run
  // south), then the longitude and latitude of the centre of the first cell.
  double w[6];
  for (double& v : w) ASSERT_TRUE(blw >> v);
  EXPECT_NEAR(w[0], 2.0 / 3600.0, 1e-12);  // cells of two arc-seconds
  EXPECT_EQ(w[1], 0.0);
  EXPECT_EQ(w[2], 0.0);
  EXPECT_NEAR(w[3], -2.0 / 3600.0, 1e-12);
  EXPECT_NEAR(w[4], std::stod(keys["ULXMAP"]), 1e-9);
  EXPECT_NEAR(w[5], std::stod(keys["ULYMAP"]), 1e-9);

  // Every log position lies inside the raster, well clear of its edges.
  const std::string truth = test::ReadFileBytes(Path("truth.json"));
  const double west = w[4], north = w[5];
  // The origin is a cell centre, so the last centre is cols - 1 steps away: with 3 columns, two
  // cells east. Adding w[3] moves south because it is negative.
  const double east = west + (cols - 1) * w[0], south = north + (rows - 1) * w[3];
  // Visits every entry with a \"lat_min\"; the other three limits are searched from there and so
  // must follow it. The margins of 0.03 and 0.04 degrees are 54 and 72 cells.
  for (std::size_t at = truth.find("\"lat_min\""); at != std::string::npos;
       at = truth.find("\"lat_min\"", at + 1)) {
    EXPECT_GT(TruthNumber(truth, "lat_min", at), south + 0.03);
    EXPECT_LT(TruthNumber(truth, "lat_max", at), north - 0.03);
    EXPECT_GT(TruthNumber(truth, "lon_min", at), west + 0.04);
    EXPECT_LT(TruthNumber(truth, "lon_max", at), east - 0.04);
  }
  // Heights of a few hundred metres of relief, and the corner without data.
  const std::string bil = test::ReadFileBytes(Path(std::string(kGroup) + ".bil"));
  // The first cell in the file is the north-west corner. Zero marks cells without data, so the
  // loop below leaves zeros out; otherwise they would set the minimum and inflate the relief.
  EXPECT_EQ(U16(bil, 0), 0);
  int lo = 32767, hi = -32768;
  for (std::size_t i = 0; i < bil.size(); i += 2) {
    const auto v = static_cast<std::int16_t>(U16(bil, i));
    if (v != 0) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
  }
  EXPECT_GT(hi - lo, 100);
  EXPECT_LT(hi - lo, 1200);
}

TEST_F(SimMission, ProgramsElevationReaderLoadsTheRaster) {
  const std::string truth = test::ReadFileBytes(Path("truth.json"));
  RecordingMessageSink messages;
  const std::unique_ptr<MappedElevation> elevation =
      ReadElevation(Path(std::string(kGroup) + ".bil"), messages);
  ASSERT_NE(elevation, nullptr);
  // The reader reports problems through the sink, so an empty list means it accepted the raster
  // without comment.
  EXPECT_TRUE(messages.messages.empty());
  const BilHeader& hdr = elevation->Header();
  EXPECT_EQ(hdr.x, TruthNumber(truth, "ncols"));
  EXPECT_EQ(hdr.y, TruthNumber(truth, "nrows"));
  EXPECT_EQ(hdr.data_type, kBilInt16);
  EXPECT_EQ(hdr.byte_order, kBilLsbFirst);
  EXPECT_NEAR(hdr.pix_siz_x, 2.0 / 3600.0, 1e-12);
  EXPECT_NEAR(hdr.pix_siz_y, 2.0 / 3600.0, 1e-12);
  EXPECT_NEAR(hdr.reg_x, TruthNumber(truth, "ulxmap"), 1e-9);
  EXPECT_NEAR(hdr.reg_y, TruthNumber(truth, "ulymap"), 1e-9);
  std::int16_t lo = 0, hi = 0;
  const int average = AverageElevation(hdr, elevation->Data(), lo, hi, messages);
  EXPECT_EQ(lo, TruthNumber(truth, "min_elevation_m"));
  EXPECT_EQ(hi, TruthNumber(truth, "max_elevation_m"));
  EXPECT_GT(average, 500);
  EXPECT_LT(average, 1500);
}

TEST_F(SimMission, StripChartCarriesTheCentralMeridianWhereTheProgramReadsIt) {
  const std::string truth = test::ReadFileBytes(Path("truth.json"));
  const std::string tif = test::ReadFileBytes(Path(std::string(kGroup) + "_1.tif"));
  ASSERT_GT(tif.size(), 8u);
  ASSERT_EQ(tif.substr(0, 2), "II");
  ASSERT_EQ(U16(tif, 2), 42);
  // A little-endian TIFF starts with \"II\" and 42; bytes 4..7 hold the offset of the first
  // directory, which begins with a 16-bit entry count.
  const std::uint32_t dir = U32(tif, 4);
  const int n = U16(tif, dir);
  double meridian = 0.0;
  std::uint32_t width = 0, height = 0;
  for (int i = 0; i < n; ++i) {
    // Entries are 12 bytes each after the 2-byte count: tag at 0, type at 2, count at 4, value or
    // offset at 8. Entry 2 therefore starts at dir + 26.
    const std::size_t e = dir + 2 + 12 * static_cast<std::size_t>(i);
    const int tag = U16(tif, e);
    // Tags 256 and 257 are the image width and height. Type 3 is a 16-bit value that fills only
    // the low half of the 4-byte field, so the upper half is masked off.
    if (tag == 256) width = U32(tif, e + 8) & (U16(tif, e + 2) == 3 ? 0xFFFFu : 0xFFFFFFFFu);
    if (tag == 257) height = U32(tif, e + 8) & (U16(tif, e + 2) == 3 ? 0xFFFFu : 0xFFFFFFFFu);
    // Tag 34736 holds GeoTIFF double parameters. They do not fit in the entry, so the field is an
    // offset; the first double there must be the central meridian.
    if (tag == 34736) std::memcpy(&meridian, tif.data() + U32(tif, e + 8), 8);
  }
  EXPECT_EQ(width, 1680u);
  EXPECT_EQ(height, 320u);
  // Exact equality requires the truth file to print enough digits to read back the same double.
  EXPECT_EQ(meridian, TruthNumber(truth, "central_meridian"));
  EXPECT_LT(meridian, 0.0);  // western hemisphere, negative as the program writes its own
}

TEST_F(SimMission, MapLayersAreLineShapesInLongitudeLatitude) {
  for (const char* layer : {"highways", "interst", "hydrolin"}) {
    SCOPED_TRACE(layer);
    SHPHandle shp = SHPOpen((*dir_ / "GeoData/" + std::string(layer)).c_str(), "rb");
    ASSERT_NE(shp, nullptr);
    int entities = 0, type = 0;
    // Shapelib fills four bounds: x, y, z and m. Index 0 is longitude and 1 latitude, so swapped
    // axes would fail the limits below.
    double lo[4], hi[4];
    SHPGetInfo(shp, &entities, &type, lo, hi);
    EXPECT_EQ(type, SHPT_ARC);
    EXPECT_GE(entities, 1);
    EXPECT_GT(lo[0], -123.0);
    EXPECT_LT(hi[0], -119.5);
    EXPECT_GT(lo[1], 43.5);
    EXPECT_LT(hi[1], 44.6);
    SHPObject* obj = SHPReadObject(shp, 0);
    ASSERT_NE(obj, nullptr);
    EXPECT_GE(obj->nVertices, 10);
    SHPDestroyObject(obj);
    SHPClose(shp);
  }
}

TEST(SimMissionOptions, SameSeedSameFilesOtherSeedOtherFiles) {
  test::TempDir a, b, c;
  MissionOptions o;
  o.runs = 1;
  o.lines = 60;
  o.version = 3;
  MissionSummary s;
  std::string error;
  ASSERT_TRUE(SimulateMission(a.path(), o, nullptr, s, error)) << error;
  ASSERT_TRUE(SimulateMission(b.path(), o, nullptr, s, error)) << error;
  // The first two missions use the default seed, which must differ from 2 for the last comparison
  // to mean anything.
  o.seed = 2;
  ASSERT_TRUE(SimulateMission(c.path(), o, nullptr, s, error)) << error;
  const std::string g = kGroup;
  for (const std::string& name : {g + "_1.plf", g + "_1.tif", g + ".bil", g + ".hdr",
                                  std::string("truth.json"), std::string("GeoData/hydrolin.shp")}) {
    EXPECT_EQ(test::ReadFileBytes(a / name), test::ReadFileBytes(b / name)) << name;
  }
  EXPECT_NE(test::ReadFileBytes(a / (g + "_1.plf")), test::ReadFileBytes(c / (g + "_1.plf")));
}

TEST(SimMissionOptions, BadOptionsWriteNothing) {
  struct Case {
    const char* what;
    MissionOptions options;
  };
  // Applies one change to default options, so each case is refused for that change alone; the
  // check at the end of the test confirms that the defaults themselves are accepted. The cases
  // with an out-of-range coordinate set both latitude and longitude, because giving only one is a
  // separate error.
  auto with = [](auto change) {
    MissionOptions o;
    change(o);
    return o;
  };
  const Case cases[] = {
      {"no runs", with([](MissionOptions& o) { o.runs = 0; })},
      {"too few lines", with([](MissionOptions& o) { o.lines = 5; })},
      {"version 4", with([](MissionOptions& o) { o.version = 4; })},
      {"path in name", with([](MissionOptions& o) { o.name = "250815_1420_a/../b"; })},
      {"parent name", with([](MissionOptions& o) { o.name = "../../250815_1420_x"; })},
      {"no mission name", with([](MissionOptions& o) { o.name = "250815_1420_"; })},
      {"underscore missing", with([](MissionOptions& o) { o.name = "2508151420_Fire"; })},
      {"month 13", with([](MissionOptions& o) { o.name = "251315_1420_Fire"; })},
      {"minute 60", with([](MissionOptions& o) { o.name = "250815_1460_Fire"; })},
      {"latitude 85", with([](MissionOptions& o) { o.latitude = 85.0, o.longitude = 10.0; })},
      {"longitude 180", with([](MissionOptions& o) { o.latitude = 0.0, o.longitude = 180.0; })},
      {"latitude alone", with([](MissionOptions& o) { o.latitude = 10.0; })},
  };
  test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MissionSummary s;
    std::string error;
    EXPECT_FALSE(SimulateMission(tmp / "out", c.options, nullptr, s, error));
    EXPECT_FALSE(error.empty());
    // The directory does not exist beforehand, so this shows that the options are checked before
    // anything is created.
    EXPECT_FALSE(fs::exists(tmp / "out"));
  }
  EXPECT_EQ(CheckMissionOptions(MissionOptions{}), "");
}

// A mission flown where --at puts it: its lines lie around that place, in any hemisphere and
// across 180 degrees of longitude (where the files give longitudes within -180..180).
TEST(SimMissionOptions, MissionsFlyWhereTheyAreAsked) {
  for (const auto& [latitude, longitude] :
       {std::pair{-33.9, 151.2}, std::pair{61.5, 23.8}, std::pair{-17.0, -179.999}}) {
    SCOPED_TRACE(std::to_string(latitude) + ", " + std::to_string(longitude));
    MissionOptions options;
    options.runs = 1;
    options.lines = 40;
    options.latitude = latitude;
    options.longitude = longitude;
    test::TempDir tmp;
    MissionSummary summary;
    std::string error;
    ASSERT_TRUE(SimulateMission(tmp.path(), options, nullptr, summary, error)) << error;
    const std::string truth = test::ReadFileBytes(tmp / "truth.json");
    for (const char* key : {"\"start_lat\": ", "\"start_lon\": "}) {
      const std::size_t at = truth.find(key);
      ASSERT_NE(at, std::string::npos) << key;
      const double value = std::stod(truth.substr(at + std::strlen(key)));
      EXPECT_GE(value, -180.0);
      EXPECT_LT(value, 180.0);
      // Character 8 of the quoted key is 'a' in start_lat and 'o' in start_lon. remainder compares
      // across the 180 degree line: 179.99 against -179.999 differs by 359.989, which becomes
      // -0.011.
      EXPECT_NEAR(std::remainder(value - (key[8] == 'a' ? latitude : longitude), 360.0), 0.0, 0.1)
          << key;
    }
  }
}

TEST(SimMissionOptions, RecordCountsKeepTheVersionRecognisable) {
  struct Case {
    int version, records, expected;
  };
  // A log whose size also divides by an older version's record size would be ambiguous, so the
  // count is raised until it does not. In version 3, 1069 goes up by two because 1070, twice the
  // avoided 535, will not do either.
  for (const Case c : {Case{1, 1070, 1070}, Case{2, 1069, 1069}, Case{2, 1070, 1071},
                       Case{3, 535, 536}, Case{3, 1069, 1071}, Case{3, 300, 300}}) {
    EXPECT_EQ(DetectableRecordCount(c.version, c.records), c.expected)
        << "version " << c.version << ", " << c.records << " records";
  }
}

}  // namespace
}  // namespace cg::sim
