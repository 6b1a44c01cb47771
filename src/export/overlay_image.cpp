#include "export/overlay_image.h"

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "export/gdal_session.h"
#include "ortho/ortho_tiff.h"

namespace cg {
namespace {

// Longest side of a KMZ overlay image: what map apps on phones still draw in one piece.
constexpr int kMaxOverlaySide = 4096;
constexpr double kMetresPerDegreeOfLatitude = 111320.0;
// Plate carree metres per degree on WGS 84: the equatorial radius times a degree in radians.
constexpr double kPlateMetresPerDegree = 6378137.0 * std::numbers::pi / 180.0;
// The linear approximation of the reprojection may be off by this much, in cells.
constexpr double kWarpErrorCells = 0.02;
// The overlay's value of cells without data: its palette's transparent entry.
constexpr std::uint8_t kTransparent = 255;

void SetGreyPalette(GDALRasterBandH band) {
  GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<short>(i);
    const GDALColorEntry entry{g, g, g, static_cast<short>(i == kTransparent ? 0 : 255)};
    GDALSetColorEntry(table, i, &entry);
  }
  GDALSetRasterColorTable(band, table);
  GDALDestroyColorTable(table);
}

// Reads a /vsimem/ file into bytes and removes it.
std::vector<std::uint8_t> TakeMemoryFile(const std::string& name) {
  vsi_l_offset length = 0;
  GByte* data = VSIGetMemFileBuffer(name.c_str(), &length, FALSE);
  std::vector<std::uint8_t> bytes;
  if (data != nullptr) bytes.assign(data, data + length);
  VSIUnlink(name.c_str());
  return bytes;
}

// The picture for display: `factor` x `factor` cells of the north-up picture become one, the
// hottest valid one; cells without a valid one are kTransparent, which no valid cell shows (a
// white grey is taken one step darker).
bool MakeDisplayPicture(MemoryRaster& picture, OverlayLook look, int factor, MemoryRaster& display,
                        std::string& error) {
  const int w = picture.Width(), h = picture.Height();
  double gt[6];
  GDALGetGeoTransform(picture.get(), gt);
  NorthUpGrid grid;
  grid.geotransform = {gt[0], gt[1] * factor, 0.0, gt[3], 0.0, gt[5] * factor};
  grid.width = (w + factor - 1) / factor;
  grid.height = (h + factor - 1) / factor;
  if (!display.Create(grid, GDALGetProjectionRef(picture.get()), {GDT_Byte}, error)) return false;
  const std::uint8_t* value = picture.Cells<std::uint8_t>(1);
  const std::uint8_t* valid = picture.Cells<std::uint8_t>(2);
  std::uint8_t* out = display.Cells<std::uint8_t>(1);
  std::fill(out, out + static_cast<std::size_t>(grid.width) * grid.height, kTransparent);
  const bool high_is_hot = look == OverlayLook::kOrthoPalette;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* cell = out + static_cast<std::size_t>(y / factor) * grid.width;
    const std::size_t row = static_cast<std::size_t>(y) * w;
    for (int x0 = 0; x0 < w; x0 += factor, ++cell) {
      for (int x = x0; x < std::min(w, x0 + factor); ++x) {
        if (valid[row + x] == 0) continue;
        const std::uint8_t v = std::min<std::uint8_t>(value[row + x], kTransparent - 1);
        if (*cell == kTransparent || (high_is_hot ? v > *cell : v < *cell)) *cell = v;
      }
    }
  }
  return true;
}

// Each cell of `image` (lon/lat) takes the display cell its centre lies in, kTransparent where
// none, as a nearest-neighbour warp along `pipeline` would.
bool PlaceDisplayCells(MemoryRaster& display, MemoryRaster& image, const std::string& pipeline,
                       GdalProgress progress, std::string& error) {
  CellLocator locator;
  if (!locator.Open(display.get(), image.get(), pipeline, kWarpErrorCells, error)) return false;
  const int width = image.Width(), height = image.Height();
  const std::uint8_t* from = display.Cells<std::uint8_t>(1);
  std::uint8_t* to = image.Cells<std::uint8_t>(1);
  std::vector<std::uint32_t> numbers(static_cast<std::size_t>(width));
  for (int row = 0; row < height; ++row, to += width) {
    locator.LocateRow(row, numbers);
    for (int c = 0; c < width; ++c) to[c] = numbers[c] != 0 ? from[numbers[c] - 1] : kTransparent;
    if (progress.function != nullptr && row % 64 == 63 &&
        progress.function(static_cast<double>(row + 1) / height, "", progress.data) == 0) {
      error = "stopped";
      return false;
    }
  }
  return true;
}

}  // namespace

