/*
 * Places the rows kept during an ortho run on a north-up grid and writes a palette picture, a
 * two-band raster of counts and a KMZ from them. The constructor makes the row file, the ortho
 * fills it through RowSink(), and Write() then flushes it and reads it back by its path, so the
 * calls must come in that order. Both GeoTIFFs share one planned grid, CRS and pipeline, which
 * keeps their cells aligned, while the KMZ plans its own grid from the same rows. The two threads
 * share the rows' dataset and meet through a latch, a cancel flag and a done flag.
 */
#include "export/ortho_export.h"

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <latch>
#include <optional>
#include <thread>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/grid_georef.h"
#include "export/kmz_writer.h"
#include "export/node_rows_raster.h"
#include "export/north_up_tiles.h"
#include "export/output_crs.h"
#include "export/overlay_kmz.h"
#include "export/provenance.h"
#include "export/sparse_cog.h"
#include "ortho/ortho_tiff.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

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
  // The separator is stripped first, so "out" and "out/" give the same folder: with title "run1",
  // the picture is out/gis/run1_ortho.tif.
  paths.directory = WithoutTrailingSeparator(output_dir) + kSep + "gis";
  const std::string stem = paths.directory + kSep + title;
  paths.ortho_tif = stem + "_ortho.tif";
  paths.counts_tif = stem + "_counts.tif";
  paths.ortho_kmz = stem + "_ortho.kmz";
  return paths;
}

