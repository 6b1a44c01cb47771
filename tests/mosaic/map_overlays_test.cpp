#include "mosaic/map_overlays.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include <random>
#include <string>
#include <vector>

#include "mosaic/mosaic_grid.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

constexpr Rgb kGrey{154, 154, 154};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kRed{255, 0, 0};

TEST(ClipRect, SegmentVisibility) {
  ClipRect r;
  r.Set(-121.0, 45.0, -120.0, 44.0);  // left, top, right, bottom
  struct Case {
    const char* what;
    double x1, y1, x2, y2;
    bool visible;
  };
  const Case cases[] = {
      {"inside", -120.8, 44.2, -120.2, 44.8, true},
      {"crossing the whole box", -122.0, 44.5, -119.0, 44.5, true},
      {"from inside to outside", -120.5, 44.5, -118.0, 46.0, true},
      {"both west", -123.0, 44.1, -121.5, 44.9, false},
      {"both north", -120.9, 45.5, -120.1, 46.0, false},
      {"passing by the north-east corner", -120.5, 46.0, -119.0, 44.7, false},
      {"through the south-west corner point", -122.0, 43.0, -120.0, 45.0, true},
      {"touching the east edge", -119.0, 44.5, -120.0, 44.5, true},
      {"single point inside", -120.5, 44.5, -120.5, 44.5, true},
      {"single point on the top edge", -120.5, 45.0, -120.5, 45.0, true},
      {"single point outside", -119.5, 44.5, -119.5, 44.5, false},
      {"vertical, beyond the right edge", -119.5, 43.0, -119.5, 46.0, false},
      {"horizontal, below", -122.0, 43.5, -119.0, 43.5, false},
      // A shape whose box holds the mosaic's north-west corner only: the box's diagonal from
      // (min x, min y) to (max x, max y) misses the mosaic.
      {"box diagonal missing a corner overlap", -121.5, 44.9, -120.9, 45.5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.IsSegmentVisible(c.x1, c.y1, c.x2, c.y2), c.visible) << c.what;
  }
  // The box itself does reach the mosaic; so does a box that holds the whole mosaic.
  EXPECT_TRUE(r.OverlapsBox(-121.5, 44.9, -120.9, 45.5));
  EXPECT_TRUE(r.OverlapsBox(-125.0, 40.0, -115.0, 50.0));
  EXPECT_TRUE(r.OverlapsBox(-120.0, 45.0, -119.0, 46.0));  // corner point shared
  EXPECT_FALSE(r.OverlapsBox(-119.9, 44.0, -119.0, 46.0));
}

// A mosaic raster of 40 x 30 cells whose north-west cell centre lies at (500000, 4983000)
// on the grid of meridian -120.
struct Canvas {
  const Georeference georef = Georeference::AboutMeridian(-120, kDatumWgs84);
  BilHeader raster;
  Image image = *Image::Create24(40, 30, kGrey);

  Canvas() {
    GridBox box;
    box.Add(500000.0, 4983000.0);
    box.Add(500000.0 + 38 * kMosaicCellSize, 4983000.0 - 28 * kMosaicCellSize);
    raster = *MosaicRasterFor(box);
  }
  // Geographic coordinates (GRS 80) of the centre of cell (x, y) plus a fraction of a cell.
  void LonLat(double x, double y, double& lon, double& lat) {
    double e = 0, n = 0;
    pix_2_world(x + 0.5, y + 0.5, e, n, raster);
    georef.TmToGeo(n, e, lat, lon, kDatumGrs80);
  }
  Rgb At(int x, int y) const {
    const std::uint8_t* p = image.Row(y).data() + 3 * x;
    return {p[0], p[1], p[2]};
  }
};

