// The product makers as the processing control calls them, one entry point per processing
// step. A step whose maker is empty makes nothing and the run goes on. Each maker reports its
// own failures through ProductContext::messages, checks ProductContext::StopRequested() at its
// checkpoints and returns early when it is set; none returns a result.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "logdata/product_context.h"
#include "ortho/ortho_result.h"

namespace cg {

// What the Mosaic step is given: the group's ortho TIFFs, in table order.
struct MosaicRequest {
  std::string group_name;                // group name of the logs, e.g. "030722_2104_VadavirEzovo"
  std::string input_dir;                 // ends with '/': where the group's elevation files lie
  std::vector<std::string> ortho_paths;  // output directory + file title + "_ortho.tif"
};

struct ProductMakers {
  // Step 0: the Clean files of the log at log_path (input directory + file name).
  std::function<void(const ProductContext&, const std::string& log_path)> clean;
  // Step 1: the Ortho files of the log. The maker puts its ortho result into `kept` as soon as
  // it exists, so that a stop request reaches it while it runs; the control has released the
  // previous result before the call.
  std::function<void(const ProductContext&, const std::string& log_path,
                     std::unique_ptr<OrthoResult>& kept)>
      ortho;
  // Step 2: the VRML world of the kept ortho result. Called only when there is one; the control
  // releases the result afterwards.
  std::function<void(const ProductContext&, OrthoResult& kept)> vrml;
  // Step 3: the mosaic files of a group.
  std::function<void(const ProductContext&, const MosaicRequest&)> mosaic;
};

// The makers built into this program, making their products as `settings` say; the steps whose
// products are not built yet are empty.
ProductMakers BuiltInMakers(const ProductSettings& settings = {});

}  // namespace cg
