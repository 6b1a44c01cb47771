// A listener on the mosaic's composited map, for products made beside the mosaic files from
// the same cells (the GIS exports): it sees the map once every ortho is composited, before the
// roads and rivers are drawn on it, and only when the mosaic files are then written.
#pragma once

#include <string>
#include <vector>

#include "bil/bil.h"
#include "geo/projection.h"
#include "imageio/image.h"

namespace cg {

struct CompositedMosaic {
  // 24-bit, rows north to south: (g, g, g) the composited grey, (154, 154, 154) the cells no
  // ortho reached, (255, 0, 0) the cells an ortho marked without data.
  const Image& image;
  // The map's raster description: cell (i, j) holds the ortho pixels whose centres fall within
  // raster positions i..i + 1, j..j + 1; its centre is pix_2_world(i + 0.5, j + 0.5).
  const BilHeader& raster;
  // The Transverse Mercator grid of the map: central meridian in whole degrees, negative west
  // (scale 0.9996, false easting 500000 m).
  int central_meridian = 0;
  DatumCode datum = kDatumWgs84;         // the ellipsoid of that grid
  std::vector<std::string> ortho_paths;  // the orthos composited, in order
};

class MosaicImageSink {
 public:
  virtual ~MosaicImageSink() = default;
  virtual void Composited(const CompositedMosaic& mosaic) = 0;
};

}  // namespace cg
