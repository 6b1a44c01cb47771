// Cloud Optimized GeoTIFFs of north-up rasters too large to hold in memory. GDAL's COG driver
// copies a dataset of this module's own whose blocks are made by NorthUpTiles as the driver
// asks for them, block by block, its overviews straight from the source too; a few blocks are
// held at a time. Blocks that no source cell reaches are never made and are written as nothing
// (SPARSE_OK): readers see them without data.
#pragma once

#include <gdal.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/gis_raster.h"
#include "export/north_up_tiles.h"

namespace cg {

// What a band of the file holds: Byte greys or Int16 counts.
enum class TilePlane { kGrey, kScanA, kScanB };

struct SparseCogLayout {
  std::vector<TilePlane> bands;
  std::vector<std::string> descriptions;  // one per band, or none
  bool valid_mask = false;                // the cells' validity as the file's internal mask
  std::vector<GDALColorEntry> palette;    // the first band's colours (none when empty)
  GDALColorInterp colour = GCI_Undefined;
  std::optional<double> nodata;
  std::vector<std::pair<std::string, std::string>> metadata;  // dataset items
};

// Writes the raster `tiles` makes (its overviews included: open it with kCogBlockSize as the
// smallest) as a Cloud Optimized GeoTIFF at `path` in the CRS `wkt`, under a temporary name
// renamed into place when complete. `options` are extra COG creation options.
bool WriteSparseCog(NorthUpTiles& tiles, const std::string& wkt, const SparseCogLayout& layout,
                    const std::string& path, const std::vector<std::string>& options,
                    GdalProgress progress, std::string& error);

}  // namespace cg
