#include "app/product_makers.h"
#include "mosaic/mosaic_builder.h"
#include "ortho/ortho_product.h"
#include "stripchart/clean_product.h"
#include "vrml/ortho_vrml.h"

namespace cg {

ProductMakers BuiltInMakers() {
  ProductMakers makers;
  makers.clean = MakeCleanProduct;
  makers.ortho = [](const ProductContext& context, const std::string& log_path,
                    std::unique_ptr<OrthoResult>& kept) {
    MakeOrthoProduct(context, log_path, kept);
  };
  makers.vrml = MakeOrthoVrml;
  makers.mosaic = [](const ProductContext& context, const MosaicRequest& request) {
    BuildMosaic(context, request.ortho_paths, request.input_dir);
  };
  return makers;
}

}  // namespace cg
