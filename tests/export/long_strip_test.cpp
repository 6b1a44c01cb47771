// The north-up exports of a long diagonal strip made from its rows: a COG whose blocks the strip
// does not reach are left out of the file and read as without data, and a KMZ too large for one
// image split into a super-overlay whose every link leads to a tile of the archive, and the same
// strip's super-overlay across 180 degrees of longitude.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export/grid_georef.h"
#include "export/node_rows_file.h"
#include "export/node_rows_raster.h"
#include "export/north_up_tiles.h"
#include "export/overlay_kmz.h"
#include "export/sparse_cog.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

constexpr double kCellM = 4.434;
constexpr int kMeridian = -121;

// 6,000 rows along a track of 62 degrees: a north-up box of about 6,000 x 4,200 cells, most of
// it beside the strip, and wider than one overlay image. Its first row starts `easting` metres
// on the grid of `meridian`; its rows run 23 km west from there.
struct DiagonalStrip {
  explicit DiagonalStrip(int meridian = kMeridian, double easting = 600000.0) {
    constexpr int kRows = 6000;
    const std::vector<Node> nodes(kRowNodes, Node{3000.0, 1500.0, 1.0, 1, 0});
    std::vector<std::uint8_t> grey(kRowNodes);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kRowNodes; ++c) {
        grey[c] = static_cast<std::uint8_t>((c / 40 + r / 40) % 2 == 0 ? 30 : 200);
      }
      file.GridRow(nodes, grey);
    }
    EXPECT_TRUE(file.Flush());
    const double t = 62.0 * std::acos(-1.0) / 180.0;
    const Geotransform gt{easting,   kCellM * std::cos(t),  -kCellM * std::sin(t),
                          4890000.0, -kCellM * std::sin(t), -kCellM * std::cos(t)};
    std::string error;
    const int utm_epsg = UtmEpsgFor(44.0, meridian);
    utm_wkt = EpsgWkt(utm_epsg);
    to_utm = GridToUtmPipeline(meridian, kDatumWgs84, utm_epsg);
    raster = RowsGridDataset(kRows, gt, ProjWkt(GridCrsDefinition(meridian, kDatumWgs84)), error);
    if (raster) north_up = PlanNorthUpGrid(raster.get(), utm_wkt, to_utm, kCellM, kCellM, error);
    ok = north_up && cells.Open(file.Path(), kRows, error);
    EXPECT_TRUE(ok) << error;
  }
  test::TempDir dir;
  NodeRowsFile file{dir.path(), "strip"};  // its working file goes with it
  std::string utm_wkt, to_utm;
  GdalDataset raster;
  std::optional<NorthUpGrid> north_up;
  NodeRowsCells cells;
  bool ok = false;
};

