// 24-bit pictures saved as 8-bit palette TIFFs: every pixel is reduced to a fixed 256-colour
// palette with Floyd-Steinberg error diffusion, one row at a time, and libtiff writes the file.
//
// The palette is the 6 x 6 x 6 colour cube (levels 0, 51, ..., 255; index 36 r + 6 g + b) and 40
// further greys, so that with the cube's six greys the grey ramp has 46 even steps
// (round(i x 255 / 45) for i = 0..45). Pure red, green, blue and cyan, and every grey of the
// ramp, are palette colours and come out unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "imageio/image.h"

namespace cg {

inline constexpr int kPaletteSize = 256;

// The fixed palette.
const std::array<Rgb, kPaletteSize>& StandardPalette();

// Index of the palette colour nearest (squared distance) to (r, g, b); channels beyond 0..255
// are clamped first.
std::uint8_t NearestPaletteIndex(int r, int g, int b);

// Reduces a 24-bit image to palette indices with error diffusion (rows top to bottom, each left
// to right) and writes it as an uncompressed 8-bit palette TIFF. An 8-bit image is expanded
// through its own palette first. False with the reason (naming the file) when the image is
// empty or libtiff cannot write the file; a partial file is removed.
bool SavePaletteTiff(const Image& image, const std::string& path, std::string& error);

}  // namespace cg
