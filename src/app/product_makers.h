// The product makers as the processing control calls them, one per product of the product
// table. A product whose maker is empty is not part of this program: it is not made and the run
// goes on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/products.h"
#include "app/settings.h"
#include "logdata/product_context.h"
#include "ortho/ortho_result.h"

namespace cg {

// What a product of a mission group is given: the group's ortho TIFFs, in table order.
struct GroupRequest {
  std::string group_name;                // group name of the logs, e.g. "030722_2104_VadavirEzovo"
  std::string input_dir;                 // ends with '/': where the group's elevation files lie
  std::vector<std::string> ortho_paths;  // output directory + file title + "_ortho.tif"
};

// What the run loop gives a maker, by the product's source.
struct MakerInput {
  std::string log_path;  // the row's log: input directory + file name
  // Kept from the Ortho step of a log to the products made from it. The Ortho maker puts its
  // result here as soon as it exists, so that a stop request reaches it while it runs (the
  // control has released the previous result); a maker made from it is called only when it
  // holds this log's result.
  std::unique_ptr<OrthoResult>& kept_ortho;
  GroupRequest group;  // for a product of a mission group
  // What the maker was asked to include and left out although it made the product (an ortho
  // the mosaic could not use), one line each saying what and why.
  std::vector<std::string> left_out;
};

// The files besides a product's own that its maker was asked to write (GIS exports, heat maps)
// for the log title or group name `name`, as paths in `output_dir` (ending with '/').
using CompanionFiles = std::function<std::vector<std::string>(
    Product product, std::string_view name, std::string_view output_dir)>;

struct ProductMakers {
  ProductMaker clean;    // the Clean files of the log
  ProductMaker ortho;    // the Ortho files of the log, and its kept result
  ProductMaker vrml;     // the VRML world of the kept ortho result
  ProductMaker mosaic;   // the mosaic files of a group
  ProductMaker package;  // the incident package of a group, from its heat map
  // The files these makers write beside the products: a product found without one of them is
  // incomplete, and is made again when it is selected.
  ExtraFiles extra_files;
  CompanionFiles companions;  // empty: the products have no companion files
};

// The files beside the products that makers set so write.
ExtraFiles ExtraFilesFor(const ProductSettings& settings);

// The makers built into this program, making their products as `settings` say.
ProductMakers BuiltInMakers(const ProductSettings& settings = {});

}  // namespace cg
