// The Clean product: one log re-imaged as a single strip chart whose contrast comes from the
// signal of the whole run. A first pass gathers the scan B statistics and the mean longitude,
// a second pass lays every contrast-mapped line into the strip chart, and the chart's file is
// finished, reversed into the .tif and copied to JPEG.
#pragma once

#include <string>

#include "logdata/product_context.h"

namespace cg {

// Makes "<output base>_<run>_clean.tif" and "jpeg/<same title>.jpg" from the log at log_path.
// Shows progress in the status bar, honours the stop request between data source steps, and
// leaves no file when stopped; failures are shown by the parts that meet them.
void MakeCleanProduct(const ProductContext& context, const std::string& log_path);

}  // namespace cg
