/*
 * Loads a two-band raster of scan counts whole into memory through GDAL. The dataset is checked
 * for band layout, georeference and size before any cell is allocated, and the first failure ends
 * the read with an error text. Cells are then copied strip by strip from an interleaved buffer
 * into the grid's two arrays, and last each band's own nodata value is rewritten to the one marker
 * that CountsGrid::HasData tests.
 */
#include "heat/counts_grid.h"

#include <gdal.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "export/gdal_session.h"
#include "export/gis_raster.h"

namespace cg {
namespace {

// The largest raster read whole: the GIS exports write at most 100 million cells.
constexpr double kMaxCells = 100.0e6;

// Replaces a band's own nodata value (when it is not kNoCounts) by kNoCounts.
void MarkNoData(GDALRasterBandH band, std::span<std::int16_t> cells) {
  int has = 0;
  const double nodata = GDALGetRasterNoDataValue(band, &has);
  // The range test comes before the cast because converting a double beyond Int16's range is
  // undefined, and no cell could hold such a value anyway.
  if (!has || nodata == kNoCounts || nodata < std::numeric_limits<std::int16_t>::min() ||
      nodata > std::numeric_limits<std::int16_t>::max()) {
    return;
  }
  const auto value = static_cast<std::int16_t>(nodata);
  std::replace(cells.begin(), cells.end(), value, kNoCounts);
}

}  // namespace

std::optional<CountsGrid> ReadCountsGrid(const std::string& path, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  // Tiles are decompressed on every core.
  const char* const open_options[] = {"NUM_THREADS=ALL_CPUS", nullptr};
  const GdalDataset dataset(
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, open_options, nullptr));
  if (!dataset) {
    error = trap.Text("cannot open the file");
    return std::nullopt;
  }
  GDALDatasetH d = dataset.get();
  // The type must be checked here, since GDAL would silently convert other types to the Int16
  // buffer below.
  if (GDALGetRasterCount(d) != 2 || GDALGetRasterDataType(GDALGetRasterBand(d, 1)) != GDT_Int16 ||
      GDALGetRasterDataType(GDALGetRasterBand(d, 2)) != GDT_Int16) {
    error = "not a counts raster (two Int16 bands of scan A and scan B)";
    return std::nullopt;
  }
  Geotransform transform{};
  if (GDALGetGeoTransform(d, transform.data()) != CE_None) {
    error = "the raster has no georeference";
    return std::nullopt;
  }
  const int width = GDALGetRasterXSize(d), height = GDALGetRasterYSize(d);
  // The product is taken in double because 50000 x 50000 is 2.5e9, which overflows int. The limit
  // also keeps the line spacing 4 * width below within int.
  if (width <= 0 || height <= 0 || static_cast<double>(width) * height > kMaxCells) {
    error = "the raster's size is out of range (" + std::to_string(width) + " x " +
            std::to_string(height) + " cells)";
    return std::nullopt;
  }
  CountsGrid grid;
  grid.Resize(width, height);
  grid.transform = transform;
  const char* wkt = GDALGetProjectionRef(d);
  grid.crs_wkt = wkt != nullptr ? wkt : "";
  const char* geometry = GDALGetMetadataItem(d, "CINDRAL_GEOMETRY", nullptr);
  grid.geometry = geometry != nullptr ? geometry : "";
  // The file interleaves the two bands cell by cell: both are read together, a strip of tiles
  // at a time, so that each tile is decompressed once.
  int block_width = 0, block_height = 0;
  GDALGetBlockSize(GDALGetRasterBand(d, 1), &block_width, &block_height);
  const int strip = std::max(1, block_height);
  std::vector<std::int16_t> cells(static_cast<std::size_t>(width) * strip * 2);
  int band_map[] = {1, 2};
  const std::span<std::int16_t> a = grid.OwnA(), b = grid.OwnB();
  for (int row = 0; row < height; row += strip) {
    // The last strip may be shorter: 1000 rows in strips of 512 are read as 512 and 488.
    const int rows = std::min(strip, height - row);
    // The spacings are in bytes: 4 from cell to cell, 2 from band to band, so cell k has scan A at
    // index 2k and scan B at 2k + 1.
    if (GDALDatasetRasterIO(d, GF_Read, 0, row, width, rows, cells.data(), width, rows, GDT_Int16,
                            2, band_map, 4, 4 * width, 2) != CE_None) {
      error = trap.Text("cannot read the counts");
      return std::nullopt;
    }
    const std::size_t first = static_cast<std::size_t>(row) * width;
    for (std::size_t k = 0; k < static_cast<std::size_t>(rows) * width; ++k) {
      a[first + k] = cells[2 * k];
      b[first + k] = cells[2 * k + 1];
    }
  }
  // Each band is marked with its own nodata value, as the two may differ.
  MarkNoData(GDALGetRasterBand(d, 1), a);
  MarkNoData(GDALGetRasterBand(d, 2), b);
  return grid;
}

}  // namespace cg
