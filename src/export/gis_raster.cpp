#include "export/gis_raster.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>

#include "export/gdal_session.h"
#include "util/atomic_file.h"

namespace cg {
namespace {

// argv-style list for GDAL's utility options; owns its strings.
class ArgList {
 public:
  explicit ArgList(const std::vector<std::string>& args) {
    for (const std::string& a : args) list_ = CSLAddString(list_, a.c_str());
  }
  ~ArgList() { CSLDestroy(list_); }
  ArgList(const ArgList&) = delete;
  ArgList& operator=(const ArgList&) = delete;
  char** get() const { return list_; }

 private:
  char** list_ = nullptr;
};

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
  if (std::this_thread::get_id() == self->thread_) {
    const int within = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 99.0);
    self->bar_->SetPos(100 * std::max(self->stage_, 0) + within);
    self->context_.pump.PumpOneMessage();
  }
  return self->Stopped() ? FALSE : TRUE;
}

bool PlanNorthUpGrid(GDALDatasetH source, const std::string& target_wkt,
                     const std::string& pipeline, double cell, int max_side, NorthUpGrid& grid,
                     std::string& error) {
  GdalErrorTrap trap;
  const std::string dst = "DST_SRS=" + target_wkt;
  const std::string op = "COORDINATE_OPERATION=" + pipeline;
  ArgList options({dst, op});
  void* transformer = GDALCreateGenImgProjTransformer2(source, nullptr, options.get());
  if (transformer == nullptr) {
    error = trap.Text("no transformation to the target grid");
    return false;
  }
  double gt[6] = {};
  double extent[4] = {};
  int w = 0, h = 0;
  const CPLErr e =
      GDALSuggestedWarpOutput2(source, GDALGenImgProjTransform, transformer, gt, &w, &h, extent, 0);
  GDALDestroyGenImgProjTransformer(transformer);
  if (e != CE_None || !(extent[2] > extent[0]) || !(extent[3] > extent[1]) || !(cell > 0.0)) {
    error = trap.Text("the raster has no extent in the target grid");
    return false;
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
    return false;
  }
  grid.geotransform = {min_x, size, 0.0, max_y, 0.0, -size};
  grid.width = static_cast<int>(width);
  grid.height = static_cast<int>(height);
  return true;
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
    ok = !buffers_.back().empty();
    char pointer[64] = {};
    if (ok) CPLPrintPointer(pointer, buffers_.back().data(), sizeof pointer - 1);
    char** options = CSLSetNameValue(nullptr, "DATAPOINTER", pointer);
    ok = ok && GDALAddBand(dataset_.get(), type, options) == CE_None;
    CSLDestroy(options);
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

void MemoryRaster::Reset() {
  dataset_.reset();
  buffers_.clear();
  width_ = height_ = 0;
}

bool WarpInto(GDALDatasetH source, GDALDatasetH destination, const std::string& pipeline,
              const std::vector<std::string>& arguments, GdalProgress progress,
              std::string& error) {
  GdalErrorTrap trap;
  std::vector<std::string> args = arguments;
  // Chunks of the destination that no source cell reaches are left at their initial values.
  args.insert(args.end(), {"-ct", pipeline, "-multi", "-wo", "NUM_THREADS=ALL_CPUS", "-wo",
                           "SKIP_NOSOURCE=YES", "-wm", "256"});
  ArgList argv(args);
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
  ArgList argv(args);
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
  EnsureGdalRegistered();
  AtomicFile file(path);
  if (!file.ok()) {
    error = file.error();
    return false;
  }
  GdalErrorTrap trap;
  // The overviews are built in a temporary file first; compressing that one only costs time.
  CPLSetThreadLocalConfigOption("COG_TMP_COMPRESSION", "NONE");
  // libdeflate's fastest level: files a few percent larger, written several times faster.
  std::vector<std::string> all = {"COMPRESS=DEFLATE", "LEVEL=1", "NUM_THREADS=ALL_CPUS",
                                  "BIGTIFF=IF_SAFER"};
  all.insert(all.end(), options.begin(), options.end());
  ArgList creation(all);
  GDALDriverH cog = GDALGetDriverByName("COG");
  GdalDataset out(cog != nullptr ? GDALCreateCopy(cog, file.TempPath().c_str(), source, FALSE,
                                                  creation.get(), progress.function, progress.data)
                                 : nullptr);
  const bool written = out != nullptr && !trap.Failed();
  out.reset();  // closing the dataset finishes the file
  CPLSetThreadLocalConfigOption("COG_TMP_COMPRESSION", nullptr);
  if (!written || trap.Failed()) {
    error = trap.Text("GDAL could not write it");
    file.Abandon();
    return false;
  }
  if (!file.Commit()) {
    error = file.error();
    return false;
  }
  return true;
}

}  // namespace cg
