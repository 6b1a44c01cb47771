// The heat map's files read by GIS tools, as the people receiving them do: ogrinfo lists the
// four layers in WGS 84 / UTM with the features the program made, ogr2ogr converts the
// GeoPackage to a shapefile and to KML, and the KMZ is a zip holding one KML that ogrinfo reads.
#include "heat/heat_files.h"

#include <gtest/gtest.h>

#include <string>

#include "heat/heat_mission.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "util/paths.h"

namespace cg {
namespace {

using test::RunShellCommand;

int FeaturesOf(const HeatMap& map, HeatClass heat_class) {
  int n = 0;
  for (const HeatFeature& f : map.features) n += f.heat_class == heat_class ? 1 : 0;
  return n;
}

TEST(HeatFiles, GisToolsReadTheRunsAndTheGroupsHeatMaps) {
  const test::HeatMission& m = test::SharedHeatMission(5);
  ASSERT_FALSE(m.runs.empty());
  const test::HeatRun& run = m.runs.front();
  ASSERT_TRUE(run.heat.made);
  const HeatPaths paths = HeatPathsFor(m.output, FileTitle(run.log));

  const test::CommandResult info = RunShellCommand("ogrinfo -ro -so '" + paths.gpkg + "' " +
                                                   "heat_perimeter intense_heat scattered_heat "
                                                   "isolated_heat");
  ASSERT_EQ(info.exit_code, 0) << info.out;
  EXPECT_NE(info.out.find("WGS 84 / UTM zone"), std::string::npos) << info.out;
  for (const HeatClass heat_class : kHeatClasses) {
    const std::string layer = std::string("Layer name: ") + HeatLayerName(heat_class) + "\n";
    const std::size_t at = info.out.find(layer);
    ASSERT_NE(at, std::string::npos) << layer;
    const std::string count =
        "Feature Count: " + std::to_string(FeaturesOf(run.heat.map, heat_class)) + "\n";
    EXPECT_EQ(info.out.find("Feature Count: ", at), info.out.find(count, at)) << layer;
  }
  EXPECT_GT(FeaturesOf(run.heat.map, HeatClass::kPerimeter), 0);
  EXPECT_GT(FeaturesOf(run.heat.map, HeatClass::kIsolated), 0);

  test::TempDir tmp;
  for (const char* format : {"ESRI Shapefile", "KML"}) {
    SCOPED_TRACE(format);
    const std::string target = tmp / (format[0] == 'E' ? "shp" : "heat.kml");
    const test::CommandResult converted = RunShellCommand(
        std::string("ogr2ogr -f '") + format + "' '" + target + "' '" + paths.gpkg + "'");
    EXPECT_EQ(converted.exit_code, 0) << converted.out;
    EXPECT_EQ(converted.out.find("ERROR"), std::string::npos) << converted.out;
  }

  for (const std::string& kmz : {paths.kmz, HeatPathsFor(m.output, m.group).kmz}) {
    SCOPED_TRACE(kmz);
    const test::ZipListing listing = test::ListZip(kmz);
    ASSERT_TRUE(listing.read) << listing.output;
    ASSERT_EQ(listing.entries.size(), 1u) << listing.output;
    EXPECT_EQ(listing.entries[0].name, "doc.kml");
    // Dated with the time the file was made (to the zip format's two seconds).
    EXPECT_NEAR(listing.entries[0].seconds_from_file_time, 0.0, 5.0) << listing.output;
    const test::CommandResult kml =
        RunShellCommand("ogrinfo -ro -so '/vsizip/" + kmz + "/doc.kml'");
    EXPECT_EQ(kml.exit_code, 0) << kml.out;
    for (const HeatClass heat_class : kHeatClasses) {
      EXPECT_NE(kml.out.find(HeatClassName(heat_class)), std::string::npos) << kml.out;
    }
  }
  EXPECT_TRUE(m.group_made) << testing::PrintToString(m.group_messages);
}

}  // namespace
}  // namespace cg
