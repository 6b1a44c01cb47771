#include "export/ortho_export.h"

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/grid_georef.h"
#include "export/kmz_writer.h"
#include "export/node_rows_raster.h"
#include "export/output_crs.h"
#include "export/overlay_image.h"
#include "export/provenance.h"
#include "ortho/ortho_tiff.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// The north-up rasters are held in memory while the files are written (10 bytes a cell).
constexpr double kMaxNorthUpCells = 100.0e6;
// The linear approximation of the reprojection may be off by this much, in cells.
constexpr double kWarpErrorCells = 0.02;
// Threads that place the cells: the machine's cores, up to four.
int PlacingThreads() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
}

std::string GridText(const OrthoRowsPlacement& p) {
  char text[320];
  std::snprintf(text, sizeof text,
                "Transverse Mercator, central meridian %d, scale 0.9996, false easting 500000 m, "
                "%s%s; cells of %.3f m along a track of %.0f degrees; %lld scan lines",
                p.georef.central_meridian_deg, EllipsoidText(p.georef.datum),
                p.mixed_datums ? " (some lines on another ellipsoid)" : "", p.grid_scale,
                static_cast<double>(p.track), static_cast<long long>(p.lines));
  return text;
}

}  // namespace

OrthoGisPaths OrthoGisPathsFor(const std::string& output_dir, const std::string& title) {
  OrthoGisPaths paths;
  paths.directory = WithoutTrailingSeparator(output_dir) + kSep + "gis";
  const std::string stem = paths.directory + kSep + title;
  paths.ortho_tif = stem + "_ortho.tif";
  paths.counts_tif = stem + "_counts.tif";
  paths.ortho_kmz = stem + "_ortho.kmz";
  return paths;
}

OrthoGisExport::OrthoGisExport(const ProductContext& context, const std::string& log_path,
                               GeometryMode geometry, std::string crs_wkt)
    : context_(context),
      log_path_(log_path),
      title_(FileTitle(log_path)),
      geometry_(geometry),
      crs_wkt_(std::move(crs_wkt)) {
  rows_ = std::make_unique<NodeRowsFile>(WithoutTrailingSeparator(context.output_dir), title_);
}

OrthoGisExport::~OrthoGisExport() = default;

