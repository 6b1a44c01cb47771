#include "app/product_makers.h"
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
  // The VRML and Mosaic products plug in here as they are built.
  return makers;
}

}  // namespace cg
