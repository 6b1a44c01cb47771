/*
 * Exports a composited mosaic as a north-up GeoTIFF and a KMZ overlay. Composited starts the work;
 * WriteFiles places the mosaic's image on its Transverse Mercator grid as a dataset without bands,
 * plans the target grid from it, and lets the tiles fetch grey values through MosaicMapCells. The
 * same map dataset, cell source and stop check then serve the KMZ, which uses its own pipeline to
 * longitude and latitude. Failures end in one message to the user, except after a stop request.
 */
#include "export/mosaic_export.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/grid_georef.h"
#include "export/north_up_tiles.h"
#include "export/output_crs.h"
#include "export/overlay_kmz.h"
#include "export/provenance.h"
#include "export/sparse_cog.h"
#include "mosaic/mosaic_builder.h"
#include "mosaic/mosaic_grid.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// The mosaic's cells as a source of north-up tiles: a cell's grey is its green (the map is
// grey but for its marks); red is a cell marked without data, the background grey a cell no
// ortho reached.
class MosaicMapCells final : public SourceCells {
 public:
  // Keeps a reference, not a copy, so the image must outlive this object.
  explicit MosaicMapCells(const Image& image) : image_(image) {}
  bool HasCounts() const override { return false; }
  bool Gather(std::span<const std::uint32_t> numbers, TileCells& tile, std::string&) override {
    const auto width = static_cast<std::uint32_t>(image_.Width());
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      // Number 0 means the target cell lies outside the mosaic; its place in the tile is left as
      // it was handed in.
      if (numbers[k] == 0) continue;
      // Undoes the numbering of CellLocator (row x width + column + 1): in a mosaic 100 cells
      // wide, 204 gives 203, so column 3 of row 2.
      const std::uint32_t column = (numbers[k] - 1) % width, row = (numbers[k] - 1) / width;
      const std::uint8_t* rgb = image_.Row(static_cast<int>(row)).data() + 3 * column;
      // Pixels are three bytes, red first. Full red without green is the mark for missing data,
      // and the background is recognised by its red value; both get validity 0, though their green
      // is still stored as grey.
      const bool marked = rgb[0] == 255 && rgb[1] == 0;
      const bool empty = rgb[0] == kMosaicBackground;
      tile.grey[k] = rgb[1];
      tile.valid[k] = marked || empty ? 0 : 255;
    }
    return true;
  }

 private:
  const Image& image_;
};

// A raster of `width` x `height` cells on a transform and CRS, without bands: what GDAL's
// transformers and grid planning read.
GdalDataset GridDataset(int width, int height, const Geotransform& transform,
                        const std::string& wkt, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  GDALDriverH mem = GDALGetDriverByName("MEM");
  // Zero bands means no pixel memory is allocated, however large the mosaic; only the size,
  // transform and CRS matter to the transformers.
  GdalDataset grid(mem != nullptr ? GDALCreate(mem, "", width, height, 0, GDT_Byte, nullptr)
                                  : nullptr);
  double gt[6];
  std::copy(transform.begin(), transform.end(), gt);
  if (!grid || GDALSetGeoTransform(grid.get(), gt) != CE_None ||
      GDALSetProjection(grid.get(), wkt.c_str()) != CE_None) {
    error = trap.Text("cannot place the mosaic's map");
    return nullptr;
  }
  return grid;
}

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
  // Dropping a trailing separator first keeps it from being doubled. For group G, the files are
  // G_mosaic.tif and G_mosaic.kmz in the `gis` folder of the output directory.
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
  // The order matters: WriteFiles takes the first ortho path for the group's name and the log
  // times, so an empty list must be turned away before it. `written_` ends true only when both
  // files were written.
  written_ = !context_.StopRequested() && !mosaic.ortho_paths.empty() && WriteFiles(mosaic);
}

