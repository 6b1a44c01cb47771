// PNG files read through libpng: only their size is needed (the partner logos of a scene).
#pragma once

#include <optional>
#include <string>

#include "imageio/image.h"

namespace cg {

// Width and height of a PNG file from its header; nullopt with the reason when the file is
// missing or not a readable PNG.
std::optional<ImageSize> ReadPngSize(const std::string& path, std::string& error);

}  // namespace cg