bool OrthoGisExport::Write(const OrthoResult& ortho) {
  MessageSink& messages = context_.messages;
  const OrthoGisPaths paths = OrthoGisPathsFor(context_.output_dir, title_);
  const auto fail = [&](const std::string& path, const std::string& why) {
    if (!context_.StopRequested()) {
      messages.ShowMessage("Unable to write GIS file:\n" + path + "\n" + why);
    }
    return false;
  };
  if (ortho.ProductPath().empty() || context_.StopRequested()) return false;
  if (!rows_->Flush() || !rows_->Placement()) {
    return fail(paths.ortho_tif, rows_->Ok() ? "the ortho's rows were not kept" : rows_->Error());
  }
  const OrthoRowsPlacement& placement = *rows_->Placement();
  if (placement.rows != rows_->Rows() || placement.rows <= 0) {
    return fail(paths.ortho_tif, "the ortho's rows were not kept");
  }
  if (!MakeDirectory(paths.directory)) return fail(paths.directory, "cannot make the folder");

  std::string error;
  ExportProgress progress(context_, "Exporting GIS files", 4);
  progress.NextStage();

  // The rows as they lie in the ortho's grid, and the UTM zone of the strip's centre.
  const Geotransform gt = NodeRowsGeotransform(placement.frame, placement.first_row);
  const std::string grid_wkt =
      ProjWkt(GridCrsDefinition(placement.georef.central_meridian_deg, placement.georef.datum));
  const double centre_x = 0.5 * kRowNodes, centre_y = 0.5 * static_cast<double>(placement.rows);
  const GeographicPoint centre = GridToGeographic(
      gt[0] + gt[1] * centre_x + gt[2] * centre_y, gt[3] + gt[4] * centre_x + gt[5] * centre_y,
      placement.georef.central_meridian_deg, placement.georef.datum);
  const ExportCrs crs = ExportCrsFor(crs_wkt_, centre.latitude_deg, centre.longitude_deg);
  const std::string& utm_wkt = crs.wkt;
  const std::string to_utm = GridToCrsPipeline(placement.georef.central_meridian_deg,
                                               placement.georef.datum, crs.projection);

  // Which node lies nearest to each north-up cell, then that node's picture and counts.
  GdalDataset rows_grid = RowsGridDataset(placement.rows, gt, grid_wkt, error);
  const std::optional<NorthUpGrid> planned =
      rows_grid
          ? PlanNorthUpGrid(rows_grid.get(), utm_wkt, to_utm, placement.frame.pix_siz_x, 0, error)
          : std::nullopt;
  if (!planned) return fail(paths.ortho_tif, error);
  const NorthUpGrid& grid = *planned;
  if (static_cast<double>(grid.width) * grid.height > kMaxNorthUpCells) {
    return fail(paths.ortho_tif, "the strip is too large for the GIS exports (" +
                                     std::to_string(grid.width) + " x " +
                                     std::to_string(grid.height) + " cells)");
  }
  MemoryRaster picture;
  MemoryRaster counts;
  NodeRows rows;
  if (!picture.Create(grid, utm_wkt, {GDT_Byte, GDT_Byte}, error) ||
      !counts.Create(grid, utm_wkt, {GDT_Int16, GDT_Int16}, error) ||
      !rows.Map(rows_->Path(), placement.rows, error) ||
      !PlaceNodes(rows_grid.get(), to_utm, kWarpErrorCells, rows, PlacingThreads(), picture, counts,
                  progress.Gdal(), error)) {
    return fail(paths.ortho_tif, error);
  }

  Provenance provenance;
  provenance.source_files = FileNamePart(log_path_);
  provenance.source_times = LogTimesText(log_path_, context_.time_zone);
  provenance.made = NowText();
  provenance.program = ProgramText();
  provenance.geometry = geometry_;
  provenance.crs = crs.text;
  provenance.grid = GridText(placement);

  // The counts are written on a helper thread while this one makes the KMZ's image and writes
  // the picture.
  provenance.product = "Mean raw scan A and scan B counts";
  SetMetadata(counts.get(), MetadataItems(provenance));
  for (int band = 1; band <= 2; ++band) {
    GDALSetRasterNoDataValue(GDALGetRasterBand(counts.get(), band), kCountsNoData);
  }
  GDALSetDescription(GDALGetRasterBand(counts.get(), 1), "mean scan A counts");
  GDALSetDescription(GDALGetRasterBand(counts.get(), 2), "mean scan B counts");
  CancelFlag cancel_counts;
  std::string counts_error;
  bool counts_written = false;
  std::thread counts_writer([&] {
    counts_written = counts.AddNearestOverviews(kCogBlockSize, counts_error) &&
                     WriteCog(counts.get(), paths.counts_tif, {"PREDICTOR=YES"},
                              cancel_counts.Gdal(), counts_error);
  });

  progress.NextStage();
  std::string overlay_error;
  std::optional<GroundOverlay> overlay =
      MakeOverlay(picture, OverlayLook::kOrthoPalette, crs.projection, placement.frame.pix_siz_x,
                  placement.georef.central_meridian_deg, progress.Gdal(), overlay_error);
  if (overlay) {
    overlay->name = title_;
    provenance.product = "Orthorectified infrared image";
    overlay->description = DescriptionText(provenance);
  }

  progress.NextStage();
  provenance.product = "Orthorectified infrared image (palette of the ortho picture)";
  SetOrthoPalette(GDALGetRasterBand(picture.get(), 1), false);
  // The validity band becomes the file's mask.
  GdalDataset masked = TranslateView(picture.get(), {"-b", "1", "-mask", "2"}, error);
  if (masked) SetMetadata(masked.get(), MetadataItems(provenance));
  const bool picture_written =
      masked && WriteCog(masked.get(), paths.ortho_tif, {"OVERVIEW_RESAMPLING=NEAREST"},
                         progress.Gdal(), error);
  // The KMZ only beside the picture it shows.
  const bool overlay_written =
      picture_written && overlay && WriteKmz(paths.ortho_kmz, *overlay, overlay_error);

  if (context_.StopRequested()) cancel_counts.Cancel();
  counts_writer.join();
  progress.NextStage();
  if (!picture_written) return fail(paths.ortho_tif, error);
  if (!overlay_written) return fail(paths.ortho_kmz, overlay_error);
  if (!counts_written) return fail(paths.counts_tif, counts_error);
  if (counts_listener_) {
    counts_listener_({grid.width, grid.height, grid.geotransform, utm_wkt,
                      counts.Cells<std::int16_t>(1), counts.Cells<std::int16_t>(2)});
  }
  return true;
}

}  // namespace cg
