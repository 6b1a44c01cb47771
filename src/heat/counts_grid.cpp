#include "heat/counts_grid.h"

#include <gdal.h>

#include <algorithm>
#include <limits>

#include "export/gdal_session.h"
#include "export/gis_raster.h"

namespace cg {
namespace {

// The largest raster read whole: the GIS exports write at most 100 million cells.
constexpr double kMaxCells = 100.0e6;

// Replaces a band's own nodata value (when it is not kNoCounts) by kNoCounts.
void MarkNoData(GDALRasterBandH band, std::vector<std::int16_t>& cells) {
  int has = 0;
  const double nodata = GDALGetRasterNoDataValue(band, &has);
  if (!has || nodata == kNoCounts || nodata < std::numeric_limits<std::int16_t>::min() ||
      nodata > std::numeric_limits<std::int16_t>::max()) {
    return;
  }
  const auto value = static_cast<std::int16_t>(nodata);
  std::replace(cells.begin(), cells.end(), value, kNoCounts);
}

}  // namespace

bool ReadCountsGrid(const std::string& path, CountsGrid& grid, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  const GdalDataset dataset(
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!dataset) {
    error = trap.Text("cannot open the file");
    return false;
  }
  GDALDatasetH d = dataset.get();
  if (GDALGetRasterCount(d) != 2 || GDALGetRasterDataType(GDALGetRasterBand(d, 1)) != GDT_Int16 ||
      GDALGetRasterDataType(GDALGetRasterBand(d, 2)) != GDT_Int16) {
    error = "not a counts raster (two Int16 bands of scan A and scan B)";
    return false;
  }
  Geotransform transform{};
  if (GDALGetGeoTransform(d, transform.data()) != CE_None) {
    error = "the raster has no georeference";
    return false;
  }
  const int width = GDALGetRasterXSize(d), height = GDALGetRasterYSize(d);
  if (width <= 0 || height <= 0 || static_cast<double>(width) * height > kMaxCells) {
    error = "the raster's size is out of range (" + std::to_string(width) + " x " +
            std::to_string(height) + " cells)";
    return false;
  }
  grid.Resize(width, height);
  grid.transform = transform;
  const char* wkt = GDALGetProjectionRef(d);
  grid.crs_wkt = wkt != nullptr ? wkt : "";
  std::vector<std::int16_t>* bands[] = {&grid.a, &grid.b};
  for (int band = 1; band <= 2; ++band) {
    std::vector<std::int16_t>& cells = *bands[band - 1];
    GDALRasterBandH h = GDALGetRasterBand(d, band);
    if (GDALRasterIO(h, GF_Read, 0, 0, width, height, cells.data(), width, height, GDT_Int16, 0,
                     0) != CE_None) {
      error = trap.Text("cannot read the counts");
      return false;
    }
    MarkNoData(h, cells);
  }
  // A cell without data in one band has none in the other.
  for (std::size_t i = 0; i < grid.Cells(); ++i) {
    if (grid.a[i] == kNoCounts || grid.b[i] == kNoCounts) grid.a[i] = grid.b[i] = kNoCounts;
  }
  return true;
}

}  // namespace cg
