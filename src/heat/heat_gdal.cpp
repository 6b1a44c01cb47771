/*
 * Registers GDAL's drivers once per process and keeps the text of the first failure GDAL reports
 * while a HeatGdalErrors object is in place.
 */
#include "heat/heat_gdal.h"

#include <cpl_error.h>

#include <mutex>

namespace cg {

void RegisterHeatGdal() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

HeatGdalErrors::HeatGdalErrors() { CPLPushErrorHandlerEx(&HeatGdalErrors::Handle, this); }

HeatGdalErrors::~HeatGdalErrors() { CPLPopErrorHandler(); }

void HeatGdalErrors::Handle(CPLErr error_class, CPLErrorNum, const char* message) {
  auto* self = static_cast<HeatGdalErrors*>(CPLGetErrorHandlerUserData());
  if (self == nullptr || error_class < CE_Failure) return;
  // Later failures leave the first text unchanged.
  if (self->first_.empty()) self->first_ = message != nullptr ? message : "GDAL error";
}

}  // namespace cg
