#include "export/gdal_session.h"

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace cg {

void EnsureGdalRegistered() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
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
  if (trap->failure_.empty()) trap->failure_ = message != nullptr ? message : "GDAL error";
}

std::string GdalErrorTrap::Text(const std::string& fallback) const {
  return failure_.empty() ? fallback : failure_;
}

}  // namespace cg