// Keeps a reference to `context`, which must outlive this object.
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
  // Returns false so that callers can return its result directly. After a stop request it shows no
  // message, as the stop itself may be why a step failed.
  const auto fail = [&](const std::string& path, const std::string& why) {
    if (!context_.StopRequested()) {
      messages.ShowMessage("Unable to write GIS file:\n" + path + "\n" + why);
    }
    return false;
  };
  if (ortho.ProductPath().empty() || context_.StopRequested()) return false;
  // The flush comes before any reader opens the file by its path. A file without an error can
  // still lack a placement, hence the two messages.
  if (!rows_->Flush() || !rows_->Placement()) {
    return fail(paths.ortho_tif, rows_->Ok() ? "the ortho's rows were not kept" : rows_->Error());
  }
  const OrthoRowsPlacement& placement = *rows_->Placement();
  // The transform is built from the placement and the cells are read from the file, so a differing
  // row count would put rows in the wrong place. Zero rows leave nothing to grid.
  if (placement.rows != rows_->Rows() || placement.rows <= 0) {
    return fail(paths.ortho_tif, "the ortho's rows were not kept");
  }
  if (!MakeDirectory(paths.directory)) return fail(paths.directory, "cannot make the folder");

  std::string error;
  // The three stages are the picture, the KMZ and the wait for the counts.
  ExportProgress progress(context_, "Exporting GIS files", 3);
  progress.NextStage();

  // The rows as they lie in the ortho's grid, and the UTM zone of the strip's centre.
  const Geotransform gt = NodeRowsGeotransform(placement.frame, placement.first_row);
  const std::string grid_wkt =
      ProjWkt(GridCrsDefinition(placement.georef.central_meridian_deg, placement.georef.datum));
  // The middle in cell units, for example row 500.0 of 1000. The transform below needs its cross
  // terms gt[2] and gt[4] because the rows follow the track and are not north-up.
  const double centre_x = 0.5 * kRowNodes, centre_y = 0.5 * static_cast<double>(placement.rows);
  const GeographicPoint centre = GridToGeographic(
      gt[0] + gt[1] * centre_x + gt[2] * centre_y, gt[3] + gt[4] * centre_x + gt[5] * centre_y,
      placement.georef.central_meridian_deg, placement.georef.datum);
  const ExportCrs crs = ExportCrsFor(crs_wkt_, centre.latitude_deg, centre.longitude_deg);
  const std::string& export_wkt = crs.wkt;
  const std::string to_crs = GridToCrsPipeline(placement.georef.central_meridian_deg,
                                               placement.georef.datum, crs.projection);
  const double cell = placement.frame.pix_siz_x;

  GdalDataset rows_grid = RowsGridDataset(placement.rows, gt, grid_wkt, error);
  const std::optional<NorthUpGrid> grid =
      rows_grid ? PlanNorthUpGrid(rows_grid.get(), export_wkt, to_crs, cell, cell, error)
                : std::nullopt;
  NodeRowsCells cells;
  // Tested in this order, `error` keeps the first failure: without a grid the rows are not opened.
  if (!grid || !cells.Open(rows_->Path(), placement.rows, error)) {
    return fail(paths.ortho_tif, error);
  }
  // The last return before the helper thread starts. From there on each path must reach join(),
  // since destroying a joinable std::thread ends the program.
  if (progress.PollStop()) return false;

  // Filled once for the three files; only `product` changes before each file's text is made.
  Provenance provenance;
  provenance.source_files = FileNamePart(log_path_);
  provenance.source_times = LogTimesText(log_path_, context_.time_zone);
  provenance.made = NowText();
  provenance.program = ProgramText();
  provenance.geometry = geometry_;
  provenance.crs = crs.text;
  provenance.grid = GridText(placement);

  // The counts are written on a helper thread while this one writes the picture and the KMZ.
  // Each thread places its own tiles (GDAL's transformers serve the thread that made them);
  // this one reads the rows' grid only once the helper has made its own.
  provenance.product = "Mean raw scan A and scan B counts";
  SparseCogLayout counts_layout;
  counts_layout.bands = {TilePlane::kScanA, TilePlane::kScanB};
  counts_layout.descriptions = {"mean scan A counts", "mean scan B counts"};
  counts_layout.nodata = kCountsNoData;
  counts_layout.metadata = MetadataItems(provenance);
  std::latch helper_opened(1);
  CancelFlag cancel_counts;
  progress.PassStopTo(cancel_counts);
  std::atomic<bool> counts_done{false};
  // Plain variables, not atomics: the helper writes them and this thread reads them only after
  // join().
  std::string counts_error;
  bool counts_written = false;
  // Captures locals by reference, so they must live until the join. It reads the finished
  // counts_layout and not `provenance`, which this thread goes on changing.
  std::thread counts_writer([&] {
    NodeRowsCells own_cells;  // each thread reads the rows through its own
    NorthUpTiles tiles;
    tiles.SetStop([&cancel_counts] { return cancel_counts.Cancelled(); });
    const bool opened = own_cells.Open(rows_->Path(), placement.rows, counts_error) &&
                        tiles.Open(rows_grid.get(), *grid, export_wkt, to_crs, own_cells,
                                   kCogBlockSize, counts_error);
    // Counted down even when opening failed; otherwise the wait below would never end.
    helper_opened.count_down();
    counts_written =
        opened && WriteSparseCog(tiles, export_wkt, counts_layout, paths.counts_tif,
                                 {"PREDICTOR=YES"}, cancel_counts.Gdal(), counts_error);
    // Set last, on failure too, because the final progress stage waits for it.
    counts_done = true;
  });

  helper_opened.wait();
  const auto stopped = [&progress] { return progress.PollStop(); };
  NorthUpTiles tiles;
  tiles.SetStop(stopped);
  const bool opened =
      tiles.Open(rows_grid.get(), *grid, export_wkt, to_crs, cells, kCogBlockSize, error);
  provenance.product = "Orthorectified infrared image (palette of the ortho picture)";
  SparseCogLayout picture_layout;
  picture_layout.bands = {TilePlane::kGrey};
  // Validity is in the mask, not in a reserved value: 255 can be a real cell here, so the palette
  // is asked for with entry 255 opaque. The KMZ instead makes 255 transparent and shows valid
  // cells as 254 at most.
  picture_layout.valid_mask = true;
  picture_layout.palette = OrthoPaletteEntries(false);
  picture_layout.colour = GCI_PaletteIndex;
  picture_layout.metadata = MetadataItems(provenance);
  const bool picture_written =
      opened && WriteSparseCog(tiles, export_wkt, picture_layout, paths.ortho_tif, {},
                               progress.Gdal(), error);
  // The KMZ only beside the picture it shows.
  progress.NextStage();
  provenance.product = "Orthorectified infrared image";
  std::string overlay_error;
  const bool overlay_written =
      picture_written &&
      WriteOverlayKmz(
          paths.ortho_kmz,
          {rows_grid.get(), &cells,
           GridToLonLatPipeline(placement.georef.central_meridian_deg, placement.georef.datum),
           cell, static_cast<double>(placement.georef.central_meridian_deg), stopped},
          OverlayLook::kOrthoPalette, {title_, DescriptionText(provenance)}, progress.Gdal(),
          overlay_error);
  progress.NextStage();
  // Write() can no longer succeed, so the helper is told to give up instead of finishing a long
  // raster.
  if (!picture_written || !overlay_written) cancel_counts.Cancel();
  progress.WaitFor(counts_done);
  counts_writer.join();
  // Reported in order of cause: a failed picture also leaves overlay_written false and cancels the
  // counts, so testing those first would blame the wrong file.
  if (!picture_written) return fail(paths.ortho_tif, error);
  if (!overlay_written) return fail(paths.ortho_kmz, overlay_error);
  if (!counts_written) return fail(paths.counts_tif, counts_error);
  // Runs on the calling thread after the join, when the counts file is complete.
  if (counts_listener_) counts_listener_(paths.counts_tif);
  return true;
}

}  // namespace cg
