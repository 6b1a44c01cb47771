// The raster the heat map is found in: the mean raw scan A and scan B counts of every ground
// cell of a run, north up, with its georeference. It is what the GIS exports write as
// "<run>_counts.tif" (two Int16 bands, nodata -32768); a long run's is read window by window
// (counts_source.h), a small one may be held whole.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/grid_georef.h"
#include "export/node_rows_file.h"

namespace cg {

inline constexpr std::int16_t kNoCounts = kCountsNoData;

// A point of a raster's map: x and y in its CRS.
struct MapPosition {
  double x = 0.0;
  double y = 0.0;
};

// The cells of a whole counts raster, or of a window of it (column0, row0 its top-left cell,
// raster_width x raster_height the whole raster's size). Columns and rows are the whole
// raster's in every position the grid takes or gives; flat indices i are its own cells'.
struct CountsGrid {
  CountsGrid() = default;
  CountsGrid(CountsGrid&&) = default;  // moved cells stay where they are
  CountsGrid& operator=(CountsGrid&&) = default;
  CountsGrid(const CountsGrid&) = delete;
  CountsGrid& operator=(const CountsGrid&) = delete;

  int width = 0;  // cells held
  int height = 0;
  int column0 = 0;
  int row0 = 0;
  int raster_width = 0;
  int raster_height = 0;
  std::span<const std::int16_t> a;  // scan A, row by row from the top; kNoCounts: no data
  std::span<const std::int16_t> b;  // scan B, the same cells
  Geotransform transform{0.0, 1.0, 0.0, 0.0, 0.0, -1.0};  // of the whole raster
  std::string crs_wkt;   // the CRS the transform is in (WKT); may be empty in tests
  std::string geometry;  // the geometry the cells were placed in ("classic", "exact"; may be empty)

  std::size_t Cells() const { return static_cast<std::size_t>(width) * height; }
  // Whether the grid holds the cell at (column, row) of the raster.
  bool Holds(int column, int row) const {
    return column >= column0 && row >= row0 && column < column0 + width && row < row0 + height;
  }
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row - row0) * width + (column - column0);
  }
  int ColumnOf(std::size_t i) const { return column0 + static_cast<int>(i % width); }
  int RowOf(std::size_t i) const { return row0 + static_cast<int>(i / width); }
  bool HasData(std::size_t i) const { return a[i] != kNoCounts && b[i] != kNoCounts; }
  // Ground size of a cell, metres (the geometric mean of its two sides).
  double CellSize() const {
    return std::sqrt(std::abs(transform[1] * transform[5] - transform[2] * transform[4]));
  }
  double CellArea() const {
    return std::abs(transform[1] * transform[5] - transform[2] * transform[4]);
  }
  // Map position of a continuous raster position (column, row measured from the top-left
  // corner; a cell's centre is at +0.5).
  MapPosition ToMap(double column, double row) const {
    return {transform[0] + transform[1] * column + transform[2] * row,
            transform[3] + transform[4] * column + transform[5] * row};
  }
  // Allocates a whole raster of width x height cells of its own, without data; OwnA() and OwnB()
  // set them.
  void Resize(int w, int h) { ResizeWindow(0, 0, w, h, w, h); }
  // The same for a window of a raster.
  void ResizeWindow(int column, int row, int w, int h, int whole_width, int whole_height) {
    width = w;
    height = h;
    column0 = column;
    row0 = row;
    raster_width = whole_width;
    raster_height = whole_height;
    a_cells_.assign(Cells(), kNoCounts);
    b_cells_.assign(Cells(), kNoCounts);
    a = a_cells_;
    b = b_cells_;
  }
  std::span<std::int16_t> OwnA() { return a_cells_; }
  std::span<std::int16_t> OwnB() { return b_cells_; }
  // Borrows width x height cells of each scan (a whole raster), which must outlive the grid's
  // use.
  void Borrow(int w, int h, const std::int16_t* scan_a, const std::int16_t* scan_b) {
    width = raster_width = w;
    height = raster_height = h;
    column0 = row0 = 0;
    a_cells_.clear();
    b_cells_.clear();
    a = {scan_a, Cells()};
    b = {scan_b, Cells()};
  }

 private:
  std::vector<std::int16_t> a_cells_;
  std::vector<std::int16_t> b_cells_;
};

// Reads a counts raster written by the GIS exports (two Int16 bands: scan A, scan B; cells
// without data hold the bands' nodata value). Nullopt with `error` saying what is wrong.
std::optional<CountsGrid> ReadCountsGrid(const std::string& path, std::string& error);

}  // namespace cg
