#include <memory>

#include "app/incident_follower.h"
#include "app/product_makers.h"
#include "export/mosaic_export.h"
#include "export/ortho_export.h"
#include "export/output_crs.h"
#include "heat/heat_files.h"
#include "heat/heat_product.h"
#include "heat/incident_package.h"
#include "mosaic/mosaic_builder.h"
#include "ortho/ortho_product.h"
#include "stripchart/clean_product.h"
#include "vrml/ortho_vrml.h"

namespace cg {

ExtraFiles ExtraFilesFor(const ProductSettings& settings) {
  // The heat map is found in the exports' counts, so it brings the ortho's exports with it.
  return {.ortho_exports = settings.gis || settings.heat,
          .mosaic_exports = settings.gis,
          .heat_map = settings.heat};
}

ProductMakers BuiltInMakers(const ProductSettings& settings) {
  ProductMakers makers;
  makers.extra_files = ExtraFilesFor(settings);
  // The command line refuses an unusable output CRS before a run starts; one from the profile
  // that the exports cannot use keeps the strips' UTM zones, and the first export says so.
  std::string crs_error;
  const std::string crs_wkt =
      settings.crs.empty() ? std::string() : OutputCrsWkt(settings.crs, crs_error).value_or("");
  auto crs_warning = std::make_shared<std::string>(
      crs_wkt.empty() && !settings.crs.empty()
          ? "The GIS files are written in WGS 84 / UTM: the output CRS " + settings.crs +
                " cannot be used: " + crs_error + "."
          : std::string());
  const auto warn_once = [crs_warning](const ProductContext& context) {
    if (crs_warning->empty()) return;
    context.messages.ShowMessage(*crs_warning);
    crs_warning->clear();
  };
  makers.clean = [](const ProductContext& context, MakerInput& input) {
    MakeCleanProduct(context, input.log_path);
  };
  makers.ortho = [settings, crs_wkt, warn_once](const ProductContext& context, MakerInput& input) {
    if (settings.gis || settings.heat) warn_once(context);
    OrthoOptions options;
    options.geometry = settings.geometry;
    // The GIS exports take the rows from the ortho's pass as it emits them.
    std::unique_ptr<OrthoGisExport> gis;
    if (settings.gis || settings.heat) {
      gis = std::make_unique<OrthoGisExport>(context, input.log_path, settings.geometry, crs_wkt);
      options.row_sink = gis->RowSink();
      // The heat map is found in the counts raster, as the exports finish writing it.
      if (settings.heat) MakeRunHeatMapWithExports(*gis, context, input.log_path);
    }
    MakeOrthoProduct(context, input.log_path, input.kept_ortho, options);
    if (gis && input.kept_ortho) gis->Write(*input.kept_ortho);
  };
  makers.vrml = [](const ProductContext& context, MakerInput& input) {
    MakeOrthoVrml(context, *input.kept_ortho);
  };
  makers.mosaic = [settings, crs_wkt, warn_once](const ProductContext& context, MakerInput& input) {
    if (settings.gis) warn_once(context);
    std::unique_ptr<MosaicGisExport> gis;
    if (settings.gis) gis = std::make_unique<MosaicGisExport>(context, settings.geometry, crs_wkt);
    input.left_out =
        BuildMosaic(context, input.group.ortho_paths, input.group.input_dir, gis.get());
    if (gis) gis->Write();
    if (settings.heat && !context.StopRequested()) {
      MakeGroupHeatMap(context, input.group.group_name, GroupRunTitles(input.group.ortho_paths),
                       settings.geometry);
    }
  };
  makers.package = [settings](const ProductContext& context, MakerInput& input) {
    std::string error;
    const std::optional<IncidentRequest> request =
        PackageRequest(settings, input.group.group_name, input.group.input_dir,
                       GroupRunTitles(input.group.ortho_paths), error);
    if (!request) {
      context.messages.ShowMessage("The incident package was not made: " + error + ".");
      return;
    }
    MakeIncidentPackageFromFiles(context, *request);
  };
  return makers;
}

}  // namespace cg
