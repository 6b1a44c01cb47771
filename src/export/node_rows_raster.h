// The rows of a NodeRowsFile turned into north-up rasters. Every north-up cell takes the node of
// the ortho's grid nearest to its centre, as a nearest-neighbour warp would, but found straight
// from GDAL's reprojection of the cell centres: the node follows from the source cell the centre
// falls in, so no source raster need be read or buffered. The picture's grey, the validity and
// the counts of that node are gathered from the rows for every cell, so all of them are placed
// exactly alike.
#pragma once

#include <cstdint>
#include <string>

#include "export/gis_raster.h"
#include "export/node_rows_file.h"
#include "platform/mem_map_file.h"

namespace cg {

// The grid of the working file's rows (kRowNodes columns, `rows` rows) on its geotransform and
// CRS, as a dataset without bands: what GDAL's transformers and grid planning read.
GdalDataset RowsGridDataset(std::int64_t rows, const Geotransform& geotransform,
                            const std::string& wkt, std::string& error);

// The node values of the working file's rows, mapped into memory.
class NodeRows {
 public:
  bool Map(const std::string& path, std::int64_t rows, std::string& error);
  // The five value bytes of a node number (1-based): grey, scan A, scan B; null for 0 or a
  // number beyond the rows.
  const std::uint8_t* Values(std::uint32_t node_number) const {
    if (node_number == 0 || node_number > nodes_) return nullptr;
    return values_ + static_cast<std::size_t>(node_number - 1) * kNodeValueBytes;
  }

 private:
  CMemMapFile map_;
  const std::uint8_t* values_ = nullptr;
  std::uint64_t nodes_ = 0;
};

// Fills `picture` (band 1 the nearest node's grey, band 2 its validity: 255 where the node has
// hits and data, else 0) and `counts` (two Int16 bands, kCountsNoData where not valid), rasters
// of the same north-up grid, from the rows (see CellLocator for the other arguments). The cells
// are shared out between up to `threads` threads; the result does not depend on how many. False
// with `error` on failure or when `progress` stops.
bool PlaceNodes(GDALDatasetH rows_grid, const std::string& pipeline, double max_error_cells,
                const NodeRows& rows, int threads, MemoryRaster& picture, MemoryRaster& counts,
                GdalProgress progress, std::string& error);

}  // namespace cg