// An entry of a KMZ as text; empty when it cannot be read.
std::string ReadEntry(const std::string& kmz, const std::string& name) {
  std::string text;
  VSILFILE* f = VSIFOpenL(("/vsizip/" + kmz + "/" + name).c_str(), "rb");
  if (f == nullptr) return text;
  char chunk[4096];
  for (std::size_t n; (n = VSIFReadL(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  VSIFCloseL(f);
  return text;
}

struct KmlBox {
  double north = 0.0, south = 0.0, east = 0.0, west = 0.0;
};

// The boxes (LatLonBox and LatLonAltBox) of every KML of a KMZ, by entry, in document order.
std::map<std::string, std::vector<KmlBox>> BoxesOf(const std::string& kmz) {
  std::map<std::string, std::vector<KmlBox>> boxes;
  char** listed = VSIReadDirRecursive(("/vsizip/" + kmz).c_str());
  const std::regex box(
      "<north>([^<]+)</north><south>([^<]+)</south><east>([^<]+)</east><west>([^<]+)</west>");
  for (char** e = listed; e != nullptr && *e != nullptr; ++e) {
    const std::string name = *e;
    if (!name.ends_with(".kml")) continue;
    const std::string kml = ReadEntry(kmz, name);
    for (std::sregex_iterator m(kml.begin(), kml.end(), box), end; m != end; ++m) {
      boxes[name].push_back(
          {std::stod((*m)[1]), std::stod((*m)[2]), std::stod((*m)[3]), std::stod((*m)[4])});
    }
  }
  CSLDestroy(listed);
  return boxes;
}

TEST(LongStrip, CogLeavesOutTheBlocksTheStripMisses) {
  DiagonalStrip strip;
  ASSERT_TRUE(strip.ok);
  NorthUpTiles tiles;
  std::string error;
  ASSERT_TRUE(tiles.Open(strip.raster.get(), *strip.north_up, strip.utm_wkt, strip.to_utm,
                         strip.cells, kCogBlockSize, error))
      << error;
  SparseCogLayout layout;
  layout.bands = {TilePlane::kGrey};
  layout.valid_mask = true;
  const std::string tif = strip.dir.path() + "/picture.tif";
  ASSERT_TRUE(WriteSparseCog(tiles, strip.utm_wkt, layout, tif, {}, {}, error)) << error;

  GdalDataset cog(GDALOpen(tif.c_str(), GA_ReadOnly));
  ASSERT_TRUE(cog);
  EXPECT_EQ(GDALGetRasterXSize(cog.get()), strip.north_up->width);
  EXPECT_EQ(GDALGetRasterYSize(cog.get()), strip.north_up->height);
  GDALRasterBandH band = GDALGetRasterBand(cog.get(), 1);
  ASSERT_GT(GDALGetOverviewCount(band), 0);
  int block_x = 0, block_y = 0;
  GDALGetBlockSize(band, &block_x, &block_y);
  ASSERT_EQ(block_x, kCogBlockSize);
  const int columns = (strip.north_up->width + block_x - 1) / block_x;
  const int rows = (strip.north_up->height + block_y - 1) / block_y;
  // The strip runs from the box's south-west corner to its north-east one: the other two
  // corners' blocks are missed, the middle one reached.
  const auto stored = [&](int bx, int by) {
    const std::string key = "BLOCK_OFFSET_" + std::to_string(bx) + "_" + std::to_string(by);
    const char* offset = GDALGetMetadataItem(band, key.c_str(), "TIFF");
    return offset != nullptr && std::atoll(offset) != 0;
  };
  int missing = 0;
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < columns; ++bx) missing += stored(bx, by) ? 0 : 1;
  }
  EXPECT_GT(missing, columns * rows / 4);
  EXPECT_FALSE(stored(0, 0));
  EXPECT_FALSE(stored(columns - 1, rows - 1));
  EXPECT_TRUE(stored(columns / 2, rows / 2));

  // A missing block reads as masked; the strip's middle as its greys, valid.
  const auto read = [&](GDALRasterBandH b, int x, int y) {
    std::uint8_t v = 0;
    EXPECT_EQ(GDALRasterIO(b, GF_Read, x, y, 1, 1, &v, 1, 1, GDT_Byte, 0, 0), CE_None);
    return v;
  };
  GDALRasterBandH mask = GDALGetMaskBand(band);
  EXPECT_EQ(read(mask, 3, 3), 0);
  const int mx = strip.north_up->width / 2, my = strip.north_up->height / 2;
  EXPECT_EQ(read(mask, mx, my), 255);
  const std::uint8_t grey = read(band, mx, my);
  EXPECT_TRUE(grey == 30 || grey == 200) << static_cast<int>(grey);
}

TEST(LongStrip, KmzIsASuperOverlayWhoseLinksAllLeadToTiles) {
  DiagonalStrip strip;
  ASSERT_TRUE(strip.ok);
  const std::string kmz = strip.dir.path() + "/picture.kmz";
  std::string error;
  ASSERT_TRUE(WriteOverlayKmz(kmz,
                              {strip.raster.get(),
                               &strip.cells,
                               GridToLonLatPipeline(kMeridian, kDatumWgs84),
                               kCellM,
                               kMeridian,
                               {}},
                              OverlayLook::kOrthoPalette, {"strip", "a long run"}, {}, error))
      << error;

  const std::string root = "/vsizip/" + kmz;
  char** listed = VSIReadDirRecursive(root.c_str());
  ASSERT_NE(listed, nullptr);
  std::set<std::string> entries;
  for (char** e = listed; *e != nullptr; ++e) entries.insert(*e);
  CSLDestroy(listed);
  char** top = VSIReadDir(root.c_str());
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top[0], "doc.kml");  // readers take the first KML as the document
  CSLDestroy(top);

  // The whole picture's image fits one image; each tile is at most a tile's side.
  const auto image_size = [&](const std::string& name) {
    GdalDataset png(GDALOpen((root + "/" + name).c_str(), GA_ReadOnly));
    EXPECT_TRUE(png) << name;
    return png ? std::max(GDALGetRasterXSize(png.get()), GDALGetRasterYSize(png.get())) : 0;
  };
  EXPECT_LE(image_size("overlay.png"), kMaxOverlaySide);
  EXPECT_GT(image_size("overlay.png"), kMaxOverlaySide / 4);

  // Every link, from the document and from the tiles, names a KML of the archive beside its
  // image; the tiles at the picture's own cells are reached.
  const std::regex link("<href>([^<]+\\.kml)</href>");
  std::vector<std::string> pending = {"doc.kml"};
  std::set<std::string> seen;
  int deepest = 0;
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    if (!seen.insert(name).second) continue;
    ASSERT_TRUE(entries.count(name)) << name << " is linked but not in the archive";
    const std::string kml = ReadEntry(kmz, name);
    ASSERT_FALSE(kml.empty()) << name;
    const std::string dir =
        name.find('/') != std::string::npos ? name.substr(0, name.rfind('/') + 1) : std::string();
    for (std::sregex_iterator m(kml.begin(), kml.end(), link), end; m != end; ++m) {
      std::string target = dir + (*m)[1].str();
      // "tiles/2/../3/x.kml" read as "tiles/3/x.kml".
      for (std::size_t up; (up = target.find("/../")) != std::string::npos;) {
        const std::size_t from = target.rfind('/', up - 1);
        target.erase(from == std::string::npos ? 0 : from + 1, up + 4 - (from + 1));
      }
      pending.push_back(target);
    }
    if (name != "doc.kml") {
      const std::string png = name.substr(0, name.size() - 4) + ".png";
      EXPECT_TRUE(entries.count(png)) << png;
      EXPECT_LE(image_size(png), kOverlayTileSide);
      deepest = std::max(deepest, std::atoi(name.c_str() + 6));  // "tiles/<level>/..."
    }
  }
  EXPECT_GE(deepest, 1);
  // No tile is left unlinked.
  std::size_t kml_entries = 0;
  for (const std::string& e : entries) kml_entries += e.ends_with(".kml") ? 1 : 0;
  EXPECT_EQ(kml_entries, seen.size());
}

