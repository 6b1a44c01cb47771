#include "export/gis_raster.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>

#include "export/gdal_session.h"

namespace cg {
namespace {

std::string ExportWkt(OGRSpatialReferenceH srs) {
  char* wkt = nullptr;
  std::string text;
  if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt != nullptr) text = wkt;
  CPLFree(wkt);
  return text;
}

// Fills `overview` with the cells of a full raster (`width` x `height` cells of type T, row
// after row) nearest to the centres of its own cells.
template <typename T>
bool WriteNearestOverview(const std::uint8_t* full, int width, int height, GDALRasterBandH overview,
                          GDALDataType type) {
  const int w = GDALGetRasterBandXSize(overview), h = GDALGetRasterBandYSize(overview);
  const auto* source = reinterpret_cast<const T*>(full);
  std::vector<T> cells(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  std::vector<std::size_t> from_column(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) from_column[x] = static_cast<std::size_t>((x + 0.5) * width / w);
  T* to = cells.data();
  for (int y = 0; y < h; ++y) {
    const T* row = source + static_cast<std::size_t>((y + 0.5) * height / h) * width;
    for (int x = 0; x < w; ++x) *to++ = row[from_column[x]];
  }
  return GDALRasterIO(overview, GF_Write, 0, 0, w, h, cells.data(), w, h, type, 0, 0) == CE_None;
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
  if (std::this_thread::get_id() == self->thread_) {
    const int within = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 99.0);
    self->bar_->SetPos(100 * std::max(self->stage_, 0) + within);
    self->context_.pump.PumpOneMessage();
  }
  return self->Stopped() ? FALSE : TRUE;
}

std::optional<NorthUpGrid> PlanNorthUpGrid(GDALDatasetH source, const std::string& target_wkt,
                                           const std::string& pipeline, double cell, int max_side,
                                           std::string& error) {
  GdalErrorTrap trap;
  const std::string dst = "DST_SRS=" + target_wkt;
  const std::string op = "COORDINATE_OPERATION=" + pipeline;
  const GdalStringList options({dst, op});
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
  if (e != CE_None || !(extent[2] > extent[0]) || !(extent[3] > extent[1]) || !(cell > 0.0)) {
    error = trap.Text("the raster has no extent in the target grid");
    return std::nullopt;
  }
  double size = cell;
  if (max_side > 0) {
    const double longest = std::max(extent[2] - extent[0], extent[3] - extent[1]);
    size = std::max(size, longest / (max_side - 1));
  }
  const double min_x = std::floor(extent[0] / size) * size;
  const double max_x = std::ceil(extent[2] / size) * size;
  const double min_y = std::floor(extent[1] / size) * size;
  const double max_y = std::ceil(extent[3] / size) * size;
  const double width = std::round((max_x - min_x) / size);
  const double height = std::round((max_y - min_y) / size);
  if (!(width >= 1 && height >= 1 && width < 1e6 && height < 1e6)) {
    error =
        "the raster would be " + std::to_string(width) + " x " + std::to_string(height) + " cells";
    return std::nullopt;
  }
  NorthUpGrid grid;
  grid.geotransform = {min_x, size, 0.0, max_y, 0.0, -size};
  grid.width = static_cast<int>(width);
  grid.height = static_cast<int>(height);
  return grid;
}

bool MemoryRaster::Create(const NorthUpGrid& grid, const std::string& wkt,
                          const std::vector<GDALDataType>& bands, std::string& error) {
  Reset();
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  const auto cells = static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height);
  GDALDriverH mem = GDALGetDriverByName("MEM");
  dataset_.reset(mem != nullptr ? GDALCreate(mem, "", grid.width, grid.height, 0, GDT_Byte, nullptr)
                                : nullptr);
  bool ok = dataset_ != nullptr;
  for (const GDALDataType type : bands) {
    if (!ok) break;
    buffers_.emplace_back(cells * static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type)));
    types_.push_back(type);
    ok = !buffers_.back().empty();
    char pointer[64] = {};
    if (ok) CPLPrintPointer(pointer, buffers_.back().data(), sizeof pointer - 1);
    const GdalStringList options({std::string("DATAPOINTER=") + pointer});
    ok = ok && GDALAddBand(dataset_.get(), type, options.get()) == CE_None;
  }
  if (ok) {
    double gt[6];
    std::copy(grid.geotransform.begin(), grid.geotransform.end(), gt);
    ok = GDALSetGeoTransform(dataset_.get(), gt) == CE_None &&
         GDALSetProjection(dataset_.get(), wkt.c_str()) == CE_None;
  }
  if (!ok) {
    error = trap.Text("not enough memory for a raster of " + std::to_string(grid.width) + " x " +
                      std::to_string(grid.height) + " cells");
    Reset();
    return false;
  }
  width_ = grid.width;
  height_ = grid.height;
  return true;
}

