// TIFF files read through libtiff: stripped 8-bit images (palette, grey or RGB), row by row or
// whole. Writers of TIFF files lay them out by hand with tiff_tags.h and tiff_directory.h, or
// drive libtiff through TiffFile (tiff_errors.h).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imageio/image.h"
#include "imageio/tiff_errors.h"

namespace cg {

// Reads the first directory of a stripped 8-bit TIFF one row at a time as R, G, B bytes, top
// row first (palette expanded, min-is-white inverted).
class TiffRowReader final : public ImageRowReader {
 public:
  // Null with the reason when the file is missing, unreadable or of a layout not read here.
  static std::unique_ptr<TiffRowReader> Open(const std::string& path, std::string& error);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool ReadRow(std::span<std::uint8_t> rgb, std::string& error) override;
  // True when the pixel data is stored uncompressed, so the file must hold all of it.
  bool Uncompressed() const { return uncompressed_; }

 private:
  enum class Pixels { kPalette, kMinIsBlack, kMinIsWhite, kRgb };

  explicit TiffRowReader(std::string path) : path_(std::move(path)) {}
  std::string Fail(const std::string& problem);
  bool OpenFile();
  bool ReadLayout();
  bool ReadPalette();

  std::string path_;
  std::unique_ptr<TiffFile> file_;
  std::string failure_;
  int width_ = 0;
  int height_ = 0;
  int next_row_ = 0;
  bool uncompressed_ = false;
  Pixels pixels_ = Pixels::kMinIsBlack;
  std::array<Rgb, 256> palette_{};
  std::vector<std::uint8_t> scanline_;
};

// Loads a TIFF (as TiffRowReader reads it) as a 24-bit image.
std::optional<Image> LoadTiff(const std::string& path, std::string& error);

// Width and height of a TIFF as LoadTiff would read it; nullopt with the reason otherwise.
std::optional<ImageSize> ReadTiffSize(const std::string& tiff_path, std::string& error);

}  // namespace cg
