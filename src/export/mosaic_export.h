// The GIS exports of a mission mosaic, made in the output directory's "gis" folder:
//   <group>_mosaic.tif   the mosaic's composited greys (before roads and rivers are drawn) as a
//                        north-up Cloud Optimized GeoTIFF in WGS 84 / UTM of the zone of the
//                        mosaic's centre, with an internal mask over the cells no ortho
//                        reached and the cells marked without data;
//   <group>_mosaic.kmz   a ground overlay of the same greys for Google Earth and map apps.
// The cells come straight from the mosaic (MosaicImageSink), placed on the mosaic's own grid,
// tile by tile while the mosaic holds its map (north_up_tiles.h): the map is not copied.
#pragma once

#include <string>
#include <vector>

#include "logdata/product_context.h"
#include "mosaic/mosaic_image_sink.h"
#include "ortho/exact_geometry.h"

namespace cg {

struct MosaicGisPaths {
  std::string directory;  // <output>/gis
  std::string mosaic_tif;
  std::string mosaic_kmz;
};
// The exports' paths for a mosaic group in an output directory (with or without a trailing
// '/').
MosaicGisPaths MosaicGisPathsFor(const std::string& output_dir, const std::string& group_name);

class MosaicGisExport : public MosaicImageSink {
 public:
  // `geometry`: the geometry the mosaic's orthos were made in, for the files' provenance.
  // `crs_wkt`: the CRS of the files; empty: WGS 84 / UTM of the mosaic's zone.
  MosaicGisExport(const ProductContext& context, GeometryMode geometry, std::string crs_wkt = "");

  // Writes the two files from the composited map while the mosaic holds it. Failures are
  // shown as messages; a stop request ends the writing.
  void Composited(const CompositedMosaic& mosaic) override;

  // Whether both files were written: false when the mosaic composited no map (it reported
  // why), the run was stopped or a file could not be written.
  bool Write() const { return written_; }

 private:
  bool WriteFiles(const CompositedMosaic& mosaic);

  const ProductContext& context_;
  GeometryMode geometry_;
  std::string crs_wkt_;
  bool written_ = false;
};

}  // namespace cg
