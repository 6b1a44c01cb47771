// `cindral-ground process --all` with an incident and an output CRS writes the incident package
// in that CRS, and the readers its users open it with find what they need: gdalinfo the PDF's
// CRS and transform, pdftotext its title, legend and acres, pdftoppm a map whose heat sources
// lie where the georeference says, ogrinfo the styled GeoPackage, the zipped shapefiles and the
// KMZ, with acres that match the polygons' areas measured by OGR in an equal-area CRS.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "heat/incident_log.h"
#include "heat/incident_styles.h"
#include "sim/mission.h"
#include "support/hot_blobs.h"
#include "support/outside_tool.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "util/files.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

// Runs the program once on a simulated two-run mission and shares the outputs through Package();
// the first test to call it sets off the run. The tests that use it assert its exit status, then
// read the products back with GDAL and command line tools, ReadLayer supplying the positions and
// areas that the PDF and the acres are compared with. They may add files to the shared directory
// but must leave the products as they are. The refusal of a bad CRS is tested on a small disc of
// its own.
constexpr char kGroup[] = "251218_0130_Kinglake";
// The package takes its date and time from the group and the rest from the incident name, with the
// space as an underscore. Files in gis/ keep the group's name instead.
constexpr char kPrefix[] = "251218_0130_Black_Range";

// Owns the directory that holds the disc and the products, so it has to live as long as a test may
// read them.
struct PackageRun {
  test::TempDir dir;
  test::CommandResult run;
  std::string folder;  // the incident folder, ending with '/'
  std::string File(const std::string& suffix) const { return folder + kPrefix + suffix; }
};

// One mission near Melbourne, processed once for every test of this file.
const PackageRun& Package() {
  // A static local is initialised on the first call only; later calls return the same run.
  static const std::unique_ptr<PackageRun> made = [] {
    auto p = std::make_unique<PackageRun>();
    sim::MissionOptions options;
    options.seed = 3;
    options.runs = 2;
    options.lines = 1200;
    options.name = kGroup;
    options.time_zone = "Australia/Melbourne";
    options.latitude = -37.8;
    options.longitude = 145.0;
    sim::MissionSummary summary;
    std::string error;
    // Fatal assertions cannot be used in a function that returns a value, so the error travels in
    // run.out, which the tests print when their check of the exit status fails.
    if (!sim::SimulateMission(p->dir / "disc", options, {}, summary, error)) {
      p->run.out = error;
      return p;
    }
    p->run = test::RunProgram(
        p->dir,
        "process --all --incident-name 'Black Range' --incident-number VIC-BR-2025-014 "
        "--interpreter 'J. Smith' --crs EPSG:7855 --time-zone Australia/Melbourne "
        "--input '" +
            p->dir / "disc" + "' --output '" + p->dir / "out" + "'");
    p->folder = p->dir / "out/incident/";
    return p;
  }();
  return *made;
}

// ReadLayer fills the position for points and the area for other geometries; whatever does not
// apply stays 0.
struct Feature {
  double x = 0.0, y = 0.0;  // a point's position
  double acres = 0.0;
  double equal_area_m2 = 0.0;  // a polygon's area in an equal-area CRS
};

