// The GIS exports of an ortho, made beside its product file in the output directory's "gis"
// folder:
//   <title>_ortho.tif   the ortho's picture bytes (with its palette) as a north-up Cloud
//                       Optimized GeoTIFF in WGS 84 / UTM of the zone of the strip's centre,
//                       with an internal mask over cells without hits or without data;
//   <title>_counts.tif  the same grid with the mean raw scan A and scan B counts (Int16,
//                       nodata -32768);
//   <title>_ortho.kmz   a ground overlay of the picture for Google Earth and map apps (a
//                       super-overlay for a long run: overlay_kmz.h).
// The rows come straight from the ortho's output pass (NodeRowsFile) and are placed with the
// transform they really have (grid_georef.h), not the product file's declared georeference.
// The north-up rasters are made tile by tile from the rows and written block by block
// (north_up_tiles.h, sparse_cog.h), so that a run of any length is exported in bounded memory;
// blocks of the north-up box that the strip does not reach are not written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "export/grid_georef.h"
#include "export/node_rows_file.h"
#include "logdata/product_context.h"
#include "ortho/exact_geometry.h"
#include "ortho/ortho_result.h"

namespace cg {

struct OrthoGisPaths {
  std::string directory;  // <output>/gis
  std::string ortho_tif;
  std::string counts_tif;
  std::string ortho_kmz;
};
// The exports' paths for a log title in an output directory (with or without a trailing '/').
OrthoGisPaths OrthoGisPathsFor(const std::string& output_dir, const std::string& title);

class OrthoGisExport {
 public:
  // Prepares the working file that receives the ortho's rows (in the output directory, which
  // must exist).
  // `crs_wkt`: the CRS of the files; empty: WGS 84 / UTM of the strip's zone.
  OrthoGisExport(const ProductContext& context, const std::string& log_path, GeometryMode geometry,
                 std::string crs_wkt = "");
  GeometryMode Geometry() const { return geometry_; }
  ~OrthoGisExport();
  OrthoGisExport(const OrthoGisExport&) = delete;
  OrthoGisExport& operator=(const OrthoGisExport&) = delete;

  // The listener to hand the ortho (OrthoOptions::row_sink).
  OrthoRowSink* RowSink() { return rows_.get(); }

  // Writes the three files once the ortho has made its product file; makes nothing when it has
  // not (the ortho reported why) or was stopped. Failures are shown as messages. True when all
  // three files were written.
  bool Write(const OrthoResult& ortho);

  // Called by Write() once all three files are written, with the path of "<title>_counts.tif":
  // for products found in the counts.
  using CountsListener = std::function<void(const std::string& counts_path)>;
  void SetCountsListener(CountsListener listener) { counts_listener_ = std::move(listener); }

 private:
  const ProductContext& context_;
  std::string log_path_;
  std::string title_;
  GeometryMode geometry_;
  std::string crs_wkt_;
  std::unique_ptr<NodeRowsFile> rows_;
  CountsListener counts_listener_;
};

}  // namespace cg
