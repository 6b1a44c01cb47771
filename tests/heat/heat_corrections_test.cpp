// The interpreter's corrections: the changes the window sends, applied to a heat map and saved
// into its files, and kept when the heat map is made anew.
#include "heat/heat_corrections.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "export/gdal_session.h"
#include "heat/heat_files.h"
#include "heat/heat_product.h"
#include "logdata/base_doc.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

constexpr std::time_t kNow = 1755268812;  // 2025-08-15T14:40:12Z

// A small map in WGS 84 / UTM zone 10N: two sources and a square perimeter around intense heat.
HeatMap SmallMap() {
  EnsureGdalRegistered();
  HeatMap map;
  OGRSpatialReference utm;
  utm.importFromEPSG(32610);
  char* wkt = nullptr;
  utm.exportToWkt(&wkt);
  map.crs_wkt = wkt;
  CPLFree(wkt);
  const auto point = [&](double x, double y, int a) {
    HeatFeature f;
    f.heat_class = HeatClass::kIsolated;
    f.geometry.reset(new OGRPoint(x, y));  // GDAL deletes it
    f.max_a = a;
    f.first_seen = kNow - 600;
    map.features.push_back(std::move(f));
  };
  const auto square = [&](HeatClass c, double x, double y, double side) {
    OGRGeometry* g = nullptr;
    char text[256];
    std::snprintf(text, sizeof text, "MULTIPOLYGON (((%f %f,%f %f,%f %f,%f %f,%f %f)))", x, y,
                  x + side, y, x + side, y + side, x, y + side, x, y);
    OGRGeometryFactory::createFromWkt(text, nullptr, &g);
    HeatFeature f;
    f.heat_class = c;
    f.geometry.reset(g);
    f.area_m2 = side * side;
    map.features.push_back(std::move(f));
  };
  square(HeatClass::kPerimeter, 600000, 4900000, 100);
  square(HeatClass::kIntense, 600020, 4900020, 40);
  point(601000, 4901000, 900);
  point(602000, 4902000, 800);
  return map;
}

// The longitude and latitude of a point of the map's CRS, as the window sends it.
std::string LonLatPoint(double x, double y) {
  OGRSpatialReference utm;
  OGRSpatialReference lonlat;
  utm.importFromEPSG(32610);
  lonlat.SetWellKnownGeogCS("WGS84");
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  lonlat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&utm, &lonlat));
  t->Transform(1, &x, &y);
  char text[128];
  std::snprintf(text, sizeof text, R"({"type":"Point","coordinates":[%.9f,%.9f]})", x, y);
  return text;
}

std::string Change(const char* kind, const char* layer, const std::string& geometry,
                   const char* at = "2025-08-15T14:41:00.123Z") {
  return std::string(R"({"kind":")") + kind + R"(","layer":")" + layer + R"(","at":")" + at +
         R"(","geometry":)" + geometry + "}";
}

// The perimeter square moved 30 m east (one vertex dragged out, as the window's outline).
std::string WiderPerimeter() {
  std::string rings;
  const double xs[] = {600000, 600130, 600130, 600000, 600000};
  const double ys[] = {4900000, 4900000, 4900100, 4900100, 4900000};
  for (int k = 0; k < 5; ++k) {
    const std::string p = LonLatPoint(xs[k], ys[k]);
    rings += (k ? "," : "") + p.substr(p.find('['), p.find(']') - p.find('[') + 1);
  }
  return R"({"type":"Polygon","coordinates":[[)" + rings + "]]}";
}

int Count(const HeatMap& map, HeatClass c) {
  int n = 0;
  for (const HeatFeature& f : map.features) n += f.heat_class == c ? 1 : 0;
  return n;
}

