#include "mosaic/mosaic_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

namespace cg {
namespace {

TEST(MosaicRaster, SizeAndPlacementOfTheCells) {
  // A north-up ortho of 2000 lines with 5 m cells: its band spans 1600 x 1272 ortho cells.
  GridBox box;
  for (const double i : {32.0, 1632.0}) {
    for (const double j : {609.0, 2000.0 - 119.0}) box.Add(5.0 * i + 600000.0, -5.0 * j + 4.9e6);
  }
  const std::optional<BilHeader> raster = MosaicRasterFor(box);
  ASSERT_TRUE(raster);
  EXPECT_EQ(raster->x, 316);
  EXPECT_EQ(raster->y, 252);
  // The centre of cell (0, 0) is the box's north-west corner; cell c spans c .. c + 1.
  double col = 0, row = 0;
  world_2_pix(box.min_x, box.max_y, col, row, *raster);
  EXPECT_DOUBLE_EQ(col, 0.5);
  EXPECT_DOUBLE_EQ(row, 0.5);
  world_2_pix(box.min_x + 10 * kMosaicCellSize, box.max_y - 3 * kMosaicCellSize, col, row, *raster);
  EXPECT_NEAR(col, 10.5, 1e-4);
  EXPECT_NEAR(row, 3.5, 1e-4);

  EXPECT_FALSE(MosaicRasterFor(GridBox{}));  // nothing read
  GridBox wide = box;
  wide.Add(box.min_x + kMaxMosaicSide * kMosaicCellSize, box.max_y);
  EXPECT_FALSE(MosaicRasterFor(wide));
  GridBox bad = box;
  bad.Add(NAN, 1.0);
  bad.max_x = INFINITY;
  EXPECT_FALSE(MosaicRasterFor(bad));
}

TEST(MosaicGrey, TheOrthoPaletteGreys) {
  EXPECT_EQ(OrthoPaletteGrey(0), 255);
  EXPECT_EQ(OrthoPaletteGrey(100), 216);
  EXPECT_EQ(OrthoPaletteGrey(199), 100);
  EXPECT_EQ(OrthoPaletteGrey(254), 2);
}

// A 20 x 10 mosaic whose cells are exactly the ortho's cells: ortho column 33 + c of band row
// 609 + r lies in cell (c, r).
struct Fixture {
  BilHeader raster;
  Image image = *Image::Create24(20, 10, {kMosaicBackground, kMosaicBackground, kMosaicBackground});
  OrthoPlacement ortho;

  Fixture() {
    GridBox box;
    box.Add(0.5 * kMosaicCellSize, 4.9e6 - 0.5 * kMosaicCellSize);
    box.Add(18.5 * kMosaicCellSize, 4.9e6 - 8.5 * kMosaicCellSize);
    raster = *MosaicRasterFor(box);
    EXPECT_EQ(raster.x, image.Width());
    EXPECT_EQ(raster.y, image.Height());
    ortho.from.transform = {.a = kMosaicCellSize,
                            .c = -33 * kMosaicCellSize,
                            .e = -kMosaicCellSize,
                            .f = 4.9e6 + 609 * kMosaicCellSize};
  }
  void Composite(std::vector<std::uint8_t> imagery, int band_row = 0) {
    std::vector<std::uint8_t> line(kOrthoLineWidth, 0);
    line[5] = line[1700] = kOrthoInk;  // margin marks are never drawn
    std::copy(imagery.begin(), imagery.end(), line.begin() + kOrthoLeftMargin);
    MosaicCompositor(image, raster).CompositeRow(ortho, line, kOrthoBandTopRow + band_row);
  }
  int Red(int x, int y = 0) const { return image.Row(y)[3 * x]; }
  Rgb At(int x, int y = 0) const {
    const std::uint8_t* p = image.Row(y).data() + 3 * x;
    return {p[0], p[1], p[2]};
  }
};

// The cells an ortho row should reach: those holding the centres of the given columns.
std::vector<bool> CellsOfCentres(MosaicCompositor& compositor, const OrthoPlacement& ortho,
                                 const BilHeader& raster, int first, int last, int row) {
  std::vector<bool> cells(static_cast<std::size_t>(raster.x * raster.y), false);
  for (int c = first; c <= last; ++c) {
    const auto [x, y] = compositor.PixelCentre(ortho, c, row);
    const double cx = std::floor((x - raster.x_min) / kMosaicCellSize);
    const double cy = std::floor((raster.y_max - y) / kMosaicCellSize);
    if (cx < 0 || cy < 0 || cx >= raster.x || cy >= raster.y) continue;
    cells[static_cast<std::size_t>(cy * raster.x + cx)] = true;
  }
  return cells;
}

void ExpectTouchedCells(const Image& image, const std::vector<bool>& cells) {
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      ASSERT_EQ(image.Row(y)[3 * x] != kMosaicBackground,
                cells[static_cast<std::size_t>(y * image.Width() + x)])
          << x << "," << y;
    }
  }
}

