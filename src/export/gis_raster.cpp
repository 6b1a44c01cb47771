/*
 * Wraps GDAL for the exports: coordinate systems as WKT, progress and stop handling, north-up
 * grids, source cell lookup, virtual views and Cloud Optimized GeoTIFFs. PlanNorthUpGrid sizes a
 * target grid from a source and a pipeline; a CellLocator opened on the source and a target raster
 * maps target positions back to source cells. PlanNorthUpGrid, Open and TranslateView set a
 * GdalErrorTrap before their first GDAL call, so its text can fill `error`. ExportProgress is tied
 * to the thread that constructs it and passes a stop to a helper thread through a CancelFlag.
 */
#include "export/gis_raster.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "export/gdal_session.h"

namespace cg {
namespace {

// OGR allocates the text, so it is copied before CPLFree releases it; CPLFree accepts null, which
// covers an export that allocated nothing.
std::string ExportWkt(OGRSpatialReferenceH srs) {
  char* wkt = nullptr;
  std::string text;
  if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt != nullptr) text = wkt;
  CPLFree(wkt);
  return text;
}

}  // namespace

void GdalDatasetCloser::operator()(void* dataset) const {
  if (dataset != nullptr) GDALClose(static_cast<GDALDatasetH>(dataset));
}

std::string EpsgWkt(int epsg) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  std::string wkt;
  if (OSRImportFromEPSG(srs, epsg) == OGRERR_NONE) wkt = ExportWkt(srs);
  OSRDestroySpatialReference(srs);
  return wkt;
}

std::string ProjWkt(const std::string& definition) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  std::string wkt;
  if (OSRImportFromProj4(srs, definition.c_str()) == OGRERR_NONE) wkt = ExportWkt(srs);
  OSRDestroySpatialReference(srs);
  return wkt;
}

ExportProgress::ExportProgress(const ProductContext& context, const std::string& label, int stages)
    : context_(context), thread_(std::this_thread::get_id()), stages_(std::max(stages, 1)) {
  bar_ = std::make_unique<CProgressBar>(&context.status_bar, context.pump);
  bar_->Create(label, 50, 100 * stages_, true, 0);
}

void ExportProgress::NextStage() {
  ++stage_;
  bar_->SetPos(100 * std::min(stage_, stages_));
}

int CPL_STDCALL CancelFlag::Callback(double, const char*, void* data) {
  return static_cast<CancelFlag*>(data)->cancel_ ? FALSE : TRUE;
}

int CPL_STDCALL ExportProgress::Callback(double fraction, const char*, void* data) {
  auto* self = static_cast<ExportProgress*>(data);
  // The bar and the message pump are touched only on the constructing thread; a callback on
  // another thread just tells GDAL to go on.
  if (std::this_thread::get_id() != self->thread_) return TRUE;
  // A stage owns 100 positions and its fraction fills at most 99, so a finished call stays below
  // the next stage's start: halfway through the second stage (`stage_` 1) gives 100 + 49 = 149.
  const int within = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 99.0);
  self->bar_->SetPos(100 * std::max(self->stage_, 0) + within);
  self->context_.pump.PumpOneMessage();
  if (!self->Stopped()) return TRUE;
  if (self->helper_ != nullptr) self->helper_->Cancel();
  return FALSE;
}

bool ExportProgress::PollStop() {
  if (std::this_thread::get_id() == thread_) context_.pump.PumpOneMessage();
  if (!Stopped()) return false;
  if (helper_ != nullptr) helper_->Cancel();
  return true;
}

