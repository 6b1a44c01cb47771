// The rows the exports keep from the ortho's pass: what a record holds for each kind of node,
// the node numbers and the node nearest each north-up cell, and reading them back.
#include "export/node_rows_file.h"

#include <gtest/gtest.h>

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
  ASSERT_TRUE(rows.Read(file.Path(), file.Rows(), error)) << error;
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

TEST(NodeRowsFile, NodeNumbersAreARasterOnTheRowsGrid) {
  test::TempDir dir;
  NodeRowsFile file(dir.path(), "t");
  const std::vector<Node> nodes = EmptyNodes();
  const std::vector<std::uint8_t> grey(kRowNodes, 0);
  file.EmptyRows(1);
  file.GridRow(nodes, grey);
  file.GridRow(nodes, grey);
  ASSERT_TRUE(file.Flush());
  std::string error;
  GdalDataset raster = OpenNodeNumbers(file.Path(), file.Rows(), {0, 1, 0, 0, 0, -1}, "", error);
  ASSERT_TRUE(raster) << error;
  EXPECT_EQ(GDALGetRasterXSize(raster.get()), 1600);
  EXPECT_EQ(GDALGetRasterYSize(raster.get()), 3);
  std::uint32_t corners[4] = {};
  GDALRasterBandH band = GDALGetRasterBand(raster.get(), 1);
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 1, 1, &corners[0], 1, 1, GDT_UInt32, 0, 0), CE_None);
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 1599, 0, 1, 1, &corners[1], 1, 1, GDT_UInt32, 0, 0),
            CE_None);
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 2, 1, 1, &corners[2], 1, 1, GDT_UInt32, 0, 0), CE_None);
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 1599, 2, 1, 1, &corners[3], 1, 1, GDT_UInt32, 0, 0),
            CE_None);
  EXPECT_EQ(corners[0], 1u);
  EXPECT_EQ(corners[1], 1600u);
  EXPECT_EQ(corners[2], 3201u);
  EXPECT_EQ(corners[3], 4800u);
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
  GdalDataset raster =
      OpenNodeNumbers(file.Path(), file.Rows(), {1000, 1, 0, 2000, 0, -1}, wkt, error);
  ASSERT_TRUE(raster) << error;
  NorthUpGrid grid;
  grid.geotransform = {998.5, 2, 0, 2000.5, 0, -2};
  grid.width = 802;
  grid.height = 3;
  MemoryRaster numbers;
  ASSERT_TRUE(numbers.Create(grid, wkt, {GDT_UInt32}, error)) << error;
  ASSERT_TRUE(PlaceNodeNumbers(raster.get(), "+proj=noop", 0.02, numbers, {}, error)) << error;
  const std::uint32_t* cells = numbers.Cells<std::uint32_t>(1);
  const auto at = [&](int column, int row) { return cells[row * grid.width + column]; };
  const std::tuple<int, int, std::uint32_t> expected[] = {
      {0, 0, 0u},    {1, 0, 2u},      {800, 0, 1600u}, {801, 0, 0u},
      {1, 1, 3202u}, {800, 1, 4800u}, {1, 2, 0u},      {400, 2, 0u},
  };
  for (const auto& [column, row, number] : expected) {
    EXPECT_EQ(at(column, row), number) << "cell " << column << ", " << row;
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
