#include "app/product_makers.h"
#include "mosaic/mosaic_builder.h"
#include "ortho/ortho_product.h"
#include "stripchart/clean_product.h"

namespace cg {

ProductMakers BuiltInMakers() {
  ProductMakers makers;
  makers.clean = MakeCleanProduct;
  makers.ortho = [](const ProductContext& context, const std::string& log_path,
                    std::unique_ptr<OrthoResult>& kept) {
    MakeOrthoProduct(context, log_path, kept);
  };
  makers.mosaic = [](const ProductContext& context, const MosaicRequest& request) {
    BuildMosaic(context, request.ortho_paths, request.input_dir);
  };
  // The VRML product plugs in here as it is built.
  return makers;
}

}  // namespace cg
