#include "app/product_makers.h"
#include "export/mosaic_export.h"
#include "export/ortho_export.h"
#include "heat/heat_product.h"
#include "mosaic/mosaic_builder.h"
#include "ortho/ortho_product.h"
#include "stripchart/clean_product.h"
#include "vrml/ortho_vrml.h"

namespace cg {

ProductMakers BuiltInMakers(const ProductSettings& settings) {
  ProductMakers makers;
  makers.clean = MakeCleanProduct;
  makers.ortho = [settings](const ProductContext& context, const std::string& log_path,
                            std::unique_ptr<OrthoResult>& kept) {
    OrthoOptions options;
    options.geometry = settings.geometry;
    // The GIS exports take the rows from the ortho's pass as it emits them.
    std::unique_ptr<OrthoGisExport> gis;
    if (settings.gis || settings.heat) {
      gis = std::make_unique<OrthoGisExport>(context, log_path, settings.geometry);
      options.row_sink = gis->RowSink();
      // The heat map is found in the counts raster, as the exports finish writing it.
      if (settings.heat) MakeRunHeatMapWithExports(*gis, context, log_path);
    }
    MakeOrthoProduct(context, log_path, kept, options);
    if (gis && kept) gis->Write(*kept);
  };
  makers.vrml = MakeOrthoVrml;
  makers.mosaic = [settings](const ProductContext& context, const MosaicRequest& request) {
    std::unique_ptr<MosaicGisExport> gis;
    if (settings.gis) gis = std::make_unique<MosaicGisExport>(context, settings.geometry);
    BuildMosaic(context, request.ortho_paths, request.input_dir, gis.get());
    if (gis) gis->Write();
    if (settings.heat && !context.StopRequested()) {
      MakeGroupHeatMap(context, request.group_name, GroupRunTitles(request.ortho_paths),
                       settings.geometry);
    }
  };
  return makers;
}

}  // namespace cg
