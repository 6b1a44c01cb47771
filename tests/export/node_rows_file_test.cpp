// The rows the exports keep from the ortho's pass: what a record holds for each kind of node,
// the node numbers and the node nearest each north-up cell, and reading them back tile by tile.
#include "export/node_rows_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>
#include <vector>

#include "export/node_rows_raster.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

std::vector<Node> EmptyNodes() { return std::vector<Node>(kRowNodes, Node{}); }

// A grid's size, transform and CRS as GDAL's transformers read them, without cells.
GdalDataset GridWithoutCells(const NorthUpGrid& grid, const std::string& wkt) {
  GdalDataset d(
      GDALCreate(GDALGetDriverByName("MEM"), "", grid.width, grid.height, 0, GDT_Byte, nullptr));
  double gt[6];
  std::copy(grid.geotransform.begin(), grid.geotransform.end(), gt);
  GDALSetGeoTransform(d.get(), gt);
  GDALSetProjection(d.get(), wkt.c_str());
  return d;
}

TEST(NodeRowsFile, KeepsGreyMeansAndValidityOfEveryNode) {
  test::TempDir dir;
  NodeRowsFile file(dir.path(), "030722_2104_Test_1");
  ASSERT_TRUE(file.Ok()) << file.Error();
  std::vector<Node> nodes = EmptyNodes();
  std::vector<std::uint8_t> grey(kRowNodes, 100);
  nodes[0] = {1500.0, 3000.0, 2.0, 3, 0};  // means 750 and 1500
  nodes[1] = {-7.4, 9.9, 2.0, 2, 0};       // -3.7 and 4.95: truncated toward zero
  nodes[2] = {100.0, 200.0, 1.0, 1, 1};    // marked without data
  nodes[3] = {1.0e9, -1.0e9, 1.0, 1, 0};   // beyond 16 bits: held at the ends
  grey[0] = 17;
  grey[2] = 255;
  file.GridRow(nodes, grey);
  file.EmptyRows(2);
  file.GridRow(nodes, grey);
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(file.Rows(), 4);

  NodeRowsCells cells;
  std::string error;
  ASSERT_TRUE(cells.Open(file.Path(), file.Rows(), error)) << error;
  struct Case {
    std::uint32_t number;
    std::uint8_t grey, valid;
    std::int16_t a, b;
  };
  const Case cases[] = {{1, 17, 255, 750, 1500},
                        {2, 100, 255, -3, 4},
                        {3, 255, 0, kCountsNoData, kCountsNoData},
                        {4, 100, 255, 32767, -32767},
                        {5, 100, 0, kCountsNoData, kCountsNoData},   // no hits
                        {1601, 0, 0, kCountsNoData, kCountsNoData},  // an empty row
                        {3 * 1600 + 1, 17, 255, 750, 1500},
                        {0, 0, 0, kCountsNoData, kCountsNoData}};  // no node
  std::vector<std::uint32_t> numbers;
  for (const Case& c : cases) numbers.push_back(c.number);
  TileCells tile;
  tile.Reset({0, 0, static_cast<int>(numbers.size()), 1}, true);
  ASSERT_TRUE(cells.Gather(numbers, tile, error)) << error;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    SCOPED_TRACE(numbers[k]);
    EXPECT_EQ(std::tuple(tile.grey[k], tile.valid[k], tile.scan_a[k], tile.scan_b[k]),
              std::tuple(cases[k].grey, cases[k].valid, cases[k].a, cases[k].b));
  }
  // A node beyond the rows is an error, not a cell without data.
  const std::uint32_t beyond[] = {4 * 1600 + 1};
  EXPECT_FALSE(cells.Gather(beyond, tile, error));
}

// Cells of twice the rows' size, offset by a quarter: each cell's centre falls inside one node
// (its number is that node's), or outside the rows (0).
TEST(NodeRowsFile, EachCellGetsTheNodeItsCentreFallsIn) {
  test::TempDir dir;
  NodeRowsFile file(dir.path(), "t");
  const std::vector<Node> nodes = EmptyNodes();
  const std::vector<std::uint8_t> grey(kRowNodes, 0);
  file.EmptyRows(1);
  file.GridRow(nodes, grey);
  file.GridRow(nodes, grey);
  ASSERT_TRUE(file.Flush());
  const std::string wkt = ProjWkt("+proj=utm +zone=10 +ellps=WGS84 +type=crs");
  std::string error;
  GdalDataset raster = RowsGridDataset(file.Rows(), {1000, 1, 0, 2000, 0, -1}, wkt, error);
  ASSERT_TRUE(raster) << error;
  EXPECT_EQ(GDALGetRasterXSize(raster.get()), 1600);
  EXPECT_EQ(GDALGetRasterYSize(raster.get()), 3);
  NorthUpGrid grid;
  grid.geotransform = {998.5, 2, 0, 2000.5, 0, -2};
  grid.width = 802;
  grid.height = 3;
  const GdalDataset cells = GridWithoutCells(grid, wkt);
  CellLocator locator;
  ASSERT_TRUE(locator.Open(raster.get(), cells.get(), "+proj=noop", 0.02, error)) << error;
  std::vector<std::uint32_t> numbers(static_cast<std::size_t>(grid.width) * grid.height);
  for (int row = 0; row < grid.height; ++row) {
    locator.LocateRow(row, std::span(numbers).subspan(static_cast<std::size_t>(row) * grid.width,
                                                      static_cast<std::size_t>(grid.width)));
  }
  const auto at = [&](int column, int row) { return numbers[row * grid.width + column]; };
  const std::tuple<int, int, std::uint32_t> expected[] = {
      {0, 0, 0u},    {1, 0, 2u},      {800, 0, 1600u}, {801, 0, 0u},
      {1, 1, 3202u}, {800, 1, 4800u}, {1, 2, 0u},      {400, 2, 0u},
  };
  for (const auto& [column, row, number] : expected) {
    EXPECT_EQ(at(column, row), number) << "cell " << column << ", " << row;
  }
}

