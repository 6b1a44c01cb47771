// LogJob: one row of the job table, one per log file of the input directory.
#pragma once

#include <string>

#include "app/products.h"

namespace cg {

struct LogJob {
  std::string FileName;  // log file name with extension, without directory
  int NumRecords = 0;    // file size / 8560, remainder dropped
  bool HasOrigStrip = false;
  bool HasNed = false;
  FileSet Has{};      // the product files present in the output directory
  ProductSet Want{};  // the products selected for this run
  // -1: no product in progress; otherwise the Product being made or last made.
  int Step = -1;
  // On the first row of a mosaic group, the number of rows in the group; 0 elsewhere.
  int MosaicGroupSize = 0;

  friend bool operator==(const LogJob&, const LogJob&) = default;
};

}  // namespace cg
