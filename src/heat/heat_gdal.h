// GDAL as the heat map uses it: drivers registered once, and the errors GDAL raises while a
// heat file is made collected for the product's message instead of printed.
#pragma once

#include <gdal_priv.h>

#include <memory>
#include <string>

namespace cg {

// Registers GDAL's drivers the first time; later calls do nothing. Thread-safe.
void RegisterHeatGdal();

// Collects the first error GDAL raises on this thread while the object lives.
class HeatGdalErrors {
 public:
  HeatGdalErrors();
  ~HeatGdalErrors();
  HeatGdalErrors(const HeatGdalErrors&) = delete;
  HeatGdalErrors& operator=(const HeatGdalErrors&) = delete;
  bool Failed() const { return !first_.empty(); }
  // The first error's text, or `fallback` when GDAL gave none.
  std::string Text(const std::string& fallback) const { return first_.empty() ? fallback : first_; }

 private:
  static void Handle(CPLErr error_class, CPLErrorNum number, const char* message);
  std::string first_;
};

struct GdalDatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
using GdalDatasetPtr = std::unique_ptr<GDALDataset, GdalDatasetCloser>;

}  // namespace cg
