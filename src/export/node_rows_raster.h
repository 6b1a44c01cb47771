// The rows of a NodeRowsFile as the source of the north-up exports (north_up_tiles.h): their
// grid as GDAL sees it, and the values of their nodes read back from the working file as tiles
// ask for them, a piece of a row at a time, so that memory does not grow with the strip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/gis_raster.h"
#include "export/node_rows_file.h"
#include "export/north_up_tiles.h"

namespace cg {

// The grid of the working file's rows (kRowNodes columns, `rows` rows) on its geotransform and
// CRS, as a dataset without bands: what GDAL's transformers and grid planning read.
GdalDataset RowsGridDataset(std::int64_t rows, const Geotransform& geotransform,
                            const std::string& wkt, std::string& error);

// The node values of the working file's rows: the picture's grey, validity (hits and data)
// and the two means. Rows are read in blocks of kBlockRows, of which the most recently used are
// kept (kKeptBlocks, 12 MB): neighbouring tiles need the same rows. One object serves one
// thread.
class NodeRowsCells final : public SourceCells {
 public:
  static constexpr int kBlockRows = 16;
  static constexpr std::size_t kKeptBlocks = 96;

  NodeRowsCells() = default;
  ~NodeRowsCells() override;
  NodeRowsCells(const NodeRowsCells&) = delete;
  NodeRowsCells& operator=(const NodeRowsCells&) = delete;

  // Opens the file of `rows` rows for reading. False with `error` naming it.
  bool Open(const std::string& path, std::int64_t rows, std::string& error);
  bool HasCounts() const override { return true; }
  bool Gather(std::span<const std::uint32_t> numbers, TileCells& tile, std::string& error) override;

 private:
  struct Block {
    std::int64_t index = -1;
    std::uint64_t used = 0;
    std::vector<std::uint8_t> bytes;
  };
  // The bytes of a block of rows, read when not kept; null with `error` when it cannot be.
  const std::uint8_t* BlockBytes(std::int64_t block, std::string& error);

  std::string path_;
  int fd_ = -1;
  std::int64_t rows_ = 0;
  std::vector<Block> kept_;
  std::vector<int> slot_;  // of each block of the file: where it is kept, or -1
  std::uint64_t clock_ = 0;
  std::vector<std::uint32_t> starts_;  // the cells of a tile by block (scratch)
  std::vector<std::uint32_t> order_;
};

}  // namespace cg
