#include "export/mosaic_export.h"

#include <cstdio>
#include <optional>
#include <string>

#include "export/grid_georef.h"
#include "export/kmz_writer.h"
#include "export/output_crs.h"
#include "export/overlay_image.h"
#include "export/provenance.h"
#include "mosaic/mosaic_builder.h"
#include "mosaic/mosaic_grid.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// The warper's linear approximation of the reprojection may be off by this much, in cells.
constexpr char kWarpErrorCells[] = "0.02";
// The map is held in memory twice while the files are written (2 bytes a cell each time).
constexpr double kMaxCells = 200.0e6;

std::string FileNames(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + FileNamePart(path);
  return text;
}

std::string GridText(int central_meridian, DatumCode datum, std::size_t orthos) {
  char text[256];
  std::snprintf(text, sizeof text,
                "Transverse Mercator, central meridian %d, scale 0.9996, false easting 500000 m, "
                "%s; cells of %.6f m; %zu orthos",
                central_meridian, EllipsoidText(datum), kMosaicCellSize, orthos);
  return text;
}

}  // namespace

MosaicGisPaths MosaicGisPathsFor(const std::string& output_dir, const std::string& group_name) {
  MosaicGisPaths paths;
  paths.directory = WithoutTrailingSeparator(output_dir) + kSep + "gis";
  const std::string stem = paths.directory + kSep + group_name;
  paths.mosaic_tif = stem + "_mosaic.tif";
  paths.mosaic_kmz = stem + "_mosaic.kmz";
  return paths;
}

MosaicGisExport::MosaicGisExport(const ProductContext& context, GeometryMode geometry,
                                 std::string crs_wkt)
    : context_(context), geometry_(geometry), crs_wkt_(std::move(crs_wkt)) {}

void MosaicGisExport::Composited(const CompositedMosaic& mosaic) {
  composited_ = true;
  cells_.Reset();
  central_meridian_ = mosaic.central_meridian;
  ortho_paths_ = mosaic.ortho_paths;
  group_name_ =
      ortho_paths_.empty() ? std::string() : MosaicFileNamesFor(ortho_paths_.front()).group_name;

  // The map's transform: cell (i, j) spans raster positions i..i + 1, j..j + 1.
  const BilHeader& raster = mosaic.raster;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  pix_2_world(0, 0, x0, y0, raster);
  pix_2_world(1, 0, x1, y1, raster);
  pix_2_world(0, 1, x2, y2, raster);
  NorthUpGrid grid;
  grid.geotransform = {x0, x1 - x0, x2 - x0, y0, y1 - y0, y2 - y0};
  grid.width = mosaic.image.Width();
  grid.height = mosaic.image.Height();

  datum_ = mosaic.datum;

  if (static_cast<double>(grid.width) * grid.height > kMaxCells) {
    error_ = "the mosaic is too large for the GIS exports (" + std::to_string(grid.width) + " x " +
             std::to_string(grid.height) + " cells)";
    return;
  }
  if (!cells_.Create(grid, ProjWkt(GridCrsDefinition(central_meridian_, datum_)),
                     {GDT_Byte, GDT_Byte}, error_)) {
    return;
  }
  std::uint8_t* grey = cells_.Cells<std::uint8_t>(1);
  std::uint8_t* valid = cells_.Cells<std::uint8_t>(2);
  for (int y = 0; y < grid.height; ++y) {
    const std::span<const std::uint8_t> row = mosaic.image.Row(y);
    for (int x = 0; x < grid.width; ++x, ++grey, ++valid) {
      const std::uint8_t* rgb = row.data() + 3 * static_cast<std::size_t>(x);
      // Red is a cell marked without data; the background grey a cell no ortho reached.
      const bool marked = rgb[0] == 255 && rgb[1] == 0;
      const bool empty = rgb[0] == kMosaicBackground;
      *grey = rgb[1];
      *valid = marked || empty ? 0 : 255;
    }
  }
}

