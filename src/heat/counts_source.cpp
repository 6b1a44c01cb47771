/*
 * Serves a counts raster as windows of two Int16 scans, either copied out of a grid in memory or
 * read from a file through GDAL. Both sources keep a description of the whole raster without
 * cells, and stamp its georeference, CRS and geometry on each window before filling it. For a
 * file, Open must succeed first: it sets the dataset, the description and the nodata values that
 * the later reads use.
 */
#include "heat/counts_source.h"

#include <gdal.h>

#include <algorithm>
#include <vector>

#include "export/gdal_session.h"

namespace cg {
namespace {

// The raster's description without its cells.
void DescribeRaster(const CountsGrid& from, CountsGrid& to) {
  to.width = to.raster_width = from.raster_width;
  to.height = to.raster_height = from.raster_height;
  to.transform = from.transform;
  to.crs_wkt = from.crs_wkt;
  to.geometry = from.geometry;
}

void WindowOf(const CountsGrid& raster, const CellRect& cells, CountsGrid& window) {
  window.ResizeWindow(cells.x, cells.y, cells.width, cells.height, raster.raster_width,
                      raster.raster_height);
  window.transform = raster.transform;
  window.crs_wkt = raster.crs_wkt;
  window.geometry = raster.geometry;
}

}  // namespace

MemoryCounts::MemoryCounts(const CountsGrid& grid) : grid_(grid) { DescribeRaster(grid, raster_); }

bool MemoryCounts::Read(const CellRect& cells, CountsGrid& window, std::string&) {
  WindowOf(raster_, cells, window);
  for (int y = 0; y < cells.height; ++y) {
    // The two offsets differ because the source row is found by its raster position, while the
    // window's rows are packed from 0: with 4 cells per row, row 2 starts at 8.
    const std::size_t from = grid_.Index(cells.x, cells.y + y);
    const std::size_t to = static_cast<std::size_t>(y) * cells.width;
    std::copy_n(grid_.a.begin() + static_cast<std::ptrdiff_t>(from), cells.width,
                window.OwnA().begin() + static_cast<std::ptrdiff_t>(to));
    std::copy_n(grid_.b.begin() + static_cast<std::ptrdiff_t>(from), cells.width,
                window.OwnB().begin() + static_cast<std::ptrdiff_t>(to));
  }
  return true;
}

bool CountsFile::Open(const std::string& path, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  // Tiles are decompressed on every core.
  const char* const open_options[] = {"NUM_THREADS=ALL_CPUS", nullptr};
  dataset_.reset(
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, open_options, nullptr));
  if (!dataset_) {
    error = trap.Text("cannot open the file");
    return false;
  }
  GDALDatasetH d = dataset_.get();
  // The band count is tested first, so that the short circuit keeps band 2 from being asked of a
  // raster with only one.
  if (GDALGetRasterCount(d) != 2 || GDALGetRasterDataType(GDALGetRasterBand(d, 1)) != GDT_Int16 ||
      GDALGetRasterDataType(GDALGetRasterBand(d, 2)) != GDT_Int16) {
    error = "not a counts raster (two Int16 bands of scan A and scan B)";
    return false;
  }
  CountsGrid& r = raster_;
  if (GDALGetGeoTransform(d, r.transform.data()) != CE_None) {
    error = "the raster has no georeference";
    return false;
  }
  r.width = r.raster_width = GDALGetRasterXSize(d);
  r.height = r.raster_height = GDALGetRasterYSize(d);
  const char* wkt = GDALGetProjectionRef(d);
  r.crs_wkt = wkt != nullptr ? wkt : "";
  const char* geometry = GDALGetMetadataItem(d, "CINDRAL_GEOMETRY", nullptr);
  r.geometry = geometry != nullptr ? geometry : "";
  for (int band = 0; band < 2; ++band) {
    int has = 0;
    const double nodata = GDALGetRasterNoDataValue(GDALGetRasterBand(d, band + 1), &has);
    // A band that declares no nodata falls back to kNoCounts, which Read then maps to itself.
    nodata_[band] = has ? nodata : kNoCounts;
  }
  return true;
}

bool CountsFile::MayHaveData(const CellRect& cells) {
  const int status = GDALGetDataCoverageStatus(GDALGetRasterBand(dataset_.get(), 1), cells.x,
                                               cells.y, cells.width, cells.height, 0, nullptr);
  // Only a status of empty without data gives false. A rectangle partly written has both flags and
  // must still be read, as must one whose coverage GDAL cannot tell.
  return (status & GDAL_DATA_COVERAGE_STATUS_EMPTY) == 0 ||
         (status & GDAL_DATA_COVERAGE_STATUS_DATA) != 0;
}

bool CountsFile::Read(const CellRect& cells, CountsGrid& window, std::string& error) {
  WindowOf(raster_, cells, window);
  GdalErrorTrap trap;
  // The file interleaves the two bands cell by cell: both are read together, so that each
  // block is decompressed once.
  std::vector<std::int16_t> both(2 * cells.Cells());
  int band_map[] = {1, 2};
  // Spacings are in bytes: 4 between cells, 2 between bands. With 3 cells per row, scan B of
  // column 1, row 1 lies at byte 12 + 4 + 2 = 18, element 9, which is 2 * k + 1 for k = 4.
  if (GDALDatasetRasterIO(dataset_.get(), GF_Read, cells.x, cells.y, cells.width, cells.height,
                          both.data(), cells.width, cells.height, GDT_Int16, 2, band_map, 4,
                          4 * static_cast<GSpacing>(cells.width), 2) != CE_None) {
    error = trap.Text("cannot read the counts");
    return false;
  }
  const std::span<std::int16_t> a = window.OwnA(), b = window.OwnB();
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Each band is compared with its own nodata value, as the two may differ.
    a[k] = both[2 * k] == nodata_[0] ? kNoCounts : both[2 * k];
    b[k] = both[2 * k + 1] == nodata_[1] ? kNoCounts : both[2 * k + 1];
  }
  return true;
}

}  // namespace cg