TEST(MosaicCompositor, GreysNoDataAndTheEndsOfARow) {
  Fixture f;
  // Ends of 0, 100 and 253 are background; the same values inside the row are imagery.
  f.Composite({0, 100, 253, 254, 100, 0, 60, 255, 253, 100, 0});
  for (const int x : {0, 1, 2, 8, 9, 10}) EXPECT_EQ(f.Red(x), kMosaicBackground) << x;
  EXPECT_EQ(f.At(3), (Rgb{2, 2, 2}));
  EXPECT_EQ(f.At(4), (Rgb{216, 216, 216}));
  EXPECT_EQ(f.Red(5), 255);  // white inside the row
  EXPECT_EQ(f.Red(6), 241);
  EXPECT_EQ(f.At(7), (Rgb{255, 0, 0}));

  // A second ortho over the same cells: greys are averaged (white too), and data replaces the
  // red of a cell that nothing with data had reached.
  f.Composite({0, 200, 0, 100, 10, 10, 100, 10});
  EXPECT_EQ(f.Red(1), 98);   // on the background: its own grey
  EXPECT_EQ(f.Red(2), 255);  // 0 inside the row
  EXPECT_EQ(f.Red(3), (216 + 2) / 2);
  EXPECT_EQ(f.Red(4), (255 + 216) / 2);
  EXPECT_EQ(f.Red(5), 255);
  EXPECT_EQ(f.Red(6), (216 + 241) / 2);
  EXPECT_EQ(f.At(7), (Rgb{255, 255, 255}));

  // A pixel without data leaves a cell with data as it was.
  f.Composite({0, 255, 0, 255, 255, 255, 255, 255});
  EXPECT_EQ(f.At(1), (Rgb{98, 98, 98}));
  EXPECT_EQ(f.At(3), (Rgb{109, 109, 109}));
  EXPECT_EQ(f.At(5), (Rgb{255, 255, 255}));
  EXPECT_EQ(f.At(7), (Rgb{255, 255, 255}));
}

TEST(MosaicCompositor, AveragesAndTheEmptyGrey) {
  Fixture f;
  f.Composite({1, 199, 1});  // grey 100
  ASSERT_EQ(f.Red(1), 100);
  f.Composite({1, 200, 1});
  EXPECT_EQ(f.Red(1), 99);  // (98 + 100) div 2
  // A cell whose average came to 154 counts as empty for the next pixel.
  Fixture g;
  g.Composite({1, 106, 1});  // grey 211
  g.Composite({1, 200, 1});  // (211 + 98) div 2
  ASSERT_EQ(g.Red(1), 154);
  g.Composite({1, 254, 1});
  EXPECT_EQ(g.Red(1), 2);
}

TEST(MosaicCompositor, PixelsLandInTheCellHoldingTheirCentre) {
  // Ortho cells of 10 m with a track of 30 degrees: each pixel centre goes to the cell that
  // holds it, and no other cell is touched.
  Fixture f;
  const double a = 10 * std::cos(-0.5235987755982988);
  const double b = 10 * std::sin(-0.5235987755982988);
  f.ortho.from.transform = {a, b, 100.0 - a * 33 - b * 609, b, -a, 4.9e6 - 50.0 - b * 33 + a * 609};
  std::vector<std::uint8_t> imagery(40);
  for (int c = 0; c < 40; ++c) imagery[c] = static_cast<std::uint8_t>(1 + c);
  f.Composite(imagery);
  MosaicCompositor compositor(f.image, f.raster);
  ExpectTouchedCells(f.image, CellsOfCentres(compositor, f.ortho, f.raster, 33, 72, 609));
}