// The group's merged heat map made from its runs' files in `dir`, read back; nullopt (with the
// failure recorded) when either step fails.
std::optional<HeatMap> MakeAndReadGroupHeatMap(const std::string& dir, const std::string& group,
                                               const std::vector<std::string>& titles,
                                               GeometryMode mode) {
  RecordingMessageSink messages;
  CCindralBaseDoc doc;
  const ProductContext context{
      .output_dir = dir + "/", .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
  if (!MakeGroupHeatMap(context, group, titles, mode)) {
    ADD_FAILURE() << testing::PrintToString(messages.messages);
    return std::nullopt;
  }
  std::string error;
  std::optional<HeatMap> mission = ReadHeatGpkg(HeatPathsFor(dir, group).gpkg, error);
  if (!mission) ADD_FAILURE() << error;
  return mission;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HeatCorrections, RefusesChangesThatAreNotOnesTheWindowMakes) {
  const std::string point = LonLatPoint(601000, 4901000);
  const struct {
    const char* json;
    const char* why;
  } bad[] = {
      {"not json", "not JSON"},
      {R"({"kind":"reject"})", "not a list"},
      {"[{\"kind\":\"burn\",\"layer\":\"isolated_heat\",\"geometry\":{}}]", "change 1"},
      {"[{\"kind\":\"reject\",\"layer\":\"heat_perimeter\",\"geometry\":{}}]", "change 1"},
      {"[{\"kind\":\"reshape\",\"layer\":\"isolated_heat\",\"geometry\":{}}]", "change 1"},
      {"[{\"kind\":\"add\",\"layer\":\"isolated_heat\"}]", "change 1"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.json);
    std::string error;
    EXPECT_FALSE(ParseHeatChanges(c.json, kNow, error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  std::string error;
  const auto changes =
      ParseHeatChanges("[" + Change("reject", "isolated_heat", point) + "," +
                           Change("add", "isolated_heat", point, "yesterday") + "]",
                       kNow, error);
  ASSERT_TRUE(changes) << error;
  ASSERT_EQ(changes->size(), 2u);
  EXPECT_EQ((*changes)[0].at, kNow + 48);  // its own time, fractions dropped
  EXPECT_EQ((*changes)[1].at, kNow);       // no readable time: when it arrived
  // The journal's text reads back as the same changes.
  const auto again = ParseHeatChanges(HeatChangesJson(*changes), 0, error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ((*again)[1].kind, HeatChangeKind::kAdd);
  EXPECT_EQ((*again)[1].at, kNow);
}

TEST(HeatCorrections, RejectAddAndReshapeApplyOnceByPlace) {
  std::string error;
  const auto changes =
      ParseHeatChanges("[" + Change("reject", "isolated_heat", LonLatPoint(601003, 4900998)) + "," +
                           Change("add", "isolated_heat", LonLatPoint(603000, 4903000)) + "," +
                           Change("reshape", "heat_perimeter", WiderPerimeter()) + "]",
                       kNow, error);
  ASSERT_TRUE(changes) << error;
  HeatMap map = SmallMap();
  AppliedChanges applied = ApplyHeatChanges(map, *changes);
  EXPECT_TRUE(applied.missing.empty()) << testing::PrintToString(applied.missing);
  ASSERT_EQ(applied.done.size(), 3u);
  EXPECT_NE(applied.done[0].find("rejected isolated heat source 1 at 44."), std::string::npos)
      << applied.done[0];
  ASSERT_EQ(map.rejected.size(), 1u);
  EXPECT_EQ(map.rejected[0].source.max_a, 900);
  EXPECT_EQ(map.rejected[0].rejected_at, kNow + 48);
  EXPECT_EQ(Count(map, HeatClass::kIsolated), 2);  // one left, one added
  for (const HeatFeature& f : map.features) {
    if (f.heat_class == HeatClass::kPerimeter) {
      EXPECT_NEAR(f.area_m2, 13000.0, 5.0);
    }
  }

  // Applied again (a heat map made anew keeps them): nothing changes twice.
  applied = ApplyHeatChanges(map, *changes);
  EXPECT_TRUE(applied.missing.empty()) << testing::PrintToString(applied.missing);
  EXPECT_EQ(map.rejected.size(), 1u);
  EXPECT_EQ(Count(map, HeatClass::kIsolated), 2);

  // A source that is nowhere near, and an outline of a class that has none there, do not apply.
  const auto elsewhere =
      ParseHeatChanges("[" + Change("reject", "isolated_heat", LonLatPoint(610000, 4910000)) + "," +
                           Change("reshape", "scattered_heat", WiderPerimeter()) + "]",
                       kNow, error);
  ASSERT_TRUE(elsewhere) << error;
  applied = ApplyHeatChanges(map, *elsewhere);
  EXPECT_TRUE(applied.done.empty());
  EXPECT_EQ(applied.missing.size(), 2u);
}

class RecordingFollower : public HeatCorrectionFollower {
 public:
  bool FollowCorrections(const std::string&, const std::string& name, const HeatMap& corrected,
                         std::span<const HeatChange> changes, std::string&) override {
    calls.push_back(name + ":" + std::to_string(changes.size()) + ":" +
                    std::to_string(corrected.rejected.size()));
    return true;
  }
  std::vector<std::string> calls;
};

TEST(HeatCorrections, SavedIntoTheFilesAndKeptWhenTheMapIsMadeAnew) {
  test::TempDir out;
  const std::string name = "250815_1420_SimFire";
  const HeatPaths paths = HeatPathsFor(out.path(), name);
  ASSERT_TRUE(MakeDirectory(paths.directory));
  std::string error;
  ASSERT_TRUE(WriteHeatGpkg(paths.gpkg, SmallMap(), error)) << error;

  const auto changes =
      ParseHeatChanges("[" + Change("reject", "isolated_heat", LonLatPoint(602000, 4902000)) + "," +
                           Change("reshape", "heat_perimeter", WiderPerimeter()) + "," +
                           Change("reject", "isolated_heat", LonLatPoint(620000, 4920000)) + "]",
                       kNow, error);
  ASSERT_TRUE(changes) << error;
  RecordingFollower follower;
  const std::optional<std::string> saved =
      SaveHeatCorrections(out.path(), name, *changes, &follower, error);
  ASSERT_TRUE(saved) << error;
  EXPECT_NE(saved->find("Saved 2 changes to " + name + "_heat.gpkg"), std::string::npos) << *saved;
  EXPECT_NE(saved->find("Not saved: the isolated heat source at"), std::string::npos) << *saved;
  EXPECT_EQ(follower.calls, std::vector<std::string>{name + ":2:1"});

  const std::optional<HeatMap> read = ReadHeatGpkg(paths.gpkg, error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->rejected.size(), 1u);
  EXPECT_EQ(read->rejected[0].rejected_at, kNow + 48);
  EXPECT_EQ(read->rejected[0].source.max_a, 800);
  EXPECT_EQ(Count(*read, HeatClass::kIsolated), 1);
  EXPECT_TRUE(IsRegularFile(paths.kmz));
  const std::string log = ReadAll(InterpreterLogPath(out.path(), name));
  EXPECT_NE(log.find("2025-08-15T14:41:00Z  " + name + "  rejected isolated heat source 2 at"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("reshaped the heat perimeter outline at"), std::string::npos) << log;

  // A later processing run makes the map anew from the counts: the corrections are applied.
  HeatMap remade = SmallMap();
  const std::string kept = KeepHeatCorrections(out.path(), name, remade);
  EXPECT_EQ(kept, name + ": heat map: 2 corrections of the interpreter kept");
  EXPECT_EQ(remade.rejected.size(), 1u);
  EXPECT_EQ(Count(remade, HeatClass::kIsolated), 1);

  // A journal that cannot be read is said so, and left in place.
  std::ofstream(HeatCorrectionsPath(out.path(), name)) << "[{";
  HeatMap third = SmallMap();
  EXPECT_NE(KeepHeatCorrections(out.path(), name, third).find("could not be read"),
            std::string::npos);
  EXPECT_TRUE(third.rejected.empty());
  EXPECT_EQ(KeepHeatCorrections(out.path(), "250815_1420_Other", third), "");
}

// The numbers of the isolated sources, kept and then rejected.
std::vector<int> Numbers(const HeatMap& map) {
  std::vector<int> numbers;
  for (const HeatFeature& f : map.features) {
    if (f.heat_class == HeatClass::kIsolated) numbers.push_back(f.number);
  }
  numbers.push_back(-1);
  for (const RejectedHeat& r : map.rejected) numbers.push_back(r.source.number);
  return numbers;
}

TEST(HeatCorrections, SourcesKeepTheirNumbersThroughRejectionsAndAdditions) {
  test::TempDir out;
  const std::string name = "250815_1420_SimFire";
  const HeatPaths paths = HeatPathsFor(out.path(), name);
  ASSERT_TRUE(MakeDirectory(paths.directory));
  std::string error;
  HeatMap made = SmallMap();
  NumberSources(made);
  ASSERT_EQ(Numbers(made), (std::vector<int>{1, 2, -1}));
  ASSERT_TRUE(WriteHeatGpkg(paths.gpkg, made, error)) << error;

  const auto reject = ParseHeatChanges(
      "[" + Change("reject", "isolated_heat", LonLatPoint(601000, 4901000)) + "]", kNow, error);
  ASSERT_TRUE(reject) << error;
  ASSERT_TRUE(SaveHeatCorrections(out.path(), name, *reject, nullptr, error)) << error;
  std::optional<HeatMap> read = ReadHeatGpkg(paths.gpkg, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(Numbers(*read), (std::vector<int>{2, -1, 1}));

  const auto add = ParseHeatChanges(
      "[" + Change("add", "isolated_heat", LonLatPoint(603000, 4903000)) + "]", kNow, error);
  ASSERT_TRUE(add) << error;
  ASSERT_TRUE(SaveHeatCorrections(out.path(), name, *add, nullptr, error)) << error;
  read = ReadHeatGpkg(paths.gpkg, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(Numbers(*read), (std::vector<int>{2, 3, -1, 1}));
  const std::string log = ReadAll(InterpreterLogPath(out.path(), name));
  EXPECT_NE(log.find("rejected isolated heat source 1 at"), std::string::npos) << log;
  EXPECT_NE(log.find("added isolated heat source 3 at"), std::string::npos) << log;

  // The map made anew numbers its sources as before and the corrections keep them.
  HeatMap remade = SmallMap();
  NumberSources(remade);
  KeepHeatCorrections(out.path(), name, remade);
  EXPECT_EQ(Numbers(remade), (std::vector<int>{2, 3, -1, 1}));
}

TEST(HeatCorrections, SourceRejectedOnARunStaysRejectedOnTheMission) {
  test::TempDir out;
  const std::string group = "250815_1420_SimFire";
  const std::vector<std::string> titles = {group + "_1", group + "_2"};
  ASSERT_TRUE(MakeDirectory(HeatPathsFor(out.path(), group).directory));
  std::string error;
  for (const std::string& title : titles) {
    ASSERT_TRUE(WriteHeatGpkg(HeatPathsFor(out.path(), title).gpkg, SmallMap(), error)) << error;
  }
  const auto reject = ParseHeatChanges(
      "[" + Change("reject", "isolated_heat", LonLatPoint(601000, 4901000)) + "]", kNow, error);
  ASSERT_TRUE(reject) << error;
  for (const std::string& title : titles) {
    ASSERT_TRUE(SaveHeatCorrections(out.path(), title, *reject, nullptr, error)) << error;
  }

  const std::optional<HeatMap> mission =
      MakeAndReadGroupHeatMap(out.path(), group, titles, GeometryMode::kExact);
  ASSERT_TRUE(mission);
  EXPECT_EQ(Count(*mission, HeatClass::kIsolated), 1);  // the other source, seen by both runs
  ASSERT_EQ(mission->rejected.size(), 1u);              // one source, rejected on both runs
  EXPECT_EQ(mission->rejected[0].source.max_a, 900);
  EXPECT_EQ(mission->rejected[0].rejected_at, kNow + 48);
}

// A source seen on two passes is placed where the pass that saw it nearer its track put it,
// whichever run came first; its number follows the mission's own order.
TEST(GroupHeatMap, PlacesASourceByThePassThatSawItNearestItsTrack) {
  test::TempDir out;
  const std::string group = "250815_1420_SimFire";
  const std::vector<std::string> titles = {group + "_1", group + "_2"};
  ASSERT_TRUE(MakeDirectory(HeatPathsFor(out.path(), group).directory));
  const struct {
    double x, off_track_m;
  } sightings[] = {{601012, 3200}, {601001, 400}};  // the first run saw it near its swath's edge
  std::string error;
  for (std::size_t k = 0; k < titles.size(); ++k) {
    HeatMap run = SmallMap();
    for (HeatFeature& f : run.features) {
      if (f.heat_class != HeatClass::kIsolated || f.max_a != 900) continue;
      f.geometry.reset(new OGRPoint(sightings[k].x, 4901000));  // GDAL deletes it
      f.off_track_m = sightings[k].off_track_m;
    }
    NumberSources(run);
    ASSERT_TRUE(WriteHeatGpkg(HeatPathsFor(out.path(), titles[k]).gpkg, run, error)) << error;
  }
  const std::optional<HeatMap> mission =
      MakeAndReadGroupHeatMap(out.path(), group, titles, GeometryMode::kClassic);
  ASSERT_TRUE(mission);
  ASSERT_EQ(Count(*mission, HeatClass::kIsolated), 2);
  const HeatFeature& first = mission->features[mission->features.size() - 2];
  ASSERT_EQ(first.heat_class, HeatClass::kIsolated);
  EXPECT_NEAR(first.geometry->toPoint()->getX(), 601001, 1e-6);
  EXPECT_NEAR(first.off_track_m.value_or(-1), 400, 1e-9);
  EXPECT_EQ(first.max_a, 900);
  EXPECT_EQ(Numbers(*mission), (std::vector<int>{1, 2, -1}));
}

}  // namespace
}  // namespace cg