void SetOrthoPalette(GDALRasterBandH band, bool transparent_top) {
  const std::array<std::uint16_t, 768> map = OrthoColorMap();
  GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
  for (int i = 0; i < 256; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const GDALColorEntry entry{static_cast<short>(map[at] / 257),
                               static_cast<short>(map[256 + at] / 257),
                               static_cast<short>(map[512 + at] / 257),
                               static_cast<short>(transparent_top && i == 255 ? 0 : 255)};
    GDALSetColorEntry(table, i, &entry);
  }
  GDALSetRasterColorTable(band, table);
  GDALDestroyColorTable(table);
}

std::optional<GroundOverlay> MakeOverlay(MemoryRaster& picture, OverlayLook look,
                                         const std::string& crs_projection, double cell_metres,
                                         double centre_longitude_deg, GdalProgress progress,
                                         std::string& error) {
  // The overlay's grid is a longitude/latitude grid about the centre longitude, held as plate
  // carree metres: GDAL plans a grid in geographic degrees across 180 degrees as empty, and
  // plate carree is linear in both, so its cells are the same cells scaled.
  char centre[48];
  std::snprintf(centre, sizeof centre, "+lon_0=%.9g", centre_longitude_deg);
  const std::string plate = "+proj=eqc " + std::string(centre) + " +ellps=WGS84";
  const std::string lonlat_wkt = ProjWkt(plate + " +no_defs +type=crs");
  const std::string utm_to_lonlat =
      "+proj=pipeline +step +inv " + crs_projection + " +step " + plate;
  const double cell = cell_metres / kMetresPerDegreeOfLatitude * kPlateMetresPerDegree;
  const std::optional<NorthUpGrid> grid =
      PlanNorthUpGrid(picture.get(), lonlat_wkt, utm_to_lonlat, cell, kMaxOverlaySide, error);
  if (!grid) return std::nullopt;
  const int factor = std::max(1, static_cast<int>(std::ceil(grid->geotransform[1] / cell - 1e-6)));
  MemoryRaster display;
  MemoryRaster image;
  if (!MakeDisplayPicture(picture, look, factor, display, error) ||
      !image.Create(*grid, lonlat_wkt, {GDT_Byte}, error) ||
      !PlaceDisplayCells(display, image, utm_to_lonlat, progress, error)) {
    return std::nullopt;
  }
  display.Reset();
  GdalErrorTrap trap;
  if (look == OverlayLook::kOrthoPalette) {
    SetOrthoPalette(GDALGetRasterBand(image.get(), 1), true);
  } else {
    SetGreyPalette(GDALGetRasterBand(image.get(), 1));
  }
  static std::atomic<int> images{0};
  const std::string name = "/vsimem/cindral_overlay_" + std::to_string(++images) + ".png";
  GDALDriverH png = GDALGetDriverByName("PNG");
  const GdalStringList options({"ZLEVEL=1"});
  GdalDataset written(png != nullptr ? GDALCreateCopy(png, name.c_str(), image.get(), FALSE,
                                                      options.get(), nullptr, nullptr)
                                     : nullptr);
  written.reset();
  GroundOverlay overlay;
  overlay.png = TakeMemoryFile(name);
  if (overlay.png.empty() || trap.Failed()) {
    error = trap.Text("cannot encode the overlay image");
    return std::nullopt;
  }
  const Geotransform& g = grid->geotransform;
  const double k = kPlateMetresPerDegree;
  double west = centre_longitude_deg + g[0] / k;
  double east = centre_longitude_deg + (g[0] + grid->width * g[1]) / k;
  // Edges beyond +/-180 only for an overlay that lies across it.
  const double turn = west >= 180.0 ? -360.0 : (east <= -180.0 ? 360.0 : 0.0);
  west += turn;
  east += turn;
  overlay.box = {g[3] / k, (g[3] + grid->height * g[5]) / k, east, west};
  return overlay;
}

}  // namespace cg
