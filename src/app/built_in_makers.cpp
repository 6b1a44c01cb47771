#include "app/product_makers.h"
#include "stripchart/clean_product.h"

namespace cg {

ProductMakers BuiltInMakers() {
  ProductMakers makers;
  makers.clean = MakeCleanProduct;
  // The Ortho, VRML and Mosaic products plug in here as they are built.
  return makers;
}

}  // namespace cg
