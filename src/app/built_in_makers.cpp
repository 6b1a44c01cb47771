#include "app/product_makers.h"

namespace cg {

ProductMakers BuiltInMakers() {
  // The Clean, Ortho, VRML and Mosaic products plug in here as they are built.
  return {};
}

}  // namespace cg
