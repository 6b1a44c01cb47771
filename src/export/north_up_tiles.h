// North-up rasters made tile by tile from a source raster that lies at an angle to them (the
// ortho's grid rows, the mosaic's map), so that a strip of any length is exported in bounded
// memory. Each cell takes the source cell its centre falls in, as a nearest-neighbour warp
// would, found through GDAL's reprojection of the cell centres (CellLocator); each cell of an
// overview takes the full raster's cell nearest its centre, as GDAL's nearest resampling does,
// straight from the source. A tile that no source cell reaches is never made: a long diagonal
// strip covers a small part of its north-up box.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "export/gis_raster.h"

namespace cg {

// Cells of one level of a raster: columns x..x + width - 1, rows y..y + height - 1.
struct CellRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::size_t Cells() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
};

// The values of the cells of a tile, row after row.
struct TileCells {
  CellRect rect;
  std::vector<std::uint8_t> grey;
  std::vector<std::uint8_t> valid;  // 255 where the cell has data, else 0
  // Mean raw counts, kCountsNoData where not valid; empty when the source has no counts.
  std::vector<std::int16_t> scan_a;
  std::vector<std::int16_t> scan_b;
  // Sizes the planes for `cells` and clears them: grey 0, not valid, no counts.
  void Reset(const CellRect& cells, bool with_counts);
};

// The cells of a source raster, by number: row x width + column + 1, as CellLocator gives
// them.
class SourceCells {
 public:
  virtual ~SourceCells() = default;
  virtual bool HasCounts() const = 0;
  // Sets cell k of `tile` from source cell numbers[k] (0: none, the cell stays without data).
  // False with `error` when the source cannot be read.
  virtual bool Gather(std::span<const std::uint32_t> numbers, TileCells& tile,
                      std::string& error) = 0;
};

// Where the cells of a north-up grid lie in a source raster, and the tiles made from it at
// full resolution (level 0) and at the overviews' halvings (level n: 2^n times coarser, as
// many levels as GDAL's COG driver would make down to one block). One object serves one
// thread; several may share a SourceCells that is safe for it.
class NorthUpTiles {
 public:
  NorthUpTiles() = default;
  ~NorthUpTiles() = default;
  NorthUpTiles(const NorthUpTiles&) = delete;
  NorthUpTiles& operator=(const NorthUpTiles&) = delete;

  // `source` gives the source raster's geotransform, size and CRS (its bands are not read),
  // `pipeline` the PROJ operation from its CRS to `wkt`, the grid's. `smallest`: the overviews
  // end with the first whose sides both fit it (0: no overviews).
  bool Open(GDALDatasetH source, const NorthUpGrid& grid, const std::string& wkt,
            const std::string& pipeline, SourceCells& cells, int smallest, std::string& error);

  const NorthUpGrid& Grid() const { return grid_; }
  int Levels() const { return static_cast<int>(sizes_.size()); }
  // The size of a level in cells (x = y = 0).
  const CellRect& LevelSize(int level) const { return sizes_[static_cast<std::size_t>(level)]; }
  bool HasCounts() const { return cells_ != nullptr && cells_->HasCounts(); }

  // Asked before each tile is made: once it answers true, Make() fails with "stopped", so
  // that a long export ends within a tile of a stop request (GDAL reports progress only once
  // per row of blocks, which on a long strip takes seconds).
  void SetStop(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

  // Whether any source cell may lie under `cells` of `level` (a few cells' margin: false only
  // where surely none does).
  bool Reaches(int level, const CellRect& cells);
  // The values of `cells` of `level`. False with `error` when the source cannot be read or the
  // export was stopped.
  bool Make(int level, const CellRect& cells, TileCells& tile, std::string& error);

 private:
  // The full-resolution column or row an overview's cell samples.
  int FullColumn(int level, int column) const;
  int FullRow(int level, int row) const;

  NorthUpGrid grid_;
  std::vector<CellRect> sizes_;
  CellLocator locator_;
  SourceCells* cells_ = nullptr;
  std::function<bool()> stopped_;
  GdalDataset target_;  // the grid without bands, for GDAL's transformer
  std::vector<double> xs_;
  std::vector<std::uint32_t> numbers_;
};

// A grid's cells in tiles of `block` cells a side, row after row of tiles: the tiles of a
// level.
std::vector<CellRect> TilesOf(const CellRect& level, int block);

}  // namespace cg