// Rows turned by 30 degrees under a grid of smaller cells, in tiles smaller than the grid:
// every cell of every tile holds the grey, validity and counts of the node the locator finds
// for it, and the tiles no node reaches are said to be so.
TEST(NodeRowsFile, EveryCellTakesTheValuesOfItsNode) {
  test::TempDir dir;
  NodeRowsFile file(dir.path(), "t");
  std::vector<Node> nodes = EmptyNodes();
  std::vector<std::uint8_t> grey(kRowNodes);
  constexpr int kRows = 100;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kRowNodes; ++c) {
      const bool hit = (c + r) % 7 != 0;
      nodes[c] = {static_cast<double>(c + 10 * r), static_cast<double>(-c), 1.0, hit ? 1 : 0, 0};
      grey[c] = static_cast<std::uint8_t>(c + r);
    }
    file.GridRow(nodes, grey);
  }
  ASSERT_TRUE(file.Flush());
  const std::string wkt = ProjWkt("+proj=utm +zone=10 +ellps=WGS84 +type=crs");
  const double cos30 = std::sqrt(3.0) / 2, sin30 = 0.5;
  std::string error;
  GdalDataset raster =
      RowsGridDataset(file.Rows(), {1000, cos30, sin30, 2000, sin30, -cos30}, wkt, error);
  ASSERT_TRUE(raster) << error;
  NodeRowsCells cells;
  ASSERT_TRUE(cells.Open(file.Path(), file.Rows(), error)) << error;
  NorthUpGrid grid;
  grid.geotransform = {1100, 0.7, 0, 2040, 0, -0.7};
  grid.width = 250;
  grid.height = 190;
  NorthUpTiles tiles;
  ASSERT_TRUE(tiles.Open(raster.get(), grid, wkt, "+proj=noop", cells, 0, error)) << error;
  const GdalDataset target = GridWithoutCells(grid, wkt);
  CellLocator locator;
  ASSERT_TRUE(locator.Open(raster.get(), target.get(), "+proj=noop", 0.02, error)) << error;
  std::vector<std::uint32_t> numbers(static_cast<std::size_t>(grid.width));
  int outside = 0, without_hits = 0;
  for (const CellRect& rect : TilesOf(tiles.LevelSize(0), 64)) {
    TileCells tile;
    ASSERT_TRUE(tiles.Make(0, rect, tile, error)) << error;
    bool any = false;
    for (int y = 0; y < rect.height; ++y) {
      locator.LocateRow(rect.y + y, numbers);
      for (int x = 0; x < rect.width; ++x) {
        const std::size_t k = static_cast<std::size_t>(y) * rect.width + x;
        const std::uint32_t n = numbers[static_cast<std::size_t>(rect.x + x)];
        TileCells one;
        one.Reset({0, 0, 1, 1}, true);
        ASSERT_TRUE(cells.Gather(std::span(&n, 1), one, error)) << error;
        outside += n == 0;
        without_hits += n != 0 && one.valid[0] == 0;
        any = any || n != 0;
        ASSERT_EQ(std::tuple(tile.grey[k], tile.valid[k], tile.scan_a[k], tile.scan_b[k]),
                  std::tuple(one.grey[0], one.valid[0], one.scan_a[0], one.scan_b[0]))
            << "cell " << rect.x + x << ", " << rect.y + y;
      }
    }
    // A tile a node lies under is always said to be reached.
    if (any) {
      EXPECT_TRUE(tiles.Reaches(0, rect)) << rect.x << ", " << rect.y;
    }
  }
  EXPECT_GT(outside, 1000);
  EXPECT_GT(without_hits, 1000);
}

TEST(NodeRowsFile, RunawayRowCountsStopTheExportsNotTheDisc) {
  test::TempDir dir;
  NodeRowsFile file(dir.path(), "t");
  file.EmptyRows(kMaxExportRows + 1);
  EXPECT_FALSE(file.Ok());
  EXPECT_NE(file.Error().find("rows"), std::string::npos) << file.Error();
  EXPECT_EQ(file.Rows(), 0);
}

TEST(NodeRowsFile, TheWorkingFileGoesWithTheObject) {
  test::TempDir dir;
  std::string path;
  {
    NodeRowsFile file(dir.path(), "t");
    path = file.Path();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  NodeRowsFile nowhere(dir.path() + "/missing", "t");
  EXPECT_FALSE(nowhere.Ok());
  EXPECT_NE(nowhere.Error().find("missing"), std::string::npos) << nowhere.Error();
}

}  // namespace
}  // namespace cg
