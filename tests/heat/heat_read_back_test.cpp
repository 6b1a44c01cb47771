// A mission's heat map is merged from its runs' GeoPackages as they lie on the disc: a file
// whose layers hold the wrong kind of geometry, or geometry off the earth, is refused with the
// file and the reason, and no mission heat map is made from it.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <string>

#include "export/gdal_session.h"
#include "heat/heat_files.h"
#include "heat/heat_map.h"
#include "heat/heat_product.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

// A run's heat map with the four layers, each created without a geometry type so that any
// geometry can be put in; `isolated_wkt` is the one feature of the isolated heat layer.
void WriteRunHeatMap(const std::string& path, const std::string& isolated_wkt) {
  EnsureGdalRegistered();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  ASSERT_NE(driver, nullptr);
  std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_NE(dataset, nullptr);
  OGRSpatialReference utm;
  utm.importFromEPSG(32610);
  for (const HeatClass heat_class : kHeatClasses) {
    OGRLayer* layer = dataset->CreateLayer(HeatLayerName(heat_class), &utm, wkbUnknown, nullptr);
    ASSERT_NE(layer, nullptr);
    for (const char* name : {"area_m2", "length_m"}) {
      OGRFieldDefn field(name, OFTReal);
      layer->CreateField(&field);
    }
    if (heat_class != HeatClass::kIsolated) continue;
    OGRFeature feature(layer->GetLayerDefn());
    OGRGeometry* geometry = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt(isolated_wkt.c_str(), &utm, &geometry),
              OGRERR_NONE);
    feature.SetGeometryDirectly(geometry);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
}

TEST(HeatReadBack, GroupMergeRefusesGeometryItCannotHold) {
  const struct {
    const char* name;
    std::string isolated_wkt;
    const char* reason;  // in the message; empty: merged
  } cases[] = {
      {"a point", "POINT (600000 4800000)", ""},
      {"a polygon among the points",
       "POLYGON ((600000 4800000,600010 4800000,600010 4800010,600000 4800000))", "Polygon"},
      {"a point off the earth", "POINT (1e308 4800000)", "off the earth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string output = dir.path() + "/";
    ASSERT_TRUE(MakeDirectory(output + "gis"));
    const std::string run_gpkg = HeatPathsFor(output, "g_1").gpkg;
    WriteRunHeatMap(run_gpkg, c.isolated_wkt);

    RecordingMessageSink messages;
    CCindralBaseDoc doc;
    const ProductContext context{
        .output_dir = output, .program_dir = "", .doc = doc, .messages = messages};
    const bool made = MakeGroupHeatMap(context, "g", {"g_1"}, GeometryMode::kClassic);
    const HeatPaths group = HeatPathsFor(output, "g");
    EXPECT_EQ(made, std::string(c.reason).empty()) << testing::PrintToString(messages.messages);
    EXPECT_EQ(IsRegularFile(group.gpkg), made);
    EXPECT_EQ(IsRegularFile(group.kmz), made);
    if (made) continue;
    ASSERT_EQ(messages.messages.size(), 1u);
    const std::string& message = messages.messages[0];
    EXPECT_NE(message.find(run_gpkg), std::string::npos) << message;
    EXPECT_NE(message.find("isolated_heat"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace cg