// Writes a line layer: one shape per list of (cell x, cell y) positions on the canvas.
std::string WriteLayer(Canvas& canvas, const std::string& stem,
                       const std::vector<std::vector<std::pair<double, double>>>& shapes) {
  SHPHandle shp = SHPCreate(stem.c_str(), SHPT_ARC);
  EXPECT_NE(shp, nullptr);
  for (const auto& cells : shapes) {
    std::vector<double> x, y;
    for (const auto& [cx, cy] : cells) {
      double lon = 0, lat = 0;
      canvas.LonLat(cx, cy, lon, lat);
      x.push_back(lon);
      y.push_back(lat);
    }
    SHPObject* obj =
        SHPCreateSimpleObject(SHPT_ARC, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
    SHPWriteObject(shp, -1, obj);
    SHPDestroyObject(obj);
  }
  SHPClose(shp);
  return stem;
}

TEST(DrawShapeLayer, MarksEachVertexWithACrossInItsCell) {
  test::TempDir dir;
  Canvas c;
  // Vertices only: the segment between (5, 5) and (20, 5) is not drawn.
  const std::string layer = WriteLayer(c, dir / "roads", {{{5, 5}, {20, 5}}, {{39.2, 10}}});
  DrawShapeLayer(c.raster, c.image, kGreen, layer, true, c.georef);
  for (const auto& [x, y] : {std::pair{5, 5}, {4, 5}, {6, 5}, {5, 4}, {5, 6}, {20, 5}, {39, 10}}) {
    EXPECT_EQ(c.At(x, y), kGreen) << x << "," << y;
  }
  EXPECT_EQ(c.At(4, 4), kGrey);  // a cross, not a square
  EXPECT_EQ(c.At(12, 5), kGrey);
  EXPECT_EQ(c.At(38, 10), kGreen);

  Canvas thin;
  DrawShapeLayer(thin.raster, thin.image, kGreen, layer, false, thin.georef);
  EXPECT_EQ(thin.At(5, 5), kGreen);
  EXPECT_EQ(thin.At(4, 5), kGrey);
}

TEST(DrawShapeLayer, VertexJustOutsideColoursItsNeighbourInside) {
  test::TempDir dir;
  Canvas c;
  const std::string layer = WriteLayer(c, dir / "edge", {{{-1, 12}, {40, 20}, {10, -1}}});
  DrawShapeLayer(c.raster, c.image, kBlue, layer, true, c.georef);
  EXPECT_EQ(c.At(0, 12), kBlue);
  EXPECT_EQ(c.At(39, 20), kBlue);
  EXPECT_EQ(c.At(10, 0), kBlue);
  EXPECT_EQ(c.At(1, 12), kGrey);
}

TEST(DrawShapeLayer, TheShapeBoxDecidesWhetherItsVerticesAreRead) {
  test::TempDir dir;
  Canvas c;
  // Vertices inside the mosaic, but a stored box two degrees further east: the shape is
  // skipped without reading its vertices; the same shape with its true box is drawn.
  SHPHandle shp = SHPCreate((dir / "boxed").c_str(), SHPT_ARC);
  for (const auto& [row, shift] : {std::pair{10, 2.0}, {18, 0.0}}) {
    double lon = 0, lat = 0;
    c.LonLat(10, row, lon, lat);
    double x[2] = {lon, lon};
    double y[2] = {lat, lat};
    SHPObject* obj = SHPCreateSimpleObject(SHPT_ARC, 2, x, y, nullptr);
    obj->dfXMin += shift;
    obj->dfXMax += shift;
    SHPWriteObject(shp, -1, obj);
    SHPDestroyObject(obj);
  }
  SHPClose(shp);
  DrawShapeLayer(c.raster, c.image, kBlue, dir / "boxed", true, c.georef);
  EXPECT_EQ(c.At(10, 10), kGrey);
  EXPECT_EQ(c.At(10, 18), kBlue);
}

TEST(DrawMapOverlays, LayersInOrderFromTheFirstFolderHoldingThem) {
  test::TempDir dir;
  ASSERT_TRUE(MakeDirectory(dir / "disc"));
  ASSERT_TRUE(MakeDirectory(dir / "program"));
  Canvas c;
  c.image.MutableRow(8)[3 * 8] = 255;  // a red no-data cell under the crossing
  c.image.MutableRow(8)[3 * 8 + 1] = 0;
  c.image.MutableRow(8)[3 * 8 + 2] = 0;
  // The disc holds the highways (upper-case names, as a Windows disc may) and the rivers; the
  // program's folder holds all three, its highways elsewhere.
  WriteLayer(c, dir / "disc/HIGHWAYS", {{{8, 8}, {30, 20}}});
  WriteLayer(c, dir / "disc/hydrolin", {{{8, 8}}});
  WriteLayer(c, dir / "program/highways", {{{2, 25}}});
  WriteLayer(c, dir / "program/interst", {{{8, 8}, {30, 20}}});
  WriteLayer(c, dir / "program/hydrolin", {{{35, 2}}});
  DrawMapOverlays(c.raster, c.image, {dir / "missing", dir / "disc", dir / "program"}, c.georef);
  EXPECT_EQ(c.At(8, 8), kCyan);    // rivers over interstates over highways, and over red
  EXPECT_EQ(c.At(30, 20), kBlue);  // interstates over highways
  EXPECT_EQ(c.At(2, 25), kGrey);   // the program's highways are not used: the disc has them
  EXPECT_EQ(c.At(35, 2), kGrey);
  EXPECT_NE(c.At(8, 8), kRed);
}

// Truncated and garbled layers are skipped (or drawn as far as they can be read) without a
// crash or a read outside the files; the sanitizer build checks the reads.
TEST(DrawShapeLayer, DamagedShapefilesNeverCrash) {
  test::TempDir dir;
  Canvas c;
  std::vector<std::vector<std::pair<double, double>>> shapes;
  for (int i = 0; i < 12; ++i) shapes.push_back({{1.0 * i, 2.0}, {3.0 * i, 20.0}, {5.0, 1.0 * i}});
  WriteLayer(c, dir / "good", shapes);
  const std::string shp = test::ReadFileBytes(dir / "good.shp");
  const std::string shx = test::ReadFileBytes(dir / "good.shx");
  ASSERT_GT(shp.size(), 200u);
  ASSERT_GT(shx.size(), 100u);
  std::mt19937 random(7);
  auto draw = [&](const std::string& shp_bytes, const std::string& shx_bytes) {
    dir.WriteFile("bad.shp", shp_bytes);
    dir.WriteFile("bad.shx", shx_bytes);
    DrawShapeLayer(c.raster, c.image, kGreen, dir / "bad", true, c.georef);
  };
  for (std::size_t cut : {0ul, 50ul, 99ul, 100ul, 108ul, 150ul, shp.size() / 2, shp.size() - 1}) {
    draw(shp.substr(0, cut), shx);
  }
  for (std::size_t cut : {0ul, 60ul, 100ul, 107ul, shx.size() - 3}) draw(shp, shx.substr(0, cut));
  for (int round = 0; round < 300; ++round) {
    std::string bad_shp = shp;
    std::string bad_shx = shx;
    std::string& target = round % 2 == 0 ? bad_shp : bad_shx;
    for (int k = 0; k < 6; ++k) {
      target[random() % target.size()] = static_cast<char>(random() % 3 == 0 ? 0xff : random());
    }
    draw(bad_shp, bad_shx);
  }
  draw(shp, "");  // no index
  draw(std::string(1000, '\xff'), std::string(300, '\x7f'));
  SUCCEED();
}

}  // namespace
}  // namespace cg
