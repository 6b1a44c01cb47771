// The GDAL operations the GIS exports are made of: datasets that close themselves, the
// north-up grid a reprojection needs, where its cells fall in the source raster, Cloud
// Optimized GeoTIFFs written under a temporary name, and the progress and stop checks of a
// product run inside GDAL's long calls.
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
// Progress of a GDAL call on a helper thread: nothing shown; stops once `cancel` is set.
class CancelFlag {
 public:
  void Cancel() { cancel_ = true; }
  bool Cancelled() const { return cancel_; }
  GdalProgress Gdal() { return {&Callback, this}; }

 private:
  static int CPL_STDCALL Callback(double, const char*, void* data);
  std::atomic<bool> cancel_{false};
};

class ExportProgress {
 public:
  ExportProgress(const ProductContext& context, const std::string& label, int stages);
  // Starts the next stage (the bar shows stages done plus the running stage's fraction).
  void NextStage();
  bool Stopped() const { return context_.StopRequested(); }
  // Between GDAL's progress calls: lets one pending UI message through (on the processing
  // thread) and tells whether a stop was requested, passing it on to the helper.
  bool PollStop();
  GdalProgress Gdal() { return {&Callback, this}; }
  // A stop seen here also cancels the helper thread's work that watches `flag`.
  void PassStopTo(CancelFlag& flag) { helper_ = &flag; }
  // Waits for a helper thread to set `done`, letting a pending UI message through (and passing
  // a stop on) every few hundredths of a second.
  void WaitFor(const std::atomic<bool>& done);

 private:
  static int CPL_STDCALL Callback(double fraction, const char* message, void* data);
  const ProductContext& context_;
  std::unique_ptr<CProgressBar> bar_;
  std::thread::id thread_;
  CancelFlag* helper_ = nullptr;
  int stages_;
  int stage_ = -1;
};

// A north-up raster grid: GDAL geotransform and size.
struct NorthUpGrid {
  Geotransform geotransform{};
  int width = 0;
  int height = 0;
};

// The grid of cells of `cell_x` by `cell_y` units of `target_wkt`, at whole multiples of the
// cell size, that covers the source raster's footprint once `pipeline` (a PROJ operation from
// the source's CRS to the target) has carried it there. Empty with `error` when the footprint
// cannot be carried there or the grid would not fit a GeoTIFF.
std::optional<NorthUpGrid> PlanNorthUpGrid(GDALDatasetH source, const std::string& target_wkt,
                                           const std::string& pipeline, double cell_x,
                                           double cell_y, std::string& error);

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
  // The same for points of one target row at pixel positions (`columns`, `row`): numbers[k] for
  // columns[k]. The columns must increase.
  void LocatePoints(std::span<const double> columns, double row, std::span<std::uint32_t> numbers);
  // Target pixel positions turned into source pixel positions, in place. False when one cannot
  // be.
  bool ToSource(std::span<double> x, std::span<double> y);
  double SourceColumns() const { return columns_; }
  double SourceRows() const { return rows_; }

 private:
  void* transformer_ = nullptr;
  double columns_ = 0.0;
  double rows_ = 0.0;
  std::vector<double> x_, y_, z_;
  std::vector<double> columns_at_;
  std::vector<int> placed_;
};

// A virtual view of a dataset through gdal_translate's arguments (band selection, mask, type,
// nodata, palette expansion); empty on failure.
GdalDataset TranslateView(GDALDatasetH source, const std::vector<std::string>& arguments,
                          std::string& error);

// The tile size of the Cloud Optimized GeoTIFFs (GDAL's default), cells a side: their smallest
// overview is the first that fits in one tile.
inline constexpr int kCogBlockSize = 512;

// Writes the source as a Cloud Optimized GeoTIFF (tiled, DEFLATE, overviews) at `path`, under a
// temporary name renamed into place when complete. `options` are extra COG creation options.
bool WriteCog(GDALDatasetH source, const std::string& path, const std::vector<std::string>& options,
              GdalProgress progress, std::string& error);

}  // namespace cg
