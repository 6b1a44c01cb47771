#include "export/gdal_session.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include <mutex>

#include "util/atomic_file.h"

namespace cg {
namespace {

// GDAL's block cache, shared by every dataset of the process: the exports read and write
// rasters of any size block by block, so a bounded cache keeps their memory flat. A few rows of
// 512-cell blocks of every raster in flight fit in it.
constexpr GIntBig kBlockCacheBytes = 48ll << 20;

}  // namespace

void EnsureGdalRegistered() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    GDALSetCacheMax64(kBlockCacheBytes);
    // Errors outside a trap (GDAL's own worker threads) are not printed on the terminal; every
    // call the exports make runs inside one.
    CPLSetErrorHandler(CPLQuietErrorHandler);
  });
}

GdalErrorTrap::GdalErrorTrap() {
  CPLPushErrorHandlerEx(
      [](CPLErr error_class, CPLErrorNum error_number, const char* message) {
        Handle(static_cast<int>(error_class), static_cast<int>(error_number), message);
      },
      this);
}

GdalErrorTrap::~GdalErrorTrap() { CPLPopErrorHandler(); }

void GdalErrorTrap::Handle(int error_class, int, const char* message) {
  auto* trap = static_cast<GdalErrorTrap*>(CPLGetErrorHandlerUserData());
  if (trap == nullptr || error_class < CE_Failure) return;
  if (trap->failure_.empty()) {
    trap->failure_ = message != nullptr && *message != 0 ? message : "GDAL error";
  }
}

std::string GdalErrorTrap::Text(const std::string& fallback) const {
  return failure_.empty() ? fallback : failure_;
}

GdalStringList::GdalStringList(const std::vector<std::string>& items) {
  for (const std::string& item : items) list_ = CSLAddString(list_, item.c_str());
}

GdalStringList::~GdalStringList() { CSLDestroy(list_); }

bool WriteThroughGdal(const std::string& path, const std::string& what_failed,
                      const std::function<bool(const std::string& temp_path)>& write,
                      std::string& error) {
  EnsureGdalRegistered();
  AtomicFile file(path);
  if (!file.ok()) {
    error = file.error();
    return false;
  }
  GdalErrorTrap trap;
  if (!write(file.TempPath()) || trap.Failed()) {
    error = trap.Text(what_failed);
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
