// Ortho TIFFs for the mosaic tests, made by the ortho product's own file writer from a picture
// and a transform: 8-byte header, the picture lines (statistics over the first 20 bytes), the
// tag data and the 20-entry directory at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "geo/projection.h"

namespace cg::test {

struct OrthoFixture {
  int lines = 740;  // picture lines; the imagery band is rows 609 .. lines - 120
  // Picture byte at (column, row); the default is an empty (white) picture.
  std::function<std::uint8_t(int column, int row)> pixel;
  // Picture (I, J) -> easting a I + b J + x0, northing b I - a J + y0 (metres).
  double a = 5.0;
  double b = 0.0;
  double x0 = 600000.0;
  double y0 = 4900000.0;
  double meridian = -120.0;       // GeoDoubleParams value 0
  DatumCode datum = kDatumGrs80;  // the ellipsoid the grid is declared on
  double sum_b = 0;
  double sum_sq_b = 0;
  std::int32_t num_pts = 0;
};

// Writes the ortho file `path` (ending in ".tif"; the writer's ".tmp" beside it is gone
// afterwards) and returns the path.
std::string WriteOrthoFile(const std::string& path, const OrthoFixture& fixture);
// The bytes of such a file.
std::string OrthoFileBytes(const OrthoFixture& fixture);

// File offsets of items in a file's bytes, for damaging them on purpose.
struct OrthoFileOffsets {
  std::uint32_t directory = 0;    // the entry count
  std::uint32_t transform = 0;    // the 16 doubles
  std::uint32_t geo_doubles = 0;  // the 5 doubles
  std::uint32_t entry(int i) const { return directory + 2 + 12 * static_cast<std::uint32_t>(i); }
};
OrthoFileOffsets OrthoFileOffsetsOf(const std::string& bytes);

}  // namespace cg::test
