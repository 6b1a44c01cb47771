// The files a product's maker is asked to write besides its own, as the product table lists them
// and the settings turn them on: a headless run reports each of them that does not appear.
#include "app/products.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cg {
namespace {

TEST(AppProducts, CompanionFilesFollowTheExportAndHeatSettings) {
  const ExtraFiles none{};
  const ExtraFiles gis{.ortho_exports = true, .mosaic_exports = true};
  const ExtraFiles heat_only{.ortho_exports = true, .heat_map = true};
  const std::string o = "/out/gis/g_1";
  const std::string m = "/out/gis/g";
  const struct {
    const char* what;
    Product product;
    ExtraFiles extra;
    std::vector<std::string> paths;
  } cases[] = {
      {"ortho, no exports", Product::kOrtho, none, {}},
      {"ortho, exports",
       Product::kOrtho,
       gis,
       {o + "_ortho.tif", o + "_counts.tif", o + "_ortho.kmz"}},
      {"ortho, heat without the GIS exports",
       Product::kOrtho,
       heat_only,
       {o + "_ortho.tif", o + "_counts.tif", o + "_ortho.kmz", o + "_heat.gpkg", o + "_heat.kmz"}},
      {"mosaic, exports", Product::kMosaic, gis, {m + "_mosaic.tif", m + "_mosaic.kmz"}},
      {"mosaic, heat without the GIS exports",
       Product::kMosaic,
       heat_only,
       {m + "_heat.gpkg", m + "_heat.kmz"}},
      {"clean", Product::kClean, gis, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtraFilePaths(InfoOf(c.product), "g_1.plf", "/out/", c.extra), c.paths) << c.what;
  }
}

}  // namespace
}  // namespace cg