void ExportProgress::WaitFor(const std::atomic<bool>& done) {
  // A stop does not end the wait: it is passed to the helper, and the loop runs until `done` is
  // set, so the caller does not go on while the helper still works. Messages are pumped without a
  // thread check, so this belongs on the constructing thread.
  while (!done) {
    context_.pump.PumpOneMessage();
    if (Stopped() && helper_ != nullptr) helper_->Cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<NorthUpGrid> PlanNorthUpGrid(GDALDatasetH source, const std::string& target_wkt,
                                           const std::string& pipeline, double cell_x,
                                           double cell_y, std::string& error) {
  GdalErrorTrap trap;
  const std::string dst = "DST_SRS=" + target_wkt;
  const std::string op = "COORDINATE_OPERATION=" + pipeline;
  const GdalStringList options({dst, op});
  // With no target dataset the transformer yields georeferenced target coordinates instead of
  // pixel positions, which is what the suggested extent is measured in.
  void* transformer = GDALCreateGenImgProjTransformer2(source, nullptr, options.get());
  if (transformer == nullptr) {
    error = trap.Text("no transformation to the target grid");
    return std::nullopt;
  }
  double gt[6] = {};
  double extent[4] = {};
  int w = 0, h = 0;
  const CPLErr e =
      GDALSuggestedWarpOutput2(source, GDALGenImgProjTransform, transformer, gt, &w, &h, extent, 0);
  GDALDestroyGenImgProjTransformer(transformer);
  // The comparisons are negated so that a NaN in the extent or the cell size is refused too.
  if (e != CE_None || !(extent[2] > extent[0]) || !(extent[3] > extent[1]) || !(cell_x > 0.0) ||
      !(cell_y > 0.0)) {
    error = trap.Text("the raster has no extent in the target grid");
    return std::nullopt;
  }
  // Edges move outward to whole multiples of the cell size, so grids of one cell size line up and
  // the footprint stays covered: 12.3 to 87.6 with cells of 25 becomes 0 to 100, four columns.
  const double min_x = std::floor(extent[0] / cell_x) * cell_x;
  const double max_x = std::ceil(extent[2] / cell_x) * cell_x;
  const double min_y = std::floor(extent[1] / cell_y) * cell_y;
  const double max_y = std::ceil(extent[3] / cell_y) * cell_y;
  const double width = std::round((max_x - min_x) / cell_x);
  const double height = std::round((max_y - min_y) / cell_y);
  // GDAL counts a raster's columns and rows in ints (and a TIFF's in 32 bits).
  constexpr double kMaxSide = 2147483647.0 - 2 * kCogBlockSize;
  // Checked while still doubles, since casting a value beyond int's range is undefined. The limit
  // stays two blocks (1024 cells) under the largest int, which leaves room to round a side up to
  // whole tiles.
  if (!(width >= 1 && height >= 1 && width < kMaxSide && height < kMaxSide)) {
    error =
        "the raster would be " + std::to_string(width) + " x " + std::to_string(height) + " cells";
    return std::nullopt;
  }
  NorthUpGrid grid;
  grid.geotransform = {min_x, cell_x, 0.0, max_y, 0.0, -cell_y};
  grid.width = static_cast<int>(width);
  grid.height = static_cast<int>(height);
  return grid;
}

CellLocator::~CellLocator() {
  if (transformer_ != nullptr) GDALDestroyApproxTransformer(transformer_);
}

bool CellLocator::Open(GDALDatasetH source, GDALDatasetH target, const std::string& pipeline,
                       double max_error_cells, std::string& error) {
  GdalErrorTrap trap;
  const GdalStringList options({"COORDINATE_OPERATION=" + pipeline});
  void* exact = GDALCreateGenImgProjTransformer2(source, target, options.get());
  void* approx = exact != nullptr
                     ? GDALCreateApproxTransformer(GDALGenImgProjTransform, exact, max_error_cells)
                     : nullptr;
  if (approx == nullptr) {
    // Nothing else owns the exact transformer until the approximate one exists, so it is freed
    // here; after the hand-over below, destroying the approximate one frees both.
    if (exact != nullptr) GDALDestroyGenImgProjTransformer(exact);
    error = trap.Text("no transformation between the grids");
    return false;
  }
  GDALApproxTransformerOwnsSubtransformer(approx, TRUE);
  transformer_ = approx;
  columns_ = GDALGetRasterXSize(source);
  rows_ = GDALGetRasterYSize(source);
  const auto width = static_cast<std::size_t>(GDALGetRasterXSize(target));
  x_.resize(width);
  y_.resize(width);
  z_.resize(width);
  placed_.resize(width);
  return true;
}

void CellLocator::LocateRow(int row, std::span<std::uint32_t> numbers) {
  const std::size_t width = std::min(numbers.size(), x_.size());
  // A buffer apart from `x_`, because LocatePoints overwrites `x_` with the columns it is given.
  // Centres lie half a cell in: column 3 is asked at 3.5.
  columns_at_.resize(width);
  for (std::size_t c = 0; c < width; ++c) columns_at_[c] = static_cast<double>(c) + 0.5;
  LocatePoints(columns_at_, row + 0.5, numbers.first(width));
}

void CellLocator::LocatePoints(std::span<const double> columns, double row,
                               std::span<std::uint32_t> numbers) {
  const std::size_t n = std::min(columns.size(), numbers.size());
  if (x_.size() < n) {
    x_.resize(n);
    y_.resize(n);
    z_.resize(n);
    placed_.resize(n);
  }
  std::copy_n(columns.begin(), n, x_.begin());
  // One shared y makes the points a single scanline, the form in which GDAL's approximation can
  // interpolate between exactly transformed points.
  std::fill_n(y_.begin(), n, row);
  std::fill_n(z_.begin(), n, 0.0);
  // Cells whose centre cannot be transformed lie in no source cell, as the warper leaves them.
  GDALApproxTransform(transformer_, TRUE, static_cast<int>(n), x_.data(), y_.data(), z_.data(),
                      placed_.data());
  for (std::size_t c = 0; c < n; ++c) {
    // The small bias keeps a centre computed a hair short of a cell edge in the cell beyond, as
    // the warper does.
    const double sx = x_[c] + 1e-10, sy = y_[c] + 1e-10;
    // The range is tested before the casts below, as a negative or NaN position has no defined
    // conversion to an unsigned integer.
    if (placed_[c] == 0 || !(sx >= 0.0 && sx < columns_ && sy >= 0.0 && sy < rows_)) {
      numbers[c] = 0;
      continue;
    }
    // Computed in 64 bits so the row product cannot overflow before the total is narrowed. With
    // 100 source columns, position (3.7, 2.2) gives 2 x 100 + 3 + 1 = 204; the added 1 leaves 0
    // free for "outside".
    numbers[c] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sy) *
                                                static_cast<std::uint64_t>(columns_) +
                                            static_cast<std::uint64_t>(sx) + 1);
  }
}