bool MosaicGisExport::Write() {
  if (!composited_ || context_.StopRequested() || group_name_.empty()) return false;
  const MosaicGisPaths paths = MosaicGisPathsFor(context_.output_dir, group_name_);
  const auto fail = [&](const std::string& path, const std::string& why) {
    if (!context_.StopRequested()) {
      context_.messages.ShowMessage("Unable to write GIS file:\n" + path + "\n" + why);
    }
    return false;
  };
  if (cells_.get() == nullptr) return fail(paths.mosaic_tif, error_);
  if (!MakeDirectory(paths.directory)) return fail(paths.directory, "cannot make the folder");

  std::string error;
  ExportProgress progress(context_, "Exporting GIS files", 3);
  progress.NextStage();

  double gt[6];
  GDALGetGeoTransform(cells_.get(), gt);
  const GeographicPoint centre =
      GridToGeographic(gt[0] + 0.5 * cells_.Width() * gt[1], gt[3] + 0.5 * cells_.Height() * gt[5],
                       central_meridian_, datum_);
  const ExportCrs crs = ExportCrsFor(crs_wkt_, centre.latitude_deg, centre.longitude_deg);
  const std::string& utm_wkt = crs.wkt;
  const std::string to_utm = GridToCrsPipeline(central_meridian_, datum_, crs.projection);

  const std::optional<NorthUpGrid> planned =
      PlanNorthUpGrid(cells_.get(), utm_wkt, to_utm, kMosaicCellSize, 0, error);
  if (!planned) return fail(paths.mosaic_tif, error);
  const NorthUpGrid& grid = *planned;
  if (static_cast<double>(grid.width) * grid.height > kMaxCells) {
    return fail(paths.mosaic_tif, "the mosaic is too large for the GIS exports (" +
                                      std::to_string(grid.width) + " x " +
                                      std::to_string(grid.height) + " cells)");
  }
  MemoryRaster picture;
  if (!picture.Create(grid, utm_wkt, {GDT_Byte, GDT_Byte}, error) ||
      !WarpInto(cells_.get(), picture.get(), to_utm, {"-r", "near", "-et", kWarpErrorCells},
                progress.Gdal(), error)) {
    return fail(paths.mosaic_tif, error);
  }
  cells_.Reset();

  Provenance provenance;
  provenance.product = "Mission mosaic (greys as the mosaic shows them)";
  provenance.source_files = FileNames(ortho_paths_);
  provenance.source_times = LogTimesText(ortho_paths_.front(), context_.time_zone);
  provenance.made = NowText();
  provenance.program = ProgramText();
  provenance.geometry = geometry_;
  provenance.crs = crs.text;
  provenance.grid = GridText(central_meridian_, datum_, ortho_paths_.size());
  // Measured by the export tests: the mosaic's greys correlated with its orthos' COGs.
  provenance.placement = "the mosaic's cells are 25.4 m wide and lie within 7 m of its orthos'";

  progress.NextStage();
  GDALSetRasterColorInterpretation(GDALGetRasterBand(picture.get(), 1), GCI_GrayIndex);
  // The validity band becomes the file's mask.
  GdalDataset masked = TranslateView(picture.get(), {"-b", "1", "-mask", "2"}, error);
  if (masked) SetMetadata(masked.get(), MetadataItems(provenance));
  if (!masked || !WriteCog(masked.get(), paths.mosaic_tif, {"OVERVIEW_RESAMPLING=NEAREST"},
                           progress.Gdal(), error)) {
    return fail(paths.mosaic_tif, error);
  }
  masked.reset();

  progress.NextStage();
  std::optional<GroundOverlay> overlay =
      MakeOverlay(picture, OverlayLook::kGrey, crs.projection, kMosaicCellSize, central_meridian_,
                  progress.Gdal(), error);
  if (!overlay) return fail(paths.mosaic_kmz, error);
  overlay->name = group_name_ + " mosaic";
  provenance.product = "Mission mosaic";
  overlay->description = DescriptionText(provenance);
  if (!WriteKmz(paths.mosaic_kmz, *overlay, error)) return fail(paths.mosaic_kmz, error);
  return true;
}

}  // namespace cg
