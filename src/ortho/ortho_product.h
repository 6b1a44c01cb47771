// The Ortho product: the maker the processing control calls for a log's Ortho step. It opens
// the log, creates the ortho object, hands it to the control at once (so that "Stop
// Processing" reaches it while it runs) and lets it make the ortho files; the object stays
// with the control for the VRML step of the same log.
#pragma once

#include <memory>
#include <string>

#include "logdata/product_context.h"
#include "ortho/ortho_rectifier.h"
#include "ortho/ortho_result.h"

namespace cg {

// Makes "<output>/<title>_ortho.tif", "<output>/jpeg/<title>_ortho.jpg" and
// "<output>/jpeg/<title>_color.jpg" from the log at log_path and leaves the ortho object in
// `kept`. Warns "No NED data available." when the log's elevation raster is missing or older
// than the log; every other failure is shown by the rectification.
void MakeOrthoProduct(const ProductContext& context, const std::string& log_path,
                      std::unique_ptr<OrthoResult>& kept, const OrthoOptions& options = {});

}  // namespace cg
