#include "vrml/tile_layout.h"

#include <cctype>

namespace cg {

TileAxis LayoutTileAxis(int size) {
  TileAxis axis;
  const int remainder = size % kTileStride;
  // Round the remainder up to a whole, even number of 8.5-pixel grid steps: a multiple of 17.
  axis.padded_remainder = (remainder + 16) / 17 * 17;
  const int padding = axis.padded_remainder - remainder;
  axis.adjusted = size + padding;
  axis.leading_padding = padding / 2;
  axis.trailing_padding = padding - axis.leading_padding;
  axis.full_tiles = axis.adjusted / kTileStride;
  axis.last_size = axis.adjusted % kTileStride;
  if (axis.last_size == 0) {
    // The last column or row is always present: a whole stride becomes it.
    axis.full_tiles -= 1;
    axis.last_size = kTileStride;
  }
  return axis;
}

int GridPoints(int pixels) { return static_cast<int>((pixels - 1) / kGridStep + 1.0); }

std::string TileFileName(std::string_view base_name, int row, int column) {
  std::string name(base_name);
  name += "_r" + std::to_string(row) + "c" + std::to_string(column) + ".jpg";
  return name;
}

namespace {

// Consumes one or more digits from the front of `text`.
bool TakeDigits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n])) != 0) ++n;
  text.remove_prefix(n);
  return n > 0;
}

bool TakeLiteral(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

}  // namespace

bool IsTileFileName(std::string_view file_name, std::string_view base_name) {
  std::string_view rest = file_name;
  return TakeLiteral(rest, base_name) && TakeLiteral(rest, "_r") && TakeDigits(rest) &&
         TakeLiteral(rest, "c") && TakeDigits(rest) && rest == ".jpg";
}

}  // namespace cg
