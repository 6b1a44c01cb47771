// The rows of a NodeRowsFile turned into north-up rasters. Every north-up cell learns which node
// of the ortho's grid lies nearest to its centre (0: none), as a nearest-neighbour warp of the
// node numbers would tell, but computed straight from GDAL's reprojection of the cell centres:
// the node number follows from the source cell, so no source raster need be read or buffered.
// The picture's grey, the validity and the counts of that node are then gathered from the rows
// for every cell, so all of them are placed exactly alike.
#pragma once

#include <cstdint>
#include <string>

#include "export/gis_raster.h"
#include "export/node_rows_file.h"
#include "platform/large_buffer.h"

namespace cg {

// The node numbers of the working file as a raster on its rows' geotransform and CRS.
GdalDataset OpenNodeNumbers(const std::string& rows_path, std::int64_t rows,
                            const Geotransform& geotransform, const std::string& wkt,
                            std::string& error);

// Fills `numbers` (one UInt32 band on its own grid and CRS) with the number of the node nearest
// to each cell's centre, 0 where none: `rows_raster` (from OpenNodeNumbers) gives the rows'
// geotransform and CRS, `pipeline` the PROJ operation from them to the cells' CRS, and
// `max_error_cells` how far (in source cells) the linear approximation of that operation between
// exactly transformed points may stray. False with `error` on failure or when `progress` stops.
bool PlaceNodeNumbers(GDALDatasetH rows_raster, const std::string& pipeline, double max_error_cells,
                      MemoryRaster& numbers, GdalProgress progress, std::string& error);

// The node values of the working file's rows, read back into memory.
class NodeRows {
 public:
  bool Read(const std::string& path, std::int64_t rows, std::string& error);
  // The five value bytes of a node number (1-based): grey, scan A, scan B; null for 0 or a
  // number beyond the rows.
  const std::uint8_t* Values(std::uint32_t node_number) const {
    if (node_number == 0 || node_number > nodes_) return nullptr;
    return values_.data() + static_cast<std::size_t>(node_number - 1) * kNodeValueBytes;
  }

 private:
  LargeBuffer values_;
  std::uint64_t nodes_ = 0;
};

// Fills `picture` (band 1 the node's grey, band 2 its validity: 255 where the node has hits and
// data, else 0) and `counts` (two Int16 bands, kCountsNoData where not valid) from the warped
// node numbers; rasters of the same size.
void GatherNodes(MemoryRaster& numbers, const NodeRows& rows, MemoryRaster& picture,
                 MemoryRaster& counts);

}  // namespace cg
