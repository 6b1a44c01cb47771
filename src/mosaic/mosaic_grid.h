// The mosaic's map: a north-up raster of 25.400309 m cells on the Transverse Mercator grid of
// the orthos, and the compositing of ortho picture lines into it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bil/bil.h"
#include "geo/projection.h"
#include "imageio/image.h"
#include "ortho/ortho_annotations.h"
#include "ortho/ortho_tiff.h"
#include "ortho/scanner_geometry.h"

namespace cg {

inline constexpr double kMosaicCellSize = 25.400309;    // metres, both axes (scale 1 : 200000)
inline constexpr std::uint8_t kMosaicBackground = 154;  // grey of cells no ortho reached

// The ortho picture as the ortho file lays it out (1728-byte lines, imagery in columns 33..1632)
// and the part of it the mosaic composites: the imagery band from picture row 609 down to row
// H - 120, of which H - 729 rows are read.
inline constexpr int kOrthoLastImageryColumn = kOrthoLeftMargin + kNodeGridSize - 1;
inline constexpr int kOrthoBandTopRow = 609;
inline constexpr std::uint32_t kOrthoNonBandRows = 729;
// Ortho bytes that are background at the ends of a row: the empty margin (0), a cell without
// data (kOrthoEmptyCell) and an annotation mark (kOrthoInk).
inline constexpr std::uint8_t kOrthoMargin = 0;
inline constexpr std::uint8_t kOrthoNoData = 255;  // red where no pixel with data lands

// Largest mosaic side in cells (500 km); a group spread wider is not mosaicked.
inline constexpr int kMaxMosaicSide = 20000;
// Largest mosaic in cells (about 250 km square, 300 MB of picture): a group spread wider than a
// mission flies is taken for damaged navigation, not mosaicked.
inline constexpr std::int64_t kMaxMosaicCells = 100'000'000;

// A point of the mosaic's grid: easting x and northing y, metres.
struct GridPosition {
  double x = 0.0;
  double y = 0.0;
};

// Grid box (metres) of the imagery a set of orthos covers.
struct GridBox {
  double min_x = 9.99e99;
  double max_x = -9.99e99;
  double min_y = 9.99e99;
  double max_y = -9.99e99;
  void Add(double x, double y);
  bool Empty() const { return min_x > max_x || min_y > max_y; }
};

// The mosaic raster description for a box: cells of kMosaicCellSize, the centre of cell (0, 0)
// at (min_x, max_y), rows running south, trunc(extent / cell + 1) + 1 cells each way. nullopt
// when the box is empty, not finite or wider than kMaxMosaicSide cells or larger than
// kMaxMosaicCells.
std::optional<BilHeader> MosaicRasterFor(const GridBox& box);

// The grey (255 white) the ortho palette shows for value v (0 white .. 253 near black): the
// grey each ortho pixel brings into the mosaic.
std::uint8_t OrthoPaletteGrey(int v);

// Converts the grid point (x, y) (easting, northing in metres) from the grid of `from` to the
// grid of `to`, in place, through geographic coordinates: inverted on the ellipsoid of `from`
// and projected on that of `to` (no datum shift).
void ReprojectToMeridian(const Georeference& from, double& x, double& y, const Georeference& to);

// How one ortho's picture points reach the mosaic grid.
struct OrthoPlacement {
  Georeference from;       // the ortho's: its transform, about the meridian of its grid
  Georeference to;         // the mosaic's grid
  bool reproject = false;  // the two meridians differ
};

// Composites ortho picture lines into the 24-bit mosaic image.
class MosaicCompositor {
 public:
  MosaicCompositor(Image& image, const BilHeader& raster);

  // Grid position (easting, northing; metres, about the mosaic's meridian) of the centre of
  // picture pixel (column, row) of an ortho.
  GridPosition PixelCentre(const OrthoPlacement& ortho, int column, int row);

  // Composites the imagery of picture row `row` of an ortho. Its ends are trimmed of bytes 0,
  // 100 and 253; each remaining pixel goes to the mosaic cell holding its centre. 255 (no data)
  // makes a cell red only while nothing else reached it; any other value gives the grey the
  // ortho shows for it, averaged with the cell's grey unless the cell shows the background or
  // is red.
  void CompositeRow(const OrthoPlacement& ortho, std::span<const std::uint8_t> line, int row);

 private:
  // Grid positions of the pixel centres of columns first..last of a row, into xs_ and ys_.
  void RowPositions(const OrthoPlacement& ortho, int first, int last, int row);

  Image& image_;
  BilHeader raster_;
  std::array<double, kOrthoLineWidth> xs_{};
  std::array<double, kOrthoLineWidth> ys_{};
};

// Columns between exact reprojections of a row; the points between are interpolated (the
// meridian change is smooth: the difference is far below a millimetre).
inline constexpr int kReprojectionKnotSpacing = 16;

// Text of the world file, in WGS 84 degrees about the mosaic's meridian: six lines
// "%.10f": longitude and latitude steps per column, longitude and latitude steps per row, and
// the longitude and latitude of the centre of the north-west cell. The middle of the map is
// placed exactly; elsewhere cells are placed within a fraction of a cell over tens of
// kilometres (a degree grid cannot follow a metre grid exactly).
std::string MosaicWorldFileText(const BilHeader& raster, const Georeference& georef);

}  // namespace cg
