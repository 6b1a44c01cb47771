// The imaging kit: in-memory images and the few file operations the products use. BMP files are
// read by hand; TIFF through libtiff, JPEG through libjpeg-turbo, PNG through libpng. Every
// library's errors are caught here (libjpeg error_exit with setjmp/longjmp, libtiff per-file
// handlers, libpng error functions) and come back as a false/null result with a message naming
// the file and the problem; a bad file never aborts the program. Nothing here shows messages:
// callers decide (most secondary outputs fail silently). Every `error` argument may be null.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cg {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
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

// Loads an uncompressed 8-bit palette BMP (BITMAPINFOHEADER or later header). Anything else
// (other depths, RLE or bit-field compression, a truncated file) gives nullopt and the reason.
// Bottom-up and top-down files both give StoredRow(0) = the bottom row.
std::optional<Image> LoadBmp(const std::string& path, std::string* error);

// Loads a TIFF (first directory; strips, 8 bits per sample; palette, grey or RGB) as a 24-bit
// image, palette expanded.
std::optional<Image> LoadTiff(const std::string& path, std::string* error);

// JPEG limits of the encoder: sides of at most 65,500 pixels.
inline constexpr int kMaxJpegSide = 65500;

// Saves an image as a baseline JPEG of the given quality (1..100); an 8-bit image is expanded
// through its palette. On failure the partial file is removed.
bool SaveJpeg(const Image& image, const std::string& path, int quality, std::string* error);

// A JPEG written one row at a time (top row first), so a picture never needs to be held in
// memory. The file is complete once Finish succeeds; a writer dropped earlier, or one whose
// write failed, removes its partial file.
class JpegStreamWriter {
 public:
  // Opens `path` for a width x height 24-bit picture; null with the reason when a side is not
  // in 1..kMaxJpegSide, the quality is not in 1..100 or the file cannot be created.
  static std::unique_ptr<JpegStreamWriter> Open(const std::string& path, int width, int height,
                                                int quality, std::string* error);
  ~JpegStreamWriter();
  JpegStreamWriter(const JpegStreamWriter&) = delete;
  JpegStreamWriter& operator=(const JpegStreamWriter&) = delete;

  // Appends the next row: width R, G, B byte triples. False (with the reason) when the row has
  // the wrong size, all rows were already written or the encoder failed.
  bool WriteRow(std::span<const std::uint8_t> rgb, std::string* error);
  // Completes the file; false unless exactly `height` rows were written and the file closed
  // cleanly.
  bool Finish(std::string* error);

  int RowsWritten() const;

 private:
  struct Impl;
  explicit JpegStreamWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Copies a TIFF (as LoadTiff reads it) into a JPEG of the given quality row by row, holding one
// row at a time. False with the reason, and no JPEG left behind, when the TIFF cannot be read or
// has more than kMaxJpegSide rows or columns.
bool CopyTiffToJpeg(const std::string& tiff_path, const std::string& jpeg_path, int quality,
                    std::string* error);

// A reduced copy for viewing: rows and columns 0, step, 2 x step ... of the TIFF as a JPEG,
// for pictures too large for CopyTiffToJpeg. False with the reason, and no JPEG left behind,
// as CopyTiffToJpeg.
bool CopyTiffToJpegEvery(const std::string& tiff_path, const std::string& jpeg_path, int quality,
                         int step, std::string* error);

struct ImageSize {
  int width = 0;
  int height = 0;
};

// Width and height of a TIFF as LoadTiff would read it; nullopt with the reason otherwise.
std::optional<ImageSize> ReadTiffSize(const std::string& tiff_path, std::string* error);

// Width and height of a PNG file from its header; nullopt with the reason when the file is
// missing or not a readable PNG.
std::optional<ImageSize> ReadPngSize(const std::string& path, std::string* error);

}  // namespace cg
