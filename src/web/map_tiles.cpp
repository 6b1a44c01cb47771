/*
 * Draws one web map tile from a raster file and returns it as PNG bytes. RenderMapTile checks the
 * tile's address, opens the raster, expands a palette to RGB, warps it into an in-memory tile and
 * encodes that. The helpers report failure by an empty result and a text in error.
 */
#include "web/map_tiles.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <atomic>
#include <cmath>

#include "export/gdal_session.h"
#include "export/gis_raster.h"

namespace cg::web {

namespace {

// Half the web map's world, metres (EPSG:3857).
constexpr double kWorldHalfM = 20037508.342789244;

GdalDataset OpenRaster(const std::string& path, std::string& error) {
  GdalDataset dataset(
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!dataset) error = "cannot open " + path;
  return dataset;
}

// The tile's picture, of the source's bands and an alpha band, in EPSG:3857.
GdalDataset TileDataset(int bands, int z, int x, int y) {
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  if (mem == nullptr) return nullptr;
  GdalDataset tile(GDALDataset::ToHandle(
      mem->Create("", kMapTileSize, kMapTileSize, bands + 1, GDT_Byte, nullptr)));
  if (!tile) return nullptr;
  // The world's side is halved at each zoom level, and rows count down from the north. At zoom 1,
  // tile x 1, y 0 is 20037508.34 m wide and has its top left corner at 0, 20037508.34.
  const double size_m = 2.0 * kWorldHalfM / std::ldexp(1.0, z);
  double transform[6] = {
      -kWorldHalfM + x * size_m, size_m / kMapTileSize, 0.0, kWorldHalfM - y * size_m, 0.0,
      -size_m / kMapTileSize};
  GDALSetGeoTransform(tile.get(), transform);
  OGRSpatialReference web;
  web.importFromEPSG(3857);
  GDALSetSpatialRef(tile.get(), OGRSpatialReference::ToHandle(&web));
  return tile;
}

bool Warp(GDALDatasetH source, GDALDatasetH tile, std::string& error) {
  CPLStringList args;
  // Nearest-neighbour sampling keeps the raster's own values without blending. The tile's last
  // band serves as alpha, so ground outside the raster stays transparent, and AUTO lets the warp
  // read a fitting overview at low zooms.
  for (const char* arg : {"-r", "near", "-dstalpha", "-ovr", "AUTO", "-wo", "SKIP_NOSOURCE=YES"}) {
    args.AddString(arg);
  }
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.List(), nullptr);
  if (options == nullptr) {
    error = "bad warp options";
    return false;
  }
  int usage_error = FALSE;
  GDALDatasetH sources[] = {source};
  // The warp draws into the tile passed in, so the result is that same dataset and must not be
  // closed here.
  const GDALDatasetH result = GDALWarp(nullptr, tile, 1, sources, options, &usage_error);
  GDALWarpAppOptionsFree(options);
  if (result == nullptr) error = "the tile could not be drawn";
  return result != nullptr;
}

std::optional<std::string> EncodePng(GDALDatasetH tile, std::string& error) {
  // Names under /vsimem/ are shared by the whole process, so each call needs its own; the counter
  // is atomic because calls may overlap.
  static std::atomic<unsigned> counter{0};
  const std::string name = "/vsimem/cg_map_tile_" + std::to_string(++counter) + ".png";
  GDALDriverH png = GDALGetDriverByName("PNG");
  const char* options[] = {"ZLEVEL=1", nullptr};
  GDALDatasetH copy = png == nullptr
                          ? nullptr
                          : GDALCreateCopy(png, name.c_str(), tile, FALSE,
                                           const_cast<char**>(options), nullptr, nullptr);
  if (copy == nullptr) {
    error = "the tile could not be written as PNG";
    return std::nullopt;
  }
  // Closing completes the PNG, so it has to come before the buffer is taken.
  GDALClose(copy);
  vsi_l_offset length = 0;
  GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, TRUE);  // taken over, then freed
  std::string png_bytes(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  CPLFree(bytes);
  return png_bytes;
}

}  // namespace

std::optional<std::string> RenderMapTile(const std::string& path, int z, int x, int y,
                                         std::string& error) {
  // At zoom 3 x and y run from 0 to 7. The zoom is tested first, which keeps the shifts within
  // range.
  if (z < 0 || z > kMaxTileZoom || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z)) {
    error = "no such tile";
    return std::nullopt;
  }
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  GdalDataset raster = OpenRaster(path, error);
  if (!raster) return std::nullopt;
  // A palette raster is drawn in its colours: a virtual RGB view, which keeps its mask.
  GDALRasterBandH first =
      GDALGetRasterCount(raster.get()) > 0 ? GDALGetRasterBand(raster.get(), 1) : nullptr;
  // Declared after raster and so destroyed before it, as the view reads its pixels from there.
  GdalDataset view;
  if (first != nullptr && GDALGetRasterColorTable(first) != nullptr) {
    view = TranslateView(raster.get(), {"-expand", "rgb"}, error);
    if (!view) return std::nullopt;
  }
  GDALDatasetH source = view ? view.get() : raster.get();
  const int bands = std::min(GDALGetRasterCount(source), 3);
  GdalDataset tile = TileDataset(bands, z, x, y);
  if (!tile || !Warp(source, tile.get(), error)) {
    error = trap.Text(error.empty() ? "the tile could not be drawn" : error);
    return std::nullopt;
  }
  return EncodePng(tile.get(), error);
}

}  // namespace cg::web