TEST(MosaicCompositor, ReprojectedRowsMatchTheExactConversion) {
  // An ortho on the grid of meridian -121 placed on a mosaic about -120: every pixel of a row
  // lands in the cell the exact conversion gives, although only every 16th is converted.
  OrthoPlacement ortho;
  ortho.from = Georeference::AboutMeridian(-121, kDatumWgs84);
  // About 40 km east of -121: near -120.5.
  ortho.from.transform = {.a = 6.5, .c = 640000.0, .e = -6.5, .f = 4.93e6};
  ortho.to = Georeference::AboutMeridian(-120, kDatumWgs84);
  ortho.reproject = true;
  Image probe_image = *Image::Create24(1, 1, {});
  MosaicCompositor probe(probe_image, BilHeader{});
  const auto [x0, y0] = probe.PixelCentre(ortho, 33, 700);
  const auto [x1, y1] = probe.PixelCentre(ortho, 1632, 700);
  GridBox box;
  box.Add(x0 - 100, y0 + 100);
  box.Add(x1 + 100, y1 - 100);
  const BilHeader raster = *MosaicRasterFor(box);
  Image image = *Image::Create24(raster.x, raster.y, {154, 154, 154});
  std::vector<std::uint8_t> line(kOrthoLineWidth, 0);
  for (int c = kOrthoLeftMargin; c <= kOrthoLastImageryColumn; ++c) line[c] = 1;
  MosaicCompositor(image, raster).CompositeRow(ortho, line, 700);
  ExpectTouchedCells(
      image, CellsOfCentres(probe, ortho, raster, kOrthoLeftMargin, kOrthoLastImageryColumn, 700));
  // The conversion moved the row: about 40 km from -121 is about 39 km from -120.
  EXPECT_GT(std::abs(x0 - (640000.0 + 6.5 * 33.5)), 10000.0);
}

TEST(MosaicWorldFile, CentreOfTheNorthWestCellAndTheTurnOfTheGrid) {
  const Georeference georef = Georeference::AboutMeridian(-120, kDatumWgs84);
  GridBox box;
  box.Add(530000.0, 4985000.0);  // near 45 N 119.6 W, east of the meridian
  box.Add(530000.0 + 399 * kMosaicCellSize, 4985000.0 - 299 * kMosaicCellSize);
  const BilHeader raster = *MosaicRasterFor(box);
  const std::string text = MosaicWorldFileText(raster, georef);
  double v[6] = {};
  ASSERT_EQ(std::sscanf(text.c_str(), "%lf\n%lf\n%lf\n%lf\n%lf\n%lf\n", &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5]),
            6)
      << text;
  EXPECT_GT(v[0], 0);  // east per column
  EXPECT_LT(v[3], 0);  // south per row
  // East of the meridian grid north points east of true north: going east along a row the
  // latitude falls, and going south along a column so does the longitude.
  EXPECT_LT(v[1], 0);
  EXPECT_LT(v[2], 0);
  // Cell centres through the six values lie where the grid puts them: the middle exactly, the
  // corners of this 10 x 7.6 km map within 4 m (a sixth of a cell).
  const double metres_per_lon = 111320.0 * std::cos(45.0 * M_PI / 180);
  for (const auto& [col, row, metres] :
       {std::tuple{0, 0, 4.0}, {399, 299, 4.0}, {399, 0, 4.0}, {0, 299, 4.0}, {200, 150, 0.01}}) {
    double lat = 0, lon = 0;
    georef.TmToGeo(4985000.0 - row * kMosaicCellSize, 530000.0 + col * kMosaicCellSize, lat, lon,
                   kDatumWgs84);
    EXPECT_NEAR((v[4] + col * v[0] + row * v[2] - lon) * metres_per_lon, 0, metres)
        << col << "," << row;
    EXPECT_NEAR((v[5] + col * v[1] + row * v[3] - lat) * 111130.0, 0, metres) << col << "," << row;
  }
}

}  // namespace
}  // namespace cg
