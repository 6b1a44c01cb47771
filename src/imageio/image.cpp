/*
 * Holds pixels in one unpadded buffer and moves rows between formats. The factories are the only
 * public way to make an Image from scratch; they check the size before the private constructor
 * allocates, and return nullopt on refusal. ExpandPaletteRow is the shared step from indices to R,
 * G, B, and CopyRows drives any reader and writer pair through the abstract interfaces.
 */
#include "imageio/image.h"

#include <vector>

namespace cg {

// Checks nothing itself. The zero fill makes a fresh 8-bit image all index 0 and a 24-bit one
// black.
Image::Image(int width, int height, int bits_per_pixel)
    : width_(width), height_(height), bits_per_pixel_(bits_per_pixel) {
  pixels_.assign(static_cast<std::size_t>(BytesPerRow()) * static_cast<std::size_t>(height), 0);
}

namespace {
// The product is taken in 64 bits, where two int sides times 3 still fit. 30000 x 30000 passes at
// 1 byte per pixel (900,000,000) but not at 3 (2,700,000,000 against a limit of 2,147,483,648).
bool SizeAllowed(int width, int height, int bytes_per_pixel) {
  return width > 0 && height > 0 &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                 static_cast<std::uint64_t>(bytes_per_pixel) <=
             Image::kMaxImageBytes;
}
}  // namespace

std::optional<Image> Image::Create24(int width, int height, Rgb fill) {
  if (!SizeAllowed(width, height, 3)) return std::nullopt;
  Image image(width, height, 24);
  for (std::size_t i = 0; i < image.pixels_.size(); i += 3) {
    image.pixels_[i] = fill.r;
    image.pixels_[i + 1] = fill.g;
    image.pixels_[i + 2] = fill.b;
  }
  return image;
}

std::optional<Image> Image::Create8(int width, int height, std::vector<Rgb> palette) {
  if (!SizeAllowed(width, height, 1) || palette.size() > 256) return std::nullopt;
  Image image(width, height, 8);
  image.palette_ = std::move(palette);
  return image;
}

std::optional<Image> Image::FromRgbPixels(int width, int height, std::vector<std::uint8_t> pixels) {
  if (!SizeAllowed(width, height, 3) ||
      pixels.size() != 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return std::nullopt;
  }
  // Starts empty so that no zeroed buffer is allocated just to be replaced by the moved pixels.
  Image image(0, 0, 24);
  image.width_ = width;
  image.height_ = height;
  image.pixels_ = std::move(pixels);
  return image;
}

// The span points into this image's buffer and must not outlive it. y is not checked: it must be
// in 0..Height() - 1.
std::span<const std::uint8_t> Image::Row(int y) const {
  const auto stride = static_cast<std::size_t>(BytesPerRow());
  return std::span<const std::uint8_t>(pixels_).subspan(static_cast<std::size_t>(y) * stride,
                                                        stride);
}

std::span<std::uint8_t> Image::MutableRow(int y) {
  const auto stride = static_cast<std::size_t>(BytesPerRow());
  return std::span<std::uint8_t>(pixels_).subspan(static_cast<std::size_t>(y) * stride, stride);
}

void ExpandPaletteRow(std::span<const std::uint8_t> indices, const std::vector<Rgb>& palette,
                      std::span<std::uint8_t> rgb) {
  for (std::size_t x = 0; x < indices.size(); ++x) {
    const Rgb colour = indices[x] < palette.size() ? palette[indices[x]] : Rgb{};
    rgb[3 * x] = colour.r;
    rgb[3 * x + 1] = colour.g;
    rgb[3 * x + 2] = colour.b;
  }
}

Image Image::To24Bit() const {
  if (bits_per_pixel_ == 24) return *this;
  Image image(width_, height_, 24);
  for (int y = 0; y < height_; ++y) ExpandPaletteRow(Row(y), palette_, image.MutableRow(y));
  return image;
}

bool CopyRows(ImageRowReader& reader, ImageRowWriter& writer, std::string& error) {
  // A height of 0 is let through: the loop is skipped and the writer's Finish decides.
  if (reader.Width() < 1 || reader.Height() < 0) {
    error = "Nothing to copy: the picture has no pixels.";
    return false;
  }
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(reader.Width()));
  for (int y = 0; y < reader.Height(); ++y) {
    // A row that could not be read is never passed on, and Finish is not called after a failure,
    // so the writer still counts its file as partial.
    if (!reader.ReadRow(rgb, error) || !writer.WriteRow(rgb, error)) return false;
  }
  return writer.Finish(error);
}

}  // namespace cg
