// The GIS exports of a mission mosaic, made in the output directory's "gis" folder:
//   <group>_mosaic.tif   the mosaic's composited greys (before roads and rivers are drawn) as a
//                        north-up Cloud Optimized GeoTIFF in WGS 84 / UTM of the zone of the
//                        mosaic's centre, with an internal mask over the cells no ortho
//                        reached and the cells marked without data;
//   <group>_mosaic.kmz   a ground overlay of the same greys for Google Earth and map apps.
// The cells come straight from the mosaic (MosaicImageSink), placed on the mosaic's own grid.
#pragma once

#include <string>
#include <vector>

#include "export/gis_raster.h"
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

  // Keeps the composited cells (one grey and one validity byte each) for Write.
  void Composited(const CompositedMosaic& mosaic) override;

  // Writes the two files once the mosaic has been built; makes nothing when it composited no
  // map (it reported why) or the run was stopped. Failures are shown as messages. True when
  // both files were written.
  bool Write();

 private:
  const ProductContext& context_;
  GeometryMode geometry_;
  std::string crs_wkt_;
  bool composited_ = false;
  std::string error_;   // why the cells could not be kept
  MemoryRaster cells_;  // on the mosaic's grid: band 1 the grey, band 2 255 where valid
  int central_meridian_ = 0;
  DatumCode datum_ = kDatumWgs84;
  std::string group_name_;
  std::vector<std::string> ortho_paths_;
};

}  // namespace cg
