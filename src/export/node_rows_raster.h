// The rows of a NodeRowsFile turned into north-up rasters. GDAL's warper reprojects one band:
// the node numbers, nearest neighbour, so that every north-up cell learns which node of the
// ortho's grid lies nearest to its centre (0: none). The picture's grey, the validity and the
// counts of that node are then gathered from the rows for every cell: one warp, on the
// warper's fast path (a band without masks), places all of them exactly alike.
#pragma once

#include <cstdint>
#include <string>

#include "export/gis_raster.h"
#include "export/node_rows_file.h"
#include "platform/mem_map_file.h"

namespace cg {

// The node numbers of the working file as a raster on its rows' geotransform and CRS.
GdalDataset OpenNodeNumbers(const std::string& rows_path, std::int64_t rows,
                            const Geotransform& geotransform, const std::string& wkt,
                            std::string& error);

// The working file's rows, read back through a memory map.
class NodeRows {
 public:
  bool Map(const std::string& path, std::int64_t rows, std::string& error);
  // The five value bytes of a node number (1-based): grey, scan A, scan B; null for 0 or a
  // number beyond the rows.
  const std::uint8_t* Values(std::uint32_t node_number) const {
    if (node_number == 0) return nullptr;
    const std::uint64_t n = node_number - 1;
    const std::uint64_t row = n / kRowNodes;
    if (row >= rows_) return nullptr;
    return data_ + row * kRowRecordBytes + kNodeValuesOffset + (n % kRowNodes) * kNodeValueBytes;
  }

 private:
  CMemMapFile map_;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t rows_ = 0;
};

// Fills `picture` (one Byte band with a per-dataset mask: the node's grey, valid where the node
// has hits and data) and `counts` (two Int16 bands, kCountsNoData where not valid) from the
// warped node numbers; rasters of the same size. False with `error` when GDAL fails.
bool GatherNodes(GDALDatasetH numbers, const NodeRows& rows, GDALDatasetH picture,
                 GDALDatasetH counts, std::string& error);

}  // namespace cg
