// The GDAL operations the GIS exports are made of: datasets that close themselves, the
// north-up grid a reprojection needs, GDAL's warper, Cloud Optimized GeoTIFFs written under a
// temporary name, and the progress and stop checks of a product run inside GDAL's long calls.
// Every GDAL error of these calls comes back as the `error` text (GdalErrorTrap).
#pragma once

#include <gdal.h>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "export/grid_georef.h"
#include "logdata/product_context.h"
#include "platform/large_buffer.h"
#include "platform/progress_bar.h"

namespace cg {

struct GdalDatasetCloser {
  void operator()(void* dataset) const;
};
using GdalDataset = std::unique_ptr<void, GdalDatasetCloser>;

// WKT of an EPSG code's CRS; empty when PROJ does not know it.
std::string EpsgWkt(int epsg);
// WKT of a PROJ definition; empty when it is not one.
std::string ProjWkt(const std::string& definition);

// A progress callback and its data for a GDAL call.
struct GdalProgress {
  GDALProgressFunc function = nullptr;
  void* data = nullptr;
};

// Progress of one export in the product's status-bar pane, fed by GDAL's progress callbacks,
// and the stop request: a callback on the processing thread lets one pending UI message
// through (where "Stop Processing" arrives), and any callback returns "stop" once it is set.
class ExportProgress {
 public:
  ExportProgress(const ProductContext& context, const std::string& label, int stages);
  // Starts the next stage (the bar shows stages done plus the running stage's fraction).
  void NextStage();
  bool Stopped() const { return context_.StopRequested(); }
  GdalProgress Gdal() { return {&Callback, this}; }

 private:
  static int CPL_STDCALL Callback(double fraction, const char* message, void* data);
  const ProductContext& context_;
  std::unique_ptr<CProgressBar> bar_;
  std::thread::id thread_;
  int stages_;
  int stage_ = -1;
};

// Progress of a GDAL call on a helper thread: nothing shown; stops once `cancel` is set.
class CancelFlag {
 public:
  void Cancel() { cancel_ = true; }
  GdalProgress Gdal() { return {&Callback, this}; }

 private:
  static int CPL_STDCALL Callback(double, const char*, void* data);
  std::atomic<bool> cancel_{false};
};

// A north-up raster grid: GDAL geotransform and size.
struct NorthUpGrid {
  Geotransform geotransform{};
  int width = 0;
  int height = 0;
};

// The grid of square cells of `cell` units of `target_wkt`, at whole multiples of the cell size,
// that covers the source raster's footprint once `pipeline` (a PROJ operation from the source's
// CRS to the target) has carried it there. max_side > 0 enlarges the cells until neither side
// exceeds it.
// Empty with `error` when the footprint cannot be carried there.
std::optional<NorthUpGrid> PlanNorthUpGrid(GDALDatasetH source, const std::string& target_wkt,
                                           const std::string& pipeline, double cell, int max_side,
                                           std::string& error);

// A north-up raster in memory whose bands lie in buffers of its own (zero at first), one
// after the other, each row after row.
class MemoryRaster {
 public:
  bool Create(const NorthUpGrid& grid, const std::string& wkt,
              const std::vector<GDALDataType>& bands, std::string& error);
  GDALDatasetH get() const { return dataset_.get(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The cells of band `band` (1-based).
  template <typename T>
  T* Cells(int band) {
    return reinterpret_cast<T*>(buffers_[static_cast<std::size_t>(band - 1)].data());
  }
  // Gives the raster overviews of half, a quarter, ... its size, down to the first whose sides
  // are both at most `smallest` cells, each cell the cell of the full raster nearest its centre
  // (as GDAL's nearest resampling takes it). A Cloud Optimized GeoTIFF written from the raster
  // takes them as they are instead of making its own in a temporary file.
  bool AddNearestOverviews(int smallest, std::string& error);
  // Closes the dataset and frees the cells.
  void Reset();

 private:
  std::vector<LargeBuffer> buffers_;
  std::vector<GDALDataType> types_;
  GdalDataset dataset_;  // after the buffers: closed before they are freed
  int width_ = 0;
  int height_ = 0;
};

// The cell of a source raster in which the centres of the cells of a target raster lie, found
// through GDAL's reprojection of the centres: what a nearest-neighbour warp takes for each
// target cell, without reading the source (of fewer than 2^32 cells). One object serves one
// thread.
class CellLocator {
 public:
  CellLocator() = default;
  ~CellLocator();
  CellLocator(const CellLocator&) = delete;
  CellLocator& operator=(const CellLocator&) = delete;

  // `source` and `target` give the rasters' geotransforms, sizes and CRSs (their bands are not
  // read), `pipeline` the PROJ operation from the source's CRS to the target's, and
  // `max_error_cells` how far (in source cells) the linear approximation of that operation
  // between exactly transformed points may stray. False with `error` when there is no such
  // transformation.
  bool Open(GDALDatasetH source, GDALDatasetH target, const std::string& pipeline,
            double max_error_cells, std::string& error);
  // For each cell of target row `row`, the number of the source cell its centre lies in (source
  // row x source width + source column + 1; 0 when it lies outside the source), into `numbers`,
  // one per cell of the row.
  void LocateRow(int row, std::span<std::uint32_t> numbers);

 private:
  void* transformer_ = nullptr;
  double columns_ = 0.0;
  double rows_ = 0.0;
  std::vector<double> x_, y_, z_;
  std::vector<int> placed_;
};

// Warps the source into the destination with GDAL's warper along `pipeline`; `arguments` are
// gdalwarp's (resampling, alpha bands, initial values).
bool WarpInto(GDALDatasetH source, GDALDatasetH destination, const std::string& pipeline,
              const std::vector<std::string>& arguments, GdalProgress progress, std::string& error);

// A virtual view of a dataset through gdal_translate's arguments (band selection, mask, type,
// nodata); empty on failure.
GdalDataset TranslateView(GDALDatasetH source, const std::vector<std::string>& arguments,
                          std::string& error);

// Sets dataset metadata items (default domain).
void SetMetadata(GDALDatasetH dataset,
                 const std::vector<std::pair<std::string, std::string>>& items);

// The tile size of the Cloud Optimized GeoTIFFs (GDAL's default), cells a side: their smallest
// overview is the first that fits in one tile.
inline constexpr int kCogBlockSize = 512;

// Writes the source as a Cloud Optimized GeoTIFF (tiled, DEFLATE, overviews) at `path`, under a
// temporary name renamed into place when complete. `options` are extra COG creation options.
bool WriteCog(GDALDatasetH source, const std::string& path, const std::vector<std::string>& options,
              GdalProgress progress, std::string& error);

}  // namespace cg
