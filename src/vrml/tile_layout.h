// How an image is cut into the tiles of a VRML world. Tiles are at most 256 x 256 pixels; a full
// tile starts 255 pixels after its neighbour, so neighbours share one column or row. Every tile
// becomes an ElevationGrid with a point every 8.5 pixels (31 points across a full tile). The
// image is padded with white to a whole, even number of grid steps beyond its full tiles, so
// the last, narrower column and row of tiles end on a grid point too.
#pragma once

#include <string>
#include <string_view>

namespace cg {

inline constexpr int kTileStride = 255;        // pixels from a full tile to the next
inline constexpr int kFullTileSize = 256;      // pixels across a full tile
inline constexpr double kGridStep = 8.5;       // image pixels between ElevationGrid points
inline constexpr int kPointsPerFullTile = 31;  // 30 grid steps span 255 pixels
inline constexpr int kTileJpegQuality = 95;

// One axis of the layout (columns or rows), in pixels.
struct TileAxis {
  int adjusted = 0;          // image size after padding (W' or H')
  int leading_padding = 0;   // white pixels before the image (left or top)
  int trailing_padding = 0;  // white pixels after it (right or bottom)
  int padded_remainder = 0;  // the part beyond whole strides, rounded up to a multiple of 17
  int full_tiles = 0;        // full tile columns TC or rows TR
  int last_size = 0;         // width of the last column or height of the last row, 17..255
};

struct TileLayout {
  TileAxis columns;
  TileAxis rows;
};

// The layout of one axis of `size` pixels (size >= 0).
TileAxis LayoutTileAxis(int size);
inline TileLayout LayoutTiles(int width, int height) {
  return {LayoutTileAxis(width), LayoutTileAxis(height)};
}

// Grid points along a tile side of `pixels` (256 for a full tile, else the last size):
// trunc((pixels - 1) / 8.5 + 1).
int GridPoints(int pixels);

// "<base>_r<row>c<column>.jpg", rows and columns counted from 1.
std::string TileFileName(std::string_view base_name, int row, int column);
// True when `file_name` is a tile name of that base name (digits after 'r' and 'c').
bool IsTileFileName(std::string_view file_name, std::string_view base_name);

}  // namespace cg
