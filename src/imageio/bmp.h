// BMP files, read by hand: the logos are uncompressed 8-bit palette bitmaps.
#pragma once

#include <optional>
#include <string>

#include "imageio/image.h"

namespace cg {

// Loads an uncompressed 8-bit palette BMP (BITMAPINFOHEADER or later header). Anything else
// (other depths, RLE or bit-field compression, a truncated file) gives nullopt and the reason.
// Bottom-up and top-down files both give StoredRow(0) = the bottom row.
std::optional<Image> LoadBmp(const std::string& path, std::string& error);

}  // namespace cg