// Unlike LocatePoints, this neither adds the bias nor tests the source's bounds, so positions
// outside the source can come back with a true result.
bool CellLocator::ToSource(std::span<double> x, std::span<double> y) {
  const std::size_t n = std::min(x.size(), y.size());
  std::vector<double> z(n, 0.0);
  std::vector<int> placed(n, 0);
  GDALApproxTransform(transformer_, TRUE, static_cast<int>(n), x.data(), y.data(), z.data(),
                      placed.data());
  return std::all_of(placed.begin(), placed.end(), [](int p) { return p != 0; });
}

GdalDataset TranslateView(GDALDatasetH source, const std::vector<std::string>& arguments,
                          std::string& error) {
  GdalErrorTrap trap;
  std::vector<std::string> args = {"-of", "VRT"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  const GdalStringList argv(args);
  GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.get(), nullptr);
  if (options == nullptr) {
    error = trap.Text("bad translate options");
    return nullptr;
  }
  int usage_error = FALSE;
  // The VRT has no file name and fetches its pixels from `source` when it is read, so the source
  // must stay open as long as the view is used.
  GdalDataset view(GDALTranslate("", source, options, &usage_error));
  GDALTranslateOptionsFree(options);
  if (view == nullptr) error = trap.Text("cannot select the bands");
  return view;
}

bool WriteCog(GDALDatasetH source, const std::string& path, const std::vector<std::string>& options,
              GdalProgress progress, std::string& error) {
  // libdeflate's fastest level: files a few percent larger, written several times faster.
  std::vector<std::string> all = {"COMPRESS=DEFLATE", "LEVEL=1", "NUM_THREADS=ALL_CPUS",
                                  "BIGTIFF=IF_SAFER"};
  all.insert(all.end(), options.begin(), options.end());
  const GdalStringList creation(all);
  return WriteThroughGdal(
      path, "GDAL could not write it",
      [&](const std::string& temp_path) {
        // The overviews are built in a temporary file first; compressing that one only costs time.
        CPLSetThreadLocalConfigOption("COG_TMP_COMPRESSION", "NONE");
        GDALDriverH cog = GDALGetDriverByName("COG");
        GdalDataset out(cog != nullptr
                            ? GDALCreateCopy(cog, temp_path.c_str(), source, FALSE, creation.get(),
                                             progress.function, progress.data)
                            : nullptr);
        // Noted before the reset empties `out`. Errors raised while closing are not covered by it:
        // WriteThroughGdal's trap catches those and the file is removed.
        const bool written = out != nullptr;
        out.reset();  // closing the dataset finishes the file
        CPLSetThreadLocalConfigOption("COG_TMP_COMPRESSION", nullptr);
        return written;
      },
      error);
}

}  // namespace cg