bool MemoryRaster::AddNearestOverviews(int smallest, std::string& error) {
  // Halved until both sides fit, as GDAL's COG driver does it.
  std::vector<int> factors;
  for (int f = 1; (width_ + f - 1) / f > smallest || (height_ + f - 1) / f > smallest; f *= 2) {
    factors.push_back(2 * f);
  }
  if (factors.empty()) return true;
  GdalErrorTrap trap;
  // "NONE" makes the overview bands without computing them.
  if (GDALBuildOverviews(dataset_.get(), "NONE", static_cast<int>(factors.size()), factors.data(),
                         0, nullptr, nullptr, nullptr) != CE_None) {
    error = trap.Text("cannot make the overviews");
    return false;
  }
  for (int band = 1; band <= static_cast<int>(buffers_.size()); ++band) {
    GDALRasterBandH full = GDALGetRasterBand(dataset_.get(), band);
    const std::uint8_t* cells = buffers_[static_cast<std::size_t>(band - 1)].data();
    const GDALDataType type = types_[static_cast<std::size_t>(band - 1)];
    for (int o = 0; o < GDALGetOverviewCount(full); ++o) {
      GDALRasterBandH overview = GDALGetOverview(full, o);
      bool written = false;
      switch (GDALGetDataTypeSizeBytes(type)) {
        case 1:
          written = WriteNearestOverview<std::uint8_t>(cells, width_, height_, overview, type);
          break;
        case 2:
          written = WriteNearestOverview<std::uint16_t>(cells, width_, height_, overview, type);
          break;
        case 4:
          written = WriteNearestOverview<std::uint32_t>(cells, width_, height_, overview, type);
          break;
        default:
          written =
              GDALRegenerateOverviews(full, 1, &overview, "NEAREST", nullptr, nullptr) == CE_None;
      }
      if (!written) {
        error = trap.Text("cannot make the overviews");
        return false;
      }
    }
  }
  return true;
}

void MemoryRaster::Reset() {
  dataset_.reset();
  buffers_.clear();
  types_.clear();
  width_ = height_ = 0;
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
  const int width = static_cast<int>(std::min(numbers.size(), x_.size()));
  for (int c = 0; c < width; ++c) {
    x_[c] = c + 0.5;
    y_[c] = row + 0.5;
    z_[c] = 0.0;
  }
  // Cells whose centre cannot be transformed lie in no source cell, as the warper leaves them.
  GDALApproxTransform(transformer_, TRUE, width, x_.data(), y_.data(), z_.data(), placed_.data());
  for (int c = 0; c < width; ++c) {
    // The small bias keeps a centre computed a hair short of a cell edge in the cell beyond, as
    // the warper does.
    const double sx = x_[c] + 1e-10, sy = y_[c] + 1e-10;
    if (placed_[c] == 0 || !(sx >= 0.0 && sx < columns_ && sy >= 0.0 && sy < rows_)) {
      numbers[c] = 0;
      continue;
    }
    numbers[c] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sy) *
                                                static_cast<std::uint64_t>(columns_) +
                                            static_cast<std::uint64_t>(sx) + 1);
  }
}

bool WarpInto(GDALDatasetH source, GDALDatasetH destination, const std::string& pipeline,
              const std::vector<std::string>& arguments, GdalProgress progress,
              std::string& error) {
  GdalErrorTrap trap;
  std::vector<std::string> args = arguments;
  // Chunks of the destination that no source cell reaches are left at their initial values.
  args.insert(args.end(), {"-ct", pipeline, "-multi", "-wo", "NUM_THREADS=ALL_CPUS", "-wo",
                           "SKIP_NOSOURCE=YES", "-wm", "256"});
  const GdalStringList argv(args);
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.get(), nullptr);
  if (options == nullptr) {
    error = trap.Text("bad warp options");
    return false;
  }
  GDALWarpAppOptionsSetProgress(options, progress.function, progress.data);
  int usage_error = FALSE;
  GDALDatasetH sources[] = {source};
  GDALDatasetH result = GDALWarp(nullptr, destination, 1, sources, options, &usage_error);
  GDALWarpAppOptionsFree(options);
  if (result == nullptr || trap.Failed()) {
    error = trap.Text("the warp failed");
    return false;
  }
  return true;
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
  GdalDataset view(GDALTranslate("", source, options, &usage_error));
  GDALTranslateOptionsFree(options);
  if (view == nullptr) error = trap.Text("cannot select the bands");
  return view;
}

void SetMetadata(GDALDatasetH dataset,
                 const std::vector<std::pair<std::string, std::string>>& items) {
  for (const auto& [key, value] : items) {
    GDALSetMetadataItem(dataset, key.c_str(), value.c_str(), nullptr);
  }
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
        const bool written = out != nullptr;
        out.reset();  // closing the dataset finishes the file
        CPLSetThreadLocalConfigOption("COG_TMP_COMPRESSION", nullptr);
        return written;
      },
      error);
}

}  // namespace cg