// The strip laid across 180 degrees has the super-overlay of the same strip elsewhere, moved by
// the turn between their meridians: the same tiles, each box where that tile lies. A box starts
// within -180..180 and runs past 180 only where it lies across it.
TEST(LongStrip, KmzAcross180DegreesHasTheTilesOfTheSameStripElsewhere) {
  constexpr int kAcross = 180;
  constexpr double kEasting = 510000.0;  // the rows run west across the meridian at 500 km
  DiagonalStrip across(kAcross, kEasting);
  DiagonalStrip elsewhere(kMeridian, kEasting);
  ASSERT_TRUE(across.ok && elsewhere.ok);
  std::string error;
  const auto write = [&](DiagonalStrip& strip, int meridian) {
    const std::string kmz = strip.dir.path() + "/picture.kmz";
    EXPECT_TRUE(WriteOverlayKmz(kmz,
                                {strip.raster.get(),
                                 &strip.cells,
                                 GridToLonLatPipeline(meridian, kDatumWgs84),
                                 kCellM,
                                 static_cast<double>(meridian),
                                 {}},
                                OverlayLook::kOrthoPalette, {"strip", ""}, {}, error))
        << error;
    return BoxesOf(kmz);
  };
  const std::map<std::string, std::vector<KmlBox>> a = write(across, kAcross);
  const std::map<std::string, std::vector<KmlBox>> b = write(elsewhere, kMeridian);
  ASSERT_GT(a.size(), 2u);  // a super-overlay
  ASSERT_EQ(a.size(), b.size());

  // Longitudes a cell's hundredth apart are the same edge.
  const double tolerance = 0.01 * kCellM / 80000.0;
  const double shift = kAcross - kMeridian;
  int crossing = 0;
  for (const auto& [name, boxes] : a) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(b.count(name));
    const std::vector<KmlBox>& other = b.at(name);
    ASSERT_EQ(boxes.size(), other.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const KmlBox& box = boxes[k];
      EXPECT_GE(box.west, -180.0);
      EXPECT_LT(box.west, 180.0);
      EXPECT_GT(box.east, box.west);
      EXPECT_LT(box.east - box.west, 0.5);
      crossing += box.west < 180.0 && box.east > 180.0 ? 1 : 0;
      EXPECT_NEAR(box.north, other[k].north, tolerance);
      EXPECT_NEAR(box.south, other[k].south, tolerance);
      EXPECT_NEAR(std::remainder(box.west - other[k].west - shift, 360.0), 0.0, tolerance);
      EXPECT_NEAR(box.east - box.west, other[k].east - other[k].west, tolerance);
    }
  }
  // The whole picture, and at least a tile, lie across 180 degrees.
  EXPECT_GT(a.at("doc.kml").front().east, 180.0);
  EXPECT_GE(crossing, 2);
}

