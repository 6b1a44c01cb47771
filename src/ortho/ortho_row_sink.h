// A listener on the rows the ortho's output pass emits, for products made beside the ortho
// TIFF from the same grid (the GIS exports). It sees every emitted grid row in the order the
// pass emits them (the rearmost first, the flight's end last), with the node sums the row
// was read from and the grey bytes the picture shows, and finally where those rows lie.
#pragma once

#include <cstdint>
#include <span>

#include "bil/bil.h"
#include "geo/projection.h"
#include "ortho/node_grid.h"

namespace cg {

// Where the rows handed to an OrthoRowSink lie on the ground.
struct OrthoRowsPlacement {
  // The working grid's frame in its final placement; node (c, r) stands for the grid point
  // pix_2_world(c, r) of this frame.
  BilHeader frame;
  // Grid row of this frame of the first row handed over; row k handed over is grid row
  // first_row - k.
  std::int64_t first_row = 0;
  std::int64_t rows = 0;  // rows handed over (grid rows and empty rows)
  // The ortho's georeference: the Transverse Mercator grid the frame lies in (the central
  // meridian, scale 0.9996, false easting 500000 m, on the ellipsoid of the first line's
  // conversions) and the TIFF's transform. mixed_datums: some lines were converted on another
  // ellipsoid (the log crosses 51 degrees north).
  Georeference georef;
  bool mixed_datums = false;
  float grid_scale = 0.0f;  // metres per cell
  float track = 0.0f;       // rounded average track, degrees
  std::int64_t lines = 0;   // image lines of the log
};

class OrthoRowSink {
 public:
  virtual ~OrthoRowSink() = default;
  // One grid row as it leaves the grid: its 1600 nodes and the picture's 1600 grey bytes
  // (kOrthoEmptyCell for nodes without hits, 255 for nodes marked without data).
  virtual void GridRow(std::span<const Node> nodes, std::span<const std::uint8_t> grey) = 0;
  // `count` rows outside the grid: counted by the pass, but nothing fell into them.
  virtual void EmptyRows(std::int64_t count) = 0;
  // The pass has ended and the product file is being finished: where the rows lie. Not
  // called when the pass was stopped.
  virtual void RowsPlaced(const OrthoRowsPlacement& placement) = 0;
};

}  // namespace cg
