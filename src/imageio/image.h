// In-memory images of 8 bits per pixel (palette indices) or 24 bits per pixel (R, G, B), and
// the rows of a picture read or written one at a time. The file formats are in bmp.h, tiff.h,
// jpeg.h and png.h; none of them shows messages: every failure comes back as a false or null
// result with a text naming the file and the problem, and callers decide (most secondary
// outputs fail silently).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cg {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ImageSize {
  int width = 0;
  int height = 0;
};

// An image of 8 bits per pixel (palette indices) or 24 bits per pixel (R, G, B bytes). Rows are
// held top to bottom without padding; StoredRow gives the bottom-up order of BMP storage.
class Image {
 public:
  // A 24-bit image of width x height pixels filled with one colour; nullopt when a side is not
  // positive or the size exceeds kMaxImageBytes.
  static std::optional<Image> Create24(int width, int height, Rgb fill);
  // A 24-bit image taking over `pixels` (R, G, B bytes, rows top to bottom, no padding);
  // nullopt when their number does not match the size.
  static std::optional<Image> FromRgbPixels(int width, int height,
                                            std::vector<std::uint8_t> pixels);
  // An 8-bit image with the given palette (at most 256 entries), all indices 0.
  static std::optional<Image> Create8(int width, int height, std::vector<Rgb> palette);

  // Largest pixel buffer an image may hold (bytes); larger headers are refused before allocating.
  static constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 31;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bits_per_pixel_; }
  int BytesPerRow() const { return width_ * (bits_per_pixel_ / 8); }

  // Row y counted from the top of the picture.
  std::span<const std::uint8_t> Row(int y) const;
  std::span<std::uint8_t> MutableRow(int y);
  // Row i in BMP storage order: row 0 is the bottom row of the picture.
  std::span<const std::uint8_t> StoredRow(int i) const { return Row(height_ - 1 - i); }

  // Palette of an 8-bit image (empty for 24 bits).
  const std::vector<Rgb>& Palette() const { return palette_; }

  // The same picture at 24 bits per pixel: palette indices expanded (an index beyond the palette
  // gives black). A 24-bit image is copied.
  Image To24Bit() const;

 private:
  Image(int width, int height, int bits_per_pixel);

  int width_ = 0;
  int height_ = 0;
  int bits_per_pixel_ = 24;
  std::vector<std::uint8_t> pixels_;
  std::vector<Rgb> palette_;
};

// R, G, B bytes of palette indices (an index beyond the palette gives black); `rgb` holds
// 3 x indices.size() bytes.
void ExpandPaletteRow(std::span<const std::uint8_t> indices, const std::vector<Rgb>& palette,
                      std::span<std::uint8_t> rgb);

// A picture read one row at a time, top row first, as R, G, B bytes, so that a large picture
// never needs to be held in memory.
class ImageRowReader {
 public:
  virtual ~ImageRowReader() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Fills `rgb` (3 x Width() bytes) with the next row; false with the reason when it cannot be
  // read or every row was read.
  virtual bool ReadRow(std::span<std::uint8_t> rgb, std::string& error) = 0;
};

// A picture written one row at a time, top row first, as R, G, B bytes. The file is complete
// once Finish succeeds; a writer dropped earlier, or one whose write failed, removes its
// partial file.
class ImageRowWriter {
 public:
  virtual ~ImageRowWriter() = default;
  // Appends the next row (3 x width bytes); false with the reason when the row has the wrong
  // size, all rows were already written or the encoder failed.
  virtual bool WriteRow(std::span<const std::uint8_t> rgb, std::string& error) = 0;
  // Completes the file; false unless every row was written and the file closed cleanly.
  virtual bool Finish(std::string& error) = 0;
};

// Streams every row of `reader` into `writer` and finishes it; the two must have the same size.
bool CopyRows(ImageRowReader& reader, ImageRowWriter& writer, std::string& error);

}  // namespace cg
