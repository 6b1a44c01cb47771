// The VRML step of a log: the ortho made by the Ortho step of the same run, draped over the
// elevation raster it was rectified on, as "<output>/vrml/<title>_ortho.wrl" with its tiles and
// the partner logos.
#pragma once

#include "logdata/product_context.h"
#include "ortho/ortho_result.h"

namespace cg {

// Makes the world of the kept ortho. Nothing is made when the ortho was stopped or made no
// TIFF; a TIFF that cannot be read back is reported. A stop request during the tiling leaves no
// world of this name. The ortho's elevation raster is released in every case.
void MakeOrthoVrml(const ProductContext& context, OrthoResult& ortho);

}  // namespace cg
