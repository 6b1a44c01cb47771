// Cutting the image into JPEG tiles, and the ElevationGrid patch of each tile.
#include <cstdio>
#include <cstring>
#include <vector>

#include "imageio/jpeg.h"
#include "util/atomic_file.h"
#include "util/paths.h"
#include "vrml/scene_writer.h"

namespace cg {
namespace {

// Ortho TIFF pixels to imagery-raster pixels: the TIFF has a 33-pixel margin left of the 1600
// imagery columns.
constexpr double kOrthoLeftMargin = 33.0;
constexpr double kOrthoImageryColumns = 1600.0;
constexpr int kOrthoLineBytes = 1728;

// The tile sets in the order their images are made, and the words their messages use.
enum TileSet { kFullTiles, kLastColumn, kLastRow, kCorner };
constexpr const char* kTileSetOrdinals[4] = {"1st", "2nd", "3rd", "4th"};

// The ellipsoid a grid position is turned back into a position on to find its elevation: the
// grid's own when that is Clarke 1866 (an ortho made from 51 degrees north), else GRS 80.
DatumCode TerrainDatum(const Georeference& georef) {
  return georef.datum == kDatumClarke1866 ? kDatumClarke1866 : kDatumGrs80;
}

}  // namespace

bool ImageRowSource::ReadRow(int y, std::span<std::uint8_t> rgb) {
  if (image_.BitsPerPixel() != 24 || y < 0 || y >= image_.Height()) return false;
  const std::span<const std::uint8_t> row = image_.Row(y);
  if (row.size() != rgb.size()) return false;
  std::memcpy(rgb.data(), row.data(), row.size());
  return true;
}

std::optional<Image> VrmlSceneWriter::CreateTileImage(int width, int height) {
  try {
    return Image::Create24(width, height, Rgb{255, 255, 255});
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

TilingResult VrmlSceneWriter::TileImage(const Image& image, CProgressBar& progress,
                                        const std::function<bool()>& stop_requested) {
  ImageRowSource source(image);
  return TileImage(source, progress, stop_requested);
}

TilingResult VrmlSceneWriter::TileImage(TileRowSource& source, CProgressBar& progress,
                                        const std::function<bool()>& stop_requested) {
  const int width = source.Width();
  const int height = source.Height();
  layout_ = LayoutTiles(width, height);
  tiled_ = true;
  const TileAxis& columns = layout_.columns;
  const TileAxis& rows = layout_.rows;
  const int tile_rows = rows.full_tiles;
  const int tile_columns = columns.full_tiles;

  progress.SetPos(0);
  progress.SetRange(0, 2 * tile_rows, 1);
  progress.SetLabel("Tiling Vrml");

  const auto abandon = [&](TilingResult why) {
    RemoveWorld();
    tiled_ = false;
    return why;
  };
  const auto step = [&] {
    progress.StepIt();
    return stop_requested && stop_requested();
  };

  // One band of tile rows across the padded width, white where the image is not. The image is
  // read once, top to bottom: a band's last row is the next band's first.
  const std::size_t band_row_bytes = static_cast<std::size_t>(columns.adjusted) * 3;
  const std::size_t image_offset = static_cast<std::size_t>(columns.leading_padding) * 3;
  const std::size_t image_bytes = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> band(band_row_bytes * kFullTileSize, 255);
  const auto band_row = [&](int k) { return band.data() + band_row_bytes * k; };

  std::optional<Image> tile_images[4];
  for (int i = 1; i <= tile_rows + 1; ++i) {
    const int top = (i - 1) * kTileStride - rows.leading_padding;
    const int tile_height = i <= tile_rows ? kFullTileSize : rows.last_size;
    int first_new_row = 0;
    if (i > 1) {
      std::memcpy(band_row(0), band_row(kTileStride), band_row_bytes);
      first_new_row = 1;
    }
    for (int k = first_new_row; k < tile_height; ++k) {
      const int y = top + k;
      const std::span<std::uint8_t> image_part(band_row(k) + image_offset, image_bytes);
      if (y < 0 || y >= height) {
        std::memset(image_part.data(), 255, image_part.size());
      } else if (!source.ReadRow(y, image_part)) {
        return abandon(TilingResult::kSourceFailed);
      }
    }

    for (int j = 1; j <= tile_columns + 1; ++j) {
      const int tile_width = j <= tile_columns ? kFullTileSize : columns.last_size;
      const int set = (i <= tile_rows ? 0 : 2) + (j <= tile_columns ? 0 : 1);
      std::optional<Image>& tile = tile_images[set];
      if (!tile) {
        tile = CreateTileImage(tile_width, tile_height);
        if (!tile) {
          messages_.ShowMessage(std::string("Error creating ") + kTileSetOrdinals[set] +
                                " new CxImage tile.");
          return TilingResult::kTileFailed;
        }
      }
      // Written upside down: the viewer maps the picture's bottom row to the patch's edge at
      // the smallest z, which must show the tile's first image row.
      const std::size_t left = static_cast<std::size_t>(j - 1) * kTileStride * 3;
      const std::size_t bytes = static_cast<std::size_t>(tile_width) * 3;
      for (int k = 0; k < tile_height; ++k) {
        std::memcpy(tile->MutableRow(k).data(), band_row(tile_height - 1 - k) + left, bytes);
      }
      std::string ignored;  // a tile that cannot be written is left out silently
      AtomicFile tile_file(vrml_folder_ + kSep + TileFileName(base_name_, i, j));
      if (tile_file.ok() && SaveJpeg(*tile, tile_file.TempPath(), kTileJpegQuality, ignored)) {
        tile_file.Commit();
      }
      const bool row_of_full_tiles_done = j == tile_columns && i <= tile_rows;
      const bool last_column_tile_done = j == tile_columns + 1 && i <= tile_rows;
      if ((row_of_full_tiles_done || last_column_tile_done) && step()) {
        return abandon(TilingResult::kStopped);
      }
    }
  }
  return TilingResult::kDone;
}

float VrmlSceneWriter::TerrainHeight(double x, double y) {
  double px = x, py = y;
  if (!mosaic_mode_) {
    px = x - kOrthoLeftMargin;
    py = y + vrml_top_row_;
    // Outside the scanned imagery the strip has no ground under it: the floor stands in.
    const bool inside = imagery_top_row_ + 1 < py && py < imagery_end_row_ - 1 && 1.0 < px &&
                        px < kOrthoImageryColumns - 2.0;
    if (!inside) return min_elevation_;
  }
  double easting = 0.0, northing = 0.0;
  pix_2_world(px, py, easting, northing, imagery_);
  double latitude = 0.0, longitude = 0.0;
  georef_.TmToGeo(northing, easting, latitude, longitude, TerrainDatum(georef_));
  double elevation = 0.0;  // stays 0 where the NED data has no value here
  get_pix_bilinear(ned_data_, ned_, longitude, latitude, 0, elevation);
  return elevation > min_elevation_ ? static_cast<float>(elevation) : min_elevation_;
}

double VrmlSceneWriter::CentreElevation() {
  const int lines = vrml_end_row_ - vrml_top_row_ + 1;
  // An ortho's centre is the middle column of its 1728-byte lines; a mosaic has no margin, so
  // its own middle column is taken.
  const double column = mosaic_mode_ ? imagery_.x / 2.0 : kOrthoLineBytes / 2 - kOrthoLeftMargin;
  const double row = vrml_top_row_ + lines / 2.0;
  double easting = 0.0, northing = 0.0;
  pix_2_world(column, row, easting, northing, imagery_);
  double latitude = 0.0, longitude = 0.0;
  georef_.TmToGeo(northing, easting, latitude, longitude, TerrainDatum(georef_));
  double elevation = 0.0;
  get_pix_bilinear(ned_data_, ned_, longitude, latitude, 0, elevation);
  return elevation;
}

void VrmlSceneWriter::WriteTerrainTile(VrmlText& out, int row, int column, bool last_column,
                                       bool last_row) {
  const int x0 = (column - 1) * kTileStride;
  const int z0 = (row - 1) * kTileStride;
  out.Format("Transform {translation %6.2f 0 %6.2f\n", x0 * dx_, z0 * dy_);
  out.Add("   children [\n");
  out.Add("Shape {\n");
  out.Add("   appearance Appearance {\n");
  out.Add("      texture ImageTexture {\n");
  out.Format("         url [\"%s\"]\n", TileFileName(base_name_, row, column).c_str());
  out.Add("      }   #end texture\n");
  out.Add("   }   #end appearance\n");

  const int tile_width = last_column ? layout_.columns.last_size : kFullTileSize;
  const int tile_height = last_row ? layout_.rows.last_size : kFullTileSize;
  const int nx = GridPoints(tile_width);
  const int nz = GridPoints(tile_height);
  out.Add("geometry\n");
  out.Add("ElevationGrid {\n");
  out.Format("   xDimension %d\n", nx);
  out.Format("   zDimension %d\n", nz);
  out.Format("   xSpacing %6.2f\n", kGridStep * dx_);
  out.Format("   zSpacing %6.2f\n", kGridStep * dy_);
  out.Add("   height [\n");
  const int left_padding = layout_.columns.leading_padding;
  const int top_padding = layout_.rows.leading_padding;
  for (int zi = 0; zi < nz; ++zi) {
    const double y = z0 + kGridStep * zi - top_padding;
    for (int xi = 0; xi < nx; ++xi) {
      const double x = x0 + kGridStep * xi - left_padding;
      const float height = TerrainHeight(x, y);
      if (height > max_elevation_) max_elevation_ = height;
      out.Format("%6.1f ", height);
      if ((xi + 1) % 10 == 0) out.Add("\n");
    }
    out.Add("\n");
  }
  out.Add("   ]   #end height\n");
  out.Add("   }   #end elev grid\n");
  out.Add("}   #end shape\n");
  out.Add("]   #end children\n");
  out.Add("}   #end transform\n");
  navigation_speed_ = static_cast<float>(17.0 * dx_);
}

}  // namespace cg
