// The rows the exports keep from the ortho's pass: what a record holds for each kind of node,
// the node numbers and the node nearest each north-up cell, and reading them back.
#include "export/node_rows_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <tuple>
#include <vector>

#include "export/node_rows_raster.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

std::vector<Node> EmptyNodes() { return std::vector<Node>(kRowNodes, Node{}); }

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

  NodeRows rows;
  std::string error;
  ASSERT_TRUE(rows.Map(file.Path(), file.Rows(), error)) << error;
  const auto value = [&](std::uint32_t number) {
    const std::uint8_t* v = rows.Values(number);
    return std::tuple{v[0], static_cast<std::int16_t>(v[1] | v[2] << 8),
                      static_cast<std::int16_t>(v[3] | v[4] << 8)};
  };
  struct Case {
    std::uint32_t number;
    std::uint8_t grey;
    std::int16_t a, b;
  };
  for (const Case c :
       {Case{1, 17, 750, 1500}, Case{2, 100, -3, 4}, Case{3, 255, kCountsNoData, kCountsNoData},
        Case{4, 100, 32767, -32767}, Case{5, 100, kCountsNoData, kCountsNoData},  // no hits
        Case{1601, 0, kCountsNoData, kCountsNoData},                              // an empty row
        Case{3 * 1600 + 1, 17, 750, 1500}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(value(c.number), std::tuple(c.grey, c.a, c.b));
  }
  EXPECT_EQ(rows.Values(0), nullptr);
  EXPECT_EQ(rows.Values(4 * 1600 + 1), nullptr);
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
  MemoryRaster cells;
  ASSERT_TRUE(cells.Create(grid, wkt, {GDT_Byte}, error)) << error;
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

// Rows turned by 30 degrees under a grid of smaller cells, larger than the blocks the cells are
// placed in: every cell holds the grey, validity and counts of the node the locator finds, on
// one thread or several.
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
  NodeRows rows;
  ASSERT_TRUE(rows.Map(file.Path(), file.Rows(), error)) << error;
  NorthUpGrid grid;
  grid.geotransform = {1100, 0.7, 0, 2040, 0, -0.7};
  grid.width = 250;
  grid.height = 190;
  // One thread, and more threads than the grid has bands of cells.
  for (const int threads : {1, 5}) {
    SCOPED_TRACE(threads);
    MemoryRaster picture, counts;
    ASSERT_TRUE(picture.Create(grid, wkt, {GDT_Byte, GDT_Byte}, error)) << error;
    ASSERT_TRUE(counts.Create(grid, wkt, {GDT_Int16, GDT_Int16}, error)) << error;
    ASSERT_TRUE(
        PlaceNodes(raster.get(), "+proj=noop", 0.02, rows, threads, picture, counts, {}, error))
        << error;

    CellLocator locator;
    ASSERT_TRUE(locator.Open(raster.get(), picture.get(), "+proj=noop", 0.02, error)) << error;
    std::vector<std::uint32_t> numbers(static_cast<std::size_t>(grid.width));
    int outside = 0, without_hits = 0;
    for (int row = 0; row < grid.height; ++row) {
      locator.LocateRow(row, numbers);
      for (int column = 0; column < grid.width; ++column) {
        const std::size_t i = static_cast<std::size_t>(row) * grid.width + column;
        const std::uint8_t* v = rows.Values(numbers[column]);
        const std::int16_t a = v ? static_cast<std::int16_t>(v[1] | v[2] << 8) : kCountsNoData;
        const std::int16_t b = v ? static_cast<std::int16_t>(v[3] | v[4] << 8) : kCountsNoData;
        outside += v == nullptr;
        without_hits += v != nullptr && a == kCountsNoData;
        ASSERT_EQ(std::tuple(picture.Cells<std::uint8_t>(1)[i], picture.Cells<std::uint8_t>(2)[i],
                             counts.Cells<std::int16_t>(1)[i], counts.Cells<std::int16_t>(2)[i]),
                  std::tuple(v ? v[0] : 0, a != kCountsNoData ? 255 : 0, a, b))
            << "cell " << column << ", " << row;
      }
    }
    EXPECT_GT(outside, 1000);
    EXPECT_GT(without_hits, 1000);
  }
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