bool MosaicGisExport::WriteFiles(const CompositedMosaic& mosaic) {
  const std::string group_name = MosaicFileNamesFor(mosaic.ortho_paths.front()).group_name;
  const MosaicGisPaths paths = MosaicGisPathsFor(context_.output_dir, group_name);
  // Returns false so that a failing step can report and leave in one statement. After a stop
  // request it shows nothing, since the failure is then the expected result of the stop.
  const auto fail = [&](const std::string& path, const std::string& why) {
    if (!context_.StopRequested()) {
      context_.messages.ShowMessage("Unable to write GIS file:\n" + path + "\n" + why);
    }
    return false;
  };
  if (!MakeDirectory(paths.directory)) return fail(paths.directory, "cannot make the folder");
  std::string error;
  ExportProgress progress(context_, "Exporting GIS files", 2);
  progress.NextStage();

  // The map's transform: cell (i, j) spans raster positions i..i + 1, j..j + 1.
  const BilHeader& raster = mosaic.raster;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  pix_2_world(0, 0, x0, y0, raster);
  pix_2_world(1, 0, x1, y1, raster);
  pix_2_world(0, 1, x2, y2, raster);
  // An affine map is fixed by three points: the origin and the steps to the next column and the
  // next row. If node (0, 0) is at (1000, 5000), (1, 0) at (1025.4, 5000) and (0, 1) at (1000,
  // 4974.6), the transform is {1000, 25.4, 0, 5000, 0, -25.4}.
  const Geotransform map_transform{x0, x1 - x0, x2 - x0, y0, y1 - y0, y2 - y0};
  const int width = mosaic.image.Width(), height = mosaic.image.Height();
  // The mosaic's grid is on the ellipsoid its orthos were computed on.
  const int meridian = mosaic.central_meridian;
  const DatumCode datum = mosaic.datum;
  // Serves only to choose the export CRS below. It takes easting from the column step and northing
  // from the row step, leaving out the cross terms of a turned grid.
  const GeographicPoint centre = GridToGeographic(x0 + 0.5 * width * (x1 - x0),
                                                  y0 + 0.5 * height * (y2 - y0), meridian, datum);
  const ExportCrs crs = ExportCrsFor(crs_wkt_, centre.latitude_deg, centre.longitude_deg);
  const std::string& export_wkt = crs.wkt;
  // Grid planning and the tiles get this same pipeline, so the planned extent and the cell lookup
  // agree.
  const std::string to_crs = GridToCrsPipeline(meridian, datum, crs.projection);

  MosaicMapCells cells(mosaic.image);
  const GdalDataset map =
      GridDataset(width, height, map_transform, ProjWkt(GridCrsDefinition(meridian, datum)), error);
  // A map that could not be made skips the planning, and its `error` is kept; the one check below
  // then reports whichever step failed first.
  const std::optional<NorthUpGrid> grid =
      map ? PlanNorthUpGrid(map.get(), export_wkt, to_crs, kMosaicCellSize, kMosaicCellSize, error)
          : std::nullopt;
  NorthUpTiles tiles;
  if (!grid || !tiles.Open(map.get(), *grid, export_wkt, to_crs, cells, kCogBlockSize, error)) {
    return fail(paths.mosaic_tif, error);
  }

  Provenance provenance;
  provenance.product = "Mission mosaic (greys as the mosaic shows them)";
  provenance.source_files = FileNames(mosaic.ortho_paths);
  provenance.source_times = LogTimesText(mosaic.ortho_paths.front(), context_.time_zone);
  provenance.made = NowText();
  provenance.program = ProgramText();
  provenance.geometry = geometry_;
  provenance.crs = crs.text;
  provenance.grid = GridText(meridian, datum, mosaic.ortho_paths.size());
  // Measured by the export tests: the mosaic's greys correlated with its orthos' COGs.
  provenance.placement = "the mosaic's cells are 25.4 m wide and lie within 7 m of its orthos'";
  // Holds `progress` by reference and is used by both the tiles and the KMZ writer. Besides
  // answering, a call lets a pending UI message through, which is how a stop request can arrive
  // during long work.
  const auto stopped = [&progress] { return progress.PollStop(); };
  tiles.SetStop(stopped);
  SparseCogLayout layout;
  // One grey band, with validity kept in a mask instead of a reserved grey value, so the full
  // range of greys stays usable.
  layout.bands = {TilePlane::kGrey};
  layout.valid_mask = true;
  layout.colour = GCI_GrayIndex;
  layout.metadata = MetadataItems(provenance);
  if (!WriteSparseCog(tiles, export_wkt, layout, paths.mosaic_tif, {}, progress.Gdal(), error)) {
    return fail(paths.mosaic_tif, error);
  }

  progress.NextStage();
  // Only the product's name changes for the KMZ. The GeoTIFF's metadata was built from the earlier
  // text, so this must stay after `layout.metadata` is filled.
  provenance.product = "Mission mosaic";
  // Works from the mosaic's own map, not from the GeoTIFF just written, so the greys are resampled
  // only once. If this fails the export counts as not written, but the finished GeoTIFF stays in
  // place.
  if (!WriteOverlayKmz(paths.mosaic_kmz,
                       {map.get(), &cells, GridToLonLatPipeline(meridian, datum), kMosaicCellSize,
                        static_cast<double>(meridian), stopped},
                       OverlayLook::kGrey, {group_name + " mosaic", DescriptionText(provenance)},
                       progress.Gdal(), error)) {
    return fail(paths.mosaic_kmz, error);
  }
  return true;
}

}  // namespace cg
