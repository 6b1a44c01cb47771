// Connected groups of hot cells in a picture or raster, for the tests that find fires in the
// products: each group's centre, the cells' centres averaged.
#pragma once

#include <functional>
#include <vector>

namespace cg::test {

struct Blob {
  double x = 0.0;  // centre in pixel coordinates (0, 0 the top-left corner of the picture)
  double y = 0.0;
  int pixels = 0;
};

// The groups (8-neighbours) of the cells of a width x height grid for which `hot(x, y)` holds,
// in the order their first cells come row by row.
std::vector<Blob> HotBlobs(int width, int height, const std::function<bool(int x, int y)>& hot);

}  // namespace cg::test
