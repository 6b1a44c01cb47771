#include "export/node_rows_raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "export/gdal_session.h"

namespace cg {
namespace {

std::int16_t GetInt16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

}  // namespace

GdalDataset RowsGridDataset(std::int64_t rows, const Geotransform& geotransform,
                            const std::string& wkt, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  GDALDriverH mem = GDALGetDriverByName("MEM");
  GdalDataset grid(
      rows > 0 && rows <= kMaxExportRows && mem != nullptr
          ? GDALCreate(mem, "", kRowNodes, static_cast<int>(rows), 0, GDT_Byte, nullptr)
          : nullptr);
  double gt[6];
  std::copy(geotransform.begin(), geotransform.end(), gt);
  if (grid == nullptr || GDALSetGeoTransform(grid.get(), gt) != CE_None ||
      GDALSetProjection(grid.get(), wkt.c_str()) != CE_None) {
    error = trap.Text("cannot place the ortho's " + std::to_string(rows) + " rows");
    return nullptr;
  }
  return grid;
}

bool NodeRows::Map(const std::string& path, std::int64_t rows, std::string& error) {
  const auto bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 0)) *
                     static_cast<std::uint64_t>(kRowRecordBytes);
  if (bytes == 0 || !map_.MapFile(path, bytes) || (values_ = map_.GetData()) == nullptr) {
    error = "cannot read the ortho's rows back from " + path;
    return false;
  }
  nodes_ = static_cast<std::uint64_t>(rows) * kRowNodes;
  return true;
}

namespace {

// North-up cells are placed in bands of this many rows, and a band's nodes gathered in blocks
// of this many columns: a block's nodes lie close together in the rows, which a row of cells
// crossing the strip at an angle would visit one memory page each.
constexpr int kBandRows = 64;
constexpr int kBlockColumns = 64;

// Gathers the values of the nodes `numbers` (rows [first, first + count) of the grid, the
// grid's width each) into the cells of those rows.
void GatherBand(std::span<const std::uint32_t> numbers, int first, int count, const NodeRows& rows,
                MemoryRaster& picture, MemoryRaster& counts) {
  const int width = picture.Width();
  std::uint8_t* grey = picture.Cells<std::uint8_t>(1);
  std::uint8_t* valid = picture.Cells<std::uint8_t>(2);
  std::int16_t* a = counts.Cells<std::int16_t>(1);
  std::int16_t* b = counts.Cells<std::int16_t>(2);
  for (int x0 = 0; x0 < width; x0 += kBlockColumns) {
    const int x1 = std::min(width, x0 + kBlockColumns);
    for (int r = 0; r < count; ++r) {
      const std::uint32_t* number = numbers.data() + static_cast<std::size_t>(r) * width;
      const std::size_t row = static_cast<std::size_t>(first + r) * width;
      for (int x = x0; x < x1; ++x) {
        const std::size_t i = row + x;
        const std::uint8_t* v = rows.Values(number[x]);
        if (v == nullptr) {
          a[i] = b[i] = kCountsNoData;
          continue;
        }
        grey[i] = v[0];
        a[i] = GetInt16(v + 1);
        b[i] = GetInt16(v + 3);
        valid[i] = a[i] != kCountsNoData ? 255 : 0;
      }
    }
  }
}

}  // namespace

bool PlaceNodes(GDALDatasetH rows_grid, const std::string& pipeline, double max_error_cells,
                const NodeRows& rows, int threads, MemoryRaster& picture, MemoryRaster& counts,
                GdalProgress progress, std::string& error) {
  const int width = picture.Width(), height = picture.Height();
  const int bands = (height + kBandRows - 1) / kBandRows;
  std::atomic<int> next_band{0};
  std::atomic<int> bands_done{0};
  std::atomic<bool> stop{false};
  // Each thread places whole bands, taken in turn, with a locator of its own; the calling
  // thread also reports the progress (which may stop the work) after each of its bands.
  const auto place_bands = [&](CellLocator& locator, bool reports) {
    std::vector<std::uint32_t> numbers(static_cast<std::size_t>(width) * kBandRows);
    for (int band = next_band++; band < bands && !stop; band = next_band++) {
      const int first = band * kBandRows;
      const int count = std::min(kBandRows, height - first);
      for (int r = 0; r < count; ++r) {
        locator.LocateRow(first + r, std::span(numbers).subspan(static_cast<std::size_t>(r) * width,
                                                                static_cast<std::size_t>(width)));
      }
      GatherBand(numbers, first, count, rows, picture, counts);
      const int done = ++bands_done;
      if (reports && progress.function != nullptr &&
          progress.function(static_cast<double>(done) / bands, "", progress.data) == 0) {
        stop = true;
      }
    }
  };

  CellLocator locator;
  if (!locator.Open(rows_grid, picture.get(), pipeline, max_error_cells, error)) return false;
  // The helpers open their locators one at a time: GDAL's datasets are not to be read by two
  // threads at once.
  std::mutex opening;
  std::vector<std::jthread> helpers;
  for (int t = 1; t < std::min(threads, bands); ++t) {
    helpers.emplace_back([&] {
      CellLocator own;
      std::string ignored;
      bool opened = false;
      {
        const std::lock_guard lock(opening);
        opened = own.Open(rows_grid, picture.get(), pipeline, max_error_cells, ignored);
      }
      // A helper without a transformation leaves its share to the others.
      if (opened) place_bands(own, false);
    });
  }
  place_bands(locator, true);
  for (std::jthread& helper : helpers) helper.join();
  if (stop) {
    error = "stopped";
    return false;
  }
  return true;
}

}  // namespace cg
