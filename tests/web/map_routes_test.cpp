// The map's routes: its links in the job table, its data and tiles only for the window's session
// and only of the table's files, and a Save carried out by the processing thread.
#include "web/map_routes.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <memory>
#include <string>
#include <thread>

#include "export/gdal_session.h"
#include "heat/heat_files.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "web/web_server_fixture.h"

namespace cg::web {
namespace {

using namespace std::chrono_literals;

TEST(MapRoutes, JobTableLinksEachRunsAndGroupsMap) {
  LinkedFiles linked;
  linked.output_dir = "/data/out put/";
  linked.titles = {"250815_1420_Fire#1_1", "250815_1420_Fire#1_2"};
  linked.groups = {"250815_1420_Fire#1", "250815_1420_Fire#1"};
  const struct {
    std::string cell;
    std::string expected;
  } cases[] = {
      {R"(<td><a href="/data/out%20put/250815_1420_Fire%231_1_ortho.tif">tiff</a> color</td>)",
       R"(<td><a href="/data/out%20put/250815_1420_Fire%231_1_ortho.tif">tiff</a> color)"
       R"(&nbsp;<a href="/_cg/map.html?run=250815_1420_Fire%231_1" target=_blank>map</a>)"
       "\n</td>"},
      {R"(<td rowspan="2"><a href="/data/out%20put/250815_1420_Fire%231_mosaic.tif">tiff</a></td>)",
       R"(<td rowspan="2"><a href="/data/out%20put/250815_1420_Fire%231_mosaic.tif">tiff</a>)"
       R"(<br><br><a href="/_cg/map.html?group=250815_1420_Fire%231" target=_blank>map</a>)"
       "\n</td>"},
      // Not a run of the table, not in the output directory, not an ortho: left alone.
      {R"(<td><a href="/data/out%20put/other_1_ortho.tif">tiff</a></td>)", ""},
      {R"(<td><a href="/elsewhere/250815_1420_Fire%231_1_ortho.tif">tiff</a></td>)", ""},
      {R"(<td><a href="/data/out%20put/250815_1420_Fire%231_1_clean.tif">tiff</a></td>)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(AddMapLinks(c.cell, linked), c.expected.empty() ? c.cell : c.expected);
  }
}

// The server with a run whose heat map has one isolated source and one rejected one, and a
// stand-in for the processing thread that carries out queued work.
class MapServerTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    ASSERT_TRUE(MakeDirectory(dir / "in") && MakeDirectory(dir / "out") &&
                MakeDirectory(dir / "out/gis"));
    state.SetDirectories(dir / "in/", dir / "out/");
    state.SetLinkedNames({"250815_1420_Fire_1"}, {"250815_1420_Fire"});
    EnsureGdalRegistered();
    HeatMap map;
    OGRSpatialReference utm;
    utm.importFromEPSG(32610);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    map.crs_wkt = wkt;
    CPLFree(wkt);
    for (const double x : {601000.0, 602000.0}) {
      HeatFeature f;
      f.geometry.reset(new OGRPoint(x, 4900000.0));  // GDAL deletes it
      f.max_a = 700;
      map.features.push_back(std::move(f));
    }
    NumberSources(map);  // the second is rejected and keeps its number 2
    map.rejected.push_back(
        RejectedHeat{.source = std::move(map.features.back()), .rejected_at = 0});
    map.features.pop_back();
    std::string error;
    ASSERT_TRUE(WriteHeatGpkg(dir / "out/gis/250815_1420_Fire_1_heat.gpkg", map, error)) << error;
  }

  // Carries out the next queued work, as the processing thread does between its steps.
  std::thread ProcessingThread() {
    return std::thread([this] {
      const std::optional<UiMessage> message = queue.WaitTake(20s);
      if (!message) return;
      if (message->work) message->work();
      queue.Answer(message->id, 0);
    });
  }

  test::TempDir dir;
};

TEST_F(MapServerTest, DataAndTilesOnlyForTheSessionAndOnlyOfTheTablesFiles) {
  httplib::Client& client = *client_holder;
  const auto stranger = client.Get("/_cg/map-data?run=250815_1420_Fire_1");
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 403);
  const auto unknown = client.Get("/_cg/map-data?run=250815_1420_Other_1", Admitted());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  const auto data = client.Get("/_cg/map-data?run=250815_1420_Fire_1", Admitted());
  ASSERT_TRUE(data);
  ASSERT_EQ(data->status, 200);
  const std::string& json = data->body;
  EXPECT_NE(json.find(R"("choices":[{"kind":"group","name":"250815_1420_Fire"},)"
                      R"({"kind":"run","name":"250815_1420_Fire_1"}])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("editable":true)"), std::string::npos) << json;
  // The source, numbered, in longitude and latitude (UTM 10N, 601 km east: 121.735 W, 44.246 N).
  EXPECT_NE(json.find("[ -121.73500119, 44.24623292 ]"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("layer":"isolated_heat","number":1,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("layer":"rejected","number":2,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("rejected_at":"1970-01-01T00:00:00Z")"), std::string::npos) << json;

  // Tiles only of a COG in gis/ that the window may fetch.
  for (const std::string& image :
       {dir / "out/gis/250815_1420_Fire_1_heat.gpkg", dir / "in/250815_1420_Fire_1.tif",
        dir / "out/gis/../../in/250815_1420_Fire_1.tif", std::string("/etc/passwd")}) {
    SCOPED_TRACE(image);
    const auto tile = client.Get(
        "/_cg/map-tile/12/656/1462.png?image=" + httplib::detail::encode_query_param(image),
        Admitted());
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->status, 404);
  }
}

TEST_F(MapServerTest, SaveIsCarriedOutByTheProcessingThread) {
  httplib::Client& client = *client_holder;
  const httplib::Headers same_site = Admitted({{"Origin", "http://" + host}});
  const std::string reject =
      R"([{"kind":"reject","layer":"isolated_heat","at":"2025-08-15T14:41:00Z",)"
      R"("geometry":{"type":"Point","coordinates":[-121.735001,44.246233]}}])";
  const auto cross_site =
      client.Post("/_cg/map-save?run=250815_1420_Fire_1",
                  Admitted({{"Origin", "http://attacker.example"}}), reject, "application/json");
  ASSERT_TRUE(cross_site);
  EXPECT_EQ(cross_site->status, 403);
  const auto garbled =
      client.Post("/_cg/map-save?run=250815_1420_Fire_1", same_site, "[{", "application/json");
  ASSERT_TRUE(garbled);
  EXPECT_EQ(garbled->status, 400);
  EXPECT_NE(garbled->body.find("The changes cannot be saved: the changes are not JSON ("),
            std::string::npos)
      << garbled->body;
  EXPECT_EQ(queue.Pending(), 0u) << "refused saves queue nothing";

  std::thread processing = ProcessingThread();
  const auto saved =
      client.Post("/_cg/map-save?run=250815_1420_Fire_1", same_site, reject, "application/json");
  processing.join();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_NE(saved->body.find(R"({"saved":true,"text":"Saved 1 change to )"), std::string::npos)
      << saved->body;
  std::string error;
  const std::optional<HeatMap> map =
      ReadHeatGpkg(dir / "out/gis/250815_1420_Fire_1_heat.gpkg", error);
  ASSERT_TRUE(map) << error;
  EXPECT_TRUE(map->features.empty());
  EXPECT_EQ(map->rejected.size(), 2u);
}

}  // namespace
}  // namespace cg::web
