// The north-up exports of a long diagonal strip made from its rows: a COG whose blocks the strip
// does not reach are left out of the file and read as without data, and a KMZ too large for one
// image split into a super-overlay whose every link leads to a tile of the archive.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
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
constexpr int kUtmEpsg = 32610;

// 6,000 rows along a track of 62 degrees: a north-up box of about 6,000 x 4,200 cells, most of
// it beside the strip, and wider than one overlay image.
struct DiagonalStrip {
  DiagonalStrip() {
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
    const Geotransform gt{600000.0,  kCellM * std::cos(t),  -kCellM * std::sin(t),
                          4890000.0, -kCellM * std::sin(t), -kCellM * std::cos(t)};
    std::string error;
    utm_wkt = EpsgWkt(kUtmEpsg);
    to_utm = GridToUtmPipeline(kMeridian, kDatumWgs84, kUtmEpsg);
    raster = RowsGridDataset(kRows, gt, ProjWkt(GridCrsDefinition(kMeridian, kDatumWgs84)), error);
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
  ASSERT_TRUE(WriteOverlayKmz(
      kmz, {strip.raster.get(), &strip.cells, GridToLonLatPipeline(kMeridian, kDatumWgs84), kCellM},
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
    VSILFILE* f = VSIFOpenL((root + "/" + name).c_str(), "rb");
    ASSERT_NE(f, nullptr) << name;
    std::string kml;
    char chunk[4096];
    for (std::size_t n; (n = VSIFReadL(chunk, 1, sizeof chunk, f)) > 0;) kml.append(chunk, n);
    VSIFCloseL(f);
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

}  // namespace
}  // namespace cg