// The features of a layer of the package's GeoPackage, with their CRS's EPSG code.
std::vector<Feature> ReadLayer(const std::string& gpkg, const char* layer, int& epsg) {
  EnsureGdalRegistered();
  std::vector<Feature> features;
  const GdalDataset ds(GDALOpenEx(gpkg.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
  OGRLayerH l = ds ? GDALDatasetGetLayerByName(ds.get(), layer) : nullptr;
  // A missing file or layer gives no features and leaves epsg as the caller set it, so callers
  // that need features check for an empty result.
  if (l == nullptr) return features;
  // The layer owns its CRS, so the axis order is changed on a copy.
  OGRSpatialReference crs(*OGRSpatialReference::FromHandle(OGR_L_GetSpatialRef(l)));
  // Puts x before y, easting before northing, whatever order the CRS's authority defines. Both
  // ends of the transformation need the same convention.
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  epsg = crs.GetAuthorityCode(nullptr) != nullptr ? std::stoi(crs.GetAuthorityCode(nullptr)) : 0;
  OGRSpatialReference equal_area;
  // Centred on the simulated mission's position, so shapes there are hardly distorted and areas
  // are kept.
  equal_area.SetFromUserInput("+proj=laea +lat_0=-37.8 +lon_0=145 +ellps=GRS80 +units=m");
  equal_area.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformation* to_equal_area = OGRCreateCoordinateTransformation(&crs, &equal_area);
  OGR_L_ResetReading(l);
  for (OGRFeatureH f; (f = OGR_L_GetNextFeature(l)) != nullptr; OGR_F_Destroy(f)) {
    Feature out;
    OGRGeometry* g = OGRGeometry::FromHandle(OGR_F_GetGeometryRef(f));
    // The index is negative when the layer has no such field; acres then stays 0.
    const int acres = OGR_F_GetFieldIndex(f, "GISAcres");
    if (acres >= 0) out.acres = OGR_F_GetFieldAsDouble(f, acres);
    if (g->getGeometryType() == wkbPoint) {
      out.x = g->toPoint()->getX();
      out.y = g->toPoint()->getY();
    } else if (to_equal_area != nullptr) {
      // The geometry belongs to the feature and transform() works in place, so a clone is
      // transformed. If that fails the area stays 0, which a comparison with real acres will show.
      std::unique_ptr<OGRGeometry> copy(g->clone());
      if (copy->transform(to_equal_area) == OGRERR_NONE) {
        out.equal_area_m2 = OGR_G_Area(OGRGeometry::ToHandle(copy.get()));
      }
    }
    features.push_back(out);
  }
  OCTDestroyCoordinateTransformation(to_equal_area);
  return features;
}

TEST(ProcessPackage, WritesTheWholePackageInTheChosenCrs) {
  const PackageRun& p = Package();
  ASSERT_EQ(p.run.exit_code, 0) << p.run.out;
  for (const char* suffix : {"_map.pdf", "_heat.gpkg", "_heat_shp.zip", "_heat.kmz", "_log.txt"}) {
    EXPECT_TRUE(IsRegularFile(p.File(suffix))) << suffix << "\n" << p.run.out;
  }
  // Starts at 0, so a layer that cannot be read fails the comparison with 7855.
  int epsg = 0;
  const std::vector<Feature> perimeter = ReadLayer(p.File("_heat.gpkg"), "heat_perimeter", epsg);
  EXPECT_EQ(epsg, 7855);
  ASSERT_FALSE(perimeter.empty());
  // The acres written are those of the polygons on the ground.
  for (const Feature& f : perimeter) {
    // An acre is 4046.8564224 square metres, and half a percent is allowed: a polygon of 10 acres,
    // about 40469 square metres, may be off by some 202.
    EXPECT_NEAR(f.acres * 4046.8564224, f.equal_area_m2, 0.005 * f.equal_area_m2);
  }
  for (const std::string& cog : {"gis/" + std::string(kGroup) + "_1_ortho.tif",
                                 "gis/" + std::string(kGroup) + "_mosaic.tif"}) {
    const GdalDataset ds(GDALOpen((p.dir / "out/" + cog).c_str(), GA_ReadOnly));
    ASSERT_TRUE(ds) << cog;
    OGRSpatialReference crs(GDALGetProjectionRef(ds.get()));
    EXPECT_STREQ(crs.GetAuthorityCode(nullptr), "7855") << cog;
  }
}

TEST(ProcessPackage, PdfMapIsGeoreferencedAndItsTextReadable) {
  CG_REQUIRE_TOOL("pdftotext");
  CG_REQUIRE_TOOL("pdftoppm");
  const PackageRun& p = Package();
  ASSERT_EQ(p.run.exit_code, 0) << p.run.out;
  const std::string pdf = p.File("_map.pdf");

  const test::CommandResult text = test::RunShellCommand("pdftotext '" + pdf + "' -");
  ASSERT_EQ(text.exit_code, 0) << text.out;
  // Summed over the perimeter's polygons in the GeoPackage, then turned into square metres for
  // AcresText, so the PDF's total has to agree with the layer's.
  double acres = 0.0;
  int epsg = 0;
  for (const Feature& f : ReadLayer(p.File("_heat.gpkg"), "heat_perimeter", epsg)) {
    acres += f.acres;
  }
  // AEDT is Melbourne's daylight time, which is in force in December, so the local time must be
  // labelled with it and not with AEST.
  for (const std::string& expected :
       {std::string("Black Range"), std::string("VIC-BR-2025-014"), std::string("J. Smith"),
        std::string("Heat Perimeter"), std::string("Intense Heat"), std::string("Scattered Heat"),
        std::string("Isolated Heat Source"), std::string("AEDT"), std::string("INTERPRETER'S LOG"),
        "Inside the heat perimeter: " + AcresText(acres * 4046.8564224)}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }

  // The log page's text in Courier of 8 points: 4.8 points a character.
  const test::CommandResult boxes =
      test::RunShellCommand("pdftotext -bbox -f 2 -l 2 '" + pdf + "' -");
  // Captures the left and right edges of the word LOG on page 2, the only page asked for.
  std::smatch word;
  ASSERT_TRUE(std::regex_search(
      boxes.out, word,
      std::regex("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>LOG<")))
      << boxes.out;
  // Three characters make 14.4 points, so widths from 13.9 to 14.9 pass.
  EXPECT_NEAR(std::stod(word[2]) - std::stod(word[1]), 3 * 4.8, 0.5);

  // The PDF's page in GDAL's pixels and map units, and the page rendered at 150 dpi.
  const GdalDataset map(GDALOpen(pdf.c_str(), GA_ReadOnly));
  ASSERT_TRUE(map);
  OGRSpatialReference crs(GDALGetProjectionRef(map.get()));
  EXPECT_STREQ(crs.GetAuthorityCode(nullptr), "7855");
  // Elements 0 and 3 are the map position of the top left corner, 1 and 5 the pixel size. The
  // placing below ignores the rotation terms 2 and 4, so it holds for a map with north up.
  double gt[6] = {};
  ASSERT_EQ(GDALGetGeoTransform(map.get(), gt), CE_None);
  const test::CommandResult render = test::RunShellCommand("pdftoppm -r 150 -f 1 -l 1 -png '" +
                                                           pdf + "' '" + p.dir / "page" + "'");
  ASSERT_EQ(render.exit_code, 0) << render.out;
  const GdalDataset png(GDALOpen((p.dir / "page-1.png").c_str(), GA_ReadOnly));
  ASSERT_TRUE(png);
  const int w = GDALGetRasterXSize(png.get()), h = GDALGetRasterYSize(png.get());
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  int bands[] = {1, 2, 3};
  // Reads the three bands interleaved: 3 bytes from pixel to pixel, 3 * w from row to row, 1 from
  // band to band. The lookup in is_fill relies on this layout.
  ASSERT_EQ(GDALDatasetRasterIO(png.get(), GF_Read, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3,
                                bands, 3, 3 * w, 1),
            CE_None);
  const Rgba fill = StyleOf(HeatClass::kIsolated).fill;
  // Each channel may differ by up to 29, so slightly blended pixels of a mark still count.
  const auto is_fill = [&](int x, int y) {
    const std::uint8_t* c = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
    return std::abs(c[0] - fill.r) < 30 && std::abs(c[1] - fill.g) < 30 &&
           std::abs(c[2] - fill.b) < 30;
  };
  const double px_per_mm = 150.0 / 25.4;
  // GDAL and pdftoppm may render the page at different resolutions. If GDAL's page were 1000
  // pixels wide and the PNG 1500, positions would be multiplied by 1.5.
  const double scale = static_cast<double>(w) / GDALGetRasterXSize(map.get());
  const std::vector<Feature> sources = ReadLayer(p.File("_heat.gpkg"), "isolated_heat", epsg);
  ASSERT_FALSE(sources.empty());
  // Found by colour alone, without the georeference, so they are an independent check on the
  // positions computed next.
  std::vector<test::Blob> marks = test::HotBlobs(w, h, is_fill);
  // Where GDAL says each source lies on the rendered page.
  std::vector<test::Blob> placed;
  for (const Feature& s : sources) {
    // Inverts the geotransform: with pixels of 2 m, a source 300 m east of the left edge is at
    // column 150, or 225 at a scale of 1.5. For rows both the offset and gt[5] are negative, so
    // the quotient is positive.
    placed.push_back({(s.x - gt[0]) / gt[1] * scale, (s.y - gt[3]) / gt[5] * scale, 0});
  }
  const auto mm_between = [&](const test::Blob& a, const test::Blob& b) {
    return std::hypot(a.x - b.x, a.y - b.y) / px_per_mm;
  };
  // A source whose mark (a disc of 2.4 mm) touches no other's has its mark centred on it.
  int lone = 0;
  // Marks of 2.4 mm touch when their centres are 2.4 mm apart; asking for more than 4 mm leaves a
  // gap of at least 1.6 mm. Comparing addresses exempts only the source itself, so two sources at
  // one position rule each other out.
  for (const test::Blob& at : placed) {
    bool alone = true;
    for (const test::Blob& other : placed)
      alone = alone && (&other == &at || mm_between(at, other) > 4.0);
    if (!alone) continue;
    ++lone;
    double nearest_mm = 1e9;
    for (const test::Blob& mark : marks) {
      // Half a pixel moves a mark from pixel indices to pixel centres, the coordinates used for
      // the placed sources: index 10 covers 10 to 11, with its centre at 10.5.
      nearest_mm = std::min(nearest_mm, mm_between(at, {mark.x + 0.5, mark.y + 0.5, 0}));
    }
    // One millimetre is about 5.9 pixels at 150 dpi. With no marks at all the distance stays at
    // 1e9 and the check fails.
    EXPECT_LT(nearest_mm, 1.0) << "source at " << at.x << ", " << at.y << " px";
  }
  // Without this the loop could pass by skipping every source as crowded.
  EXPECT_GE(lone, 2);
}

TEST(ProcessPackage, GisToolsReadTheStyledLayers) {
  CG_REQUIRE_TOOL("ogrinfo");
  const PackageRun& p = Package();
  ASSERT_EQ(p.run.exit_code, 0) << p.run.out;
  // QGIS loads a GeoPackage's default styles from the table layer_styles. Rows with an empty style
  // are filtered out, so a layer without a real style is missed below.
  const test::CommandResult styles = test::RunShellCommand(
      "ogrinfo -ro -q '" + p.File("_heat.gpkg") +
      "' -sql 'SELECT f_table_name, styleName FROM layer_styles WHERE length(styleQML) > 0'");
  EXPECT_EQ(styles.exit_code, 0) << styles.out;
  for (const char* layer : {"heat_perimeter", "intense_heat", "scattered_heat", "isolated_heat"}) {
    EXPECT_NE(styles.out.find(std::string("f_table_name (String) = ") + layer), std::string::npos)
        << layer << "\n"
        << styles.out;
  }

  const test::ZipListing zip = test::ListZip(p.File("_heat_shp.zip"));
  ASSERT_TRUE(zip.read) << zip.output;
  std::set<std::string> names;
  for (const test::ZipEntry& e : zip.entries) names.insert(e.name);
  for (const char* layer :
       {"_heat_perimeter", "_intense_heat", "_scattered_heat", "_isolated_heat"}) {
    // A shapefile needs .shp, .shx and .dbf; .prj carries its CRS and .cpg the encoding of its
    // text.
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
      EXPECT_TRUE(names.count(kPrefix + std::string(layer) + ext)) << layer << ext;
    }
  }
  // The /vsizip/ prefix lets GDAL open the shapefile inside the archive, as users do without
  // unpacking it.
  const test::CommandResult shp = test::RunShellCommand(
      "ogrinfo -ro -so '/vsizip/" + p.File("_heat_shp.zip") + "' " + kPrefix + "_heat_perimeter");
  EXPECT_EQ(shp.exit_code, 0) << shp.out;
  EXPECT_NE(shp.out.find("GDA2020 / MGA zone 55"), std::string::npos) << shp.out;
  // A DBF field name holds at most 10 characters, hence the clipped Interpretr. The newline put
  // before each name ties the match to the start of a line.
  for (const char* field :
       {"FeatureCat:", "IncidentNm:", "IncidentNo:", "MapMethod:", "ObsTimeUTC:", "GISAcres:",
        "Hectares:", "LengthFt:", "LengthM:", "Interpretr:", "Comments:"}) {
    EXPECT_NE(shp.out.find(std::string("\n") + field), std::string::npos) << field << shp.out;
  }

  const test::CommandResult kmz =
      test::RunShellCommand("ogrinfo -ro -so '" + p.File("_heat.kmz") + "'");
  EXPECT_EQ(kmz.exit_code, 0) << kmz.out;
  for (const char* layer :
       {"Heat Perimeter", "Intense Heat", "Scattered Heat", "Isolated Heat Source"}) {
    EXPECT_NE(kmz.out.find(layer), std::string::npos) << layer << "\n" << kmz.out;
  }
}

// Given the previous night's package, the log reports the growth since then: against itself,
// none.
TEST(ProcessPackage, LogReportsTheGrowthSinceThePreviousNight) {
  const PackageRun& p = Package();
  ASSERT_EQ(p.run.exit_code, 0) << p.run.out;
  std::filesystem::create_directories(p.dir / "previous");
  // Tonight's own GeoPackage under a name dated a day earlier: the perimeters are identical, so
  // any growth reported would be an error.
  std::filesystem::copy_file(p.File("_heat.gpkg"),
                             p.dir / "previous/251217_0130_Black_Range_heat.gpkg");
  // The second run writes into a copy, which leaves the shared package alone for the other tests.
  std::filesystem::copy(p.dir / "out", p.dir / "again", std::filesystem::copy_options::recursive);
  // With the copied incident folder gone, the log read below can only come from this run.
  std::filesystem::remove_all(p.dir / "again/incident");
  const test::CommandResult run = test::RunProgram(
      p.dir, "process --package --incident-name 'Black Range' --crs EPSG:7855 --previous '" +
                 p.dir / "previous" + "' --input '" + p.dir / "disc" + "' --output '" +
                 p.dir / "again" + "'");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string log =
      test::ReadFileBytes(p.dir / ("again/incident/" + std::string(kPrefix) + "_log.txt"));
  EXPECT_NE(log.find("GROWTH SINCE THE PREVIOUS NIGHT"), std::string::npos) << log;
  EXPECT_NE(log.find("251217_0130_Black_Range_heat.gpkg"), std::string::npos) << log;
  EXPECT_NE(log.find("Growth: 0.0 acres (0.0 ha), 0 %\n"), std::string::npos) << log;
  EXPECT_NE(log.find("new: 0\n"), std::string::npos) << log;
}

TEST(ProcessPackage, RefusesACrsItCannotMapInBeforeAnyWork) {
  test::TempDir dir;
  sim::MissionOptions options;
  options.runs = 1;
  options.lines = 100;
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(dir / "disc", options, {}, summary, error)) << error;
  // The cases fail for different reasons: a geographic CRS in degrees, a well-formed code that
  // does not exist, and a number without its authority.
  const struct {
    const char* crs;
    const char* says;
  } cases[] = {
      {"EPSG:4326", "not a projected CRS"},
      {"EPSG:999999", "not a CRS that PROJ knows"},
      {"7855", "not a CRS code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crs);
    const test::CommandResult run =
        test::RunProgram(dir, std::string("process --all --crs ") + c.crs + " --input '" +
                                  dir / "disc" + "' --output '" + dir / "out" + "'");
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    // The cases share one output path, since none of them may create it.
    EXPECT_FALSE(IsDirectory(dir / "out"));
  }
}

}  // namespace
}  // namespace cg

#endif