// A stop requested once the first tile is made ends the COG and the KMZ at the next tile, long
// before a row of blocks is done, and leaves nothing behind: neither the file nor its temporary.
TEST(LongStrip, StopEndsTheExportsAtTheNextTileAndLeavesNoFile) {
  DiagonalStrip strip;
  ASSERT_TRUE(strip.ok);
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(strip.dir.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  };
  const std::set<std::string> before = listing();
  int asked = 0;
  const std::function<bool()> stop_after_first = [&asked] { return ++asked > 1; };

  struct Case {
    const char* name;
    std::function<bool(std::string& error)> write;
  };
  const Case cases[] = {
      {"picture.tif",
       [&](std::string& error) {
         NorthUpTiles tiles;
         if (!tiles.Open(strip.raster.get(), *strip.north_up, strip.utm_wkt, strip.to_utm,
                         strip.cells, kCogBlockSize, error)) {
           ADD_FAILURE() << error;
           return true;
         }
         tiles.SetStop(stop_after_first);
         SparseCogLayout layout;
         layout.bands = {TilePlane::kGrey};
         layout.valid_mask = true;
         return WriteSparseCog(tiles, strip.utm_wkt, layout, strip.dir / "picture.tif", {}, {},
                               error);
       }},
      {"picture.kmz",
       [&](std::string& error) {
         return WriteOverlayKmz(
             strip.dir / "picture.kmz",
             {strip.raster.get(), &strip.cells, GridToLonLatPipeline(kMeridian, kDatumWgs84),
              kCellM, kMeridian, stop_after_first},
             OverlayLook::kOrthoPalette, {"strip", "a long run"}, {}, error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked = 0;
    std::string error;
    EXPECT_FALSE(c.write(error));
    EXPECT_NE(error.find("stopped"), std::string::npos) << error;
    // One tile made, the stop seen before the second: the strip reaches dozens.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(listing(), before);
  }
}

}  // namespace
}  // namespace cg
