// Map tiles of the exports' north-up COGs, drawn by the program: the web map's square tiles of 512
// pixels (EPSG:3857, zoom z, column x, row y from the top left) as PNG pictures, the COG's palette
// applied and its cells without data transparent. The alternative to the browser reading each
// COG by range requests and drawing it itself (see the map's "imagery" setting).
#pragma once

#include <optional>
#include <string>

namespace cg::web {

inline constexpr int kMapTileSize = 512;
inline constexpr int kMaxTileZoom = 22;

// The PNG of tile (z, x, y) of the raster at `path`: 512 x 512 RGBA (grey and alpha for a
// raster without a palette). None, with `error`, when the tile is not one of the zoom level's
// or the raster cannot be read or placed.
std::optional<std::string> RenderMapTile(const std::string& path, int z, int x, int y,
                                         std::string& error);

}  // namespace cg::web
