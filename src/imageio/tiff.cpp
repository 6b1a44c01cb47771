/*
 * Reads 8-bit strip TIFFs one row at a time as R, G, B bytes, and builds whole-picture loading and
 * a size query on that. Opening checks the layout once and settles on one pixel kind, so that
 * ReadRow only has to fetch and convert. Rows come strictly in order, because the reader itself
 * keeps the number of the next one. Opening problems are kept in failure_ and handed to the caller
 * by Open.
 */
#include "imageio/tiff.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace cg {

std::unique_ptr<TiffRowReader> TiffRowReader::Open(const std::string& path, std::string& error) {
  auto reader = std::unique_ptr<TiffRowReader>(new TiffRowReader(path));
  // The order matters: ReadLayout uses the file_ that OpenFile sets, and is skipped when opening
  // failed.
  if (!reader->OpenFile() || !reader->ReadLayout()) {
    error = reader->failure_;
    return nullptr;
  }
  return reader;
}

// The span must be exactly three bytes per pixel, whatever the file stores. On failure neither the
// output nor the row number is changed.
bool TiffRowReader::ReadRow(std::span<std::uint8_t> rgb, std::string& error) {
  if (next_row_ >= height_ || rgb.size() != 3 * static_cast<std::size_t>(width_)) {
    error = Fail("no row " + std::to_string(next_row_) + " of " + std::to_string(3 * width_) +
                 " bytes to read");
    return false;
  }
  const int y = next_row_;
  if (TIFFReadScanline(file_->get(), scanline_.data(), static_cast<std::uint32_t>(y), 0) < 0) {
    error = Fail("row " + std::to_string(y) + " cannot be read");
    return false;
  }
  ++next_row_;
  for (int x = 0; x < width_; ++x) {
    std::uint8_t* out = &rgb[3 * static_cast<std::size_t>(x)];
    switch (pixels_) {
      case Pixels::kPalette: {
        const Rgb colour = palette_[scanline_[x]];
        out[0] = colour.r;
        out[1] = colour.g;
        out[2] = colour.b;
        break;
      }
      case Pixels::kMinIsBlack:
        out[0] = out[1] = out[2] = scanline_[x];
        break;
      case Pixels::kMinIsWhite:
        // White is stored as 0 here, so the value is turned over: 0 comes out as 255.
        out[0] = out[1] = out[2] = static_cast<std::uint8_t>(255 - scanline_[x]);
        break;
      case Pixels::kRgb:
        std::copy_n(&scanline_[3 * static_cast<std::size_t>(x)], 3, out);
        break;
    }
  }
  return true;
}

// The failure text: the problem, and libtiff's own message when it gave one.
std::string TiffRowReader::Fail(const std::string& problem) {
  failure_ = "TIFF file " + path_ + ": " + problem;
  const std::string& library = file_ ? file_->FirstError() : std::string();
  if (!library.empty()) failure_ += " (" + library + ")";
  failure_ += ".";
  return failure_;
}

bool TiffRowReader::OpenFile() {
  std::error_code ec;
  // With the error code this does not throw. A directory is refused in the same way as a missing
  // file.
  if (!std::filesystem::is_regular_file(path_, ec)) {
    failure_ = "Unable to open TIFF file " + path_ + ": no such file.";
    return false;
  }
  std::string library;
  // Read through the file, not a mapping of it ("m"): the pages of a mapped picture stay with
  // the process once its rows are read, so a long ortho copied to JPEG would count whole in
  // the program's memory.
  file_ = TiffFile::Open(path_, "rm", library);
  if (!file_) {
    // The text is put together by hand because Fail takes libtiff's message from file_, which is
    // null here.
    failure_ = "TIFF file " + path_ + ": not a readable TIFF file";
    if (!library.empty()) failure_ += " (" + library + ")";
    failure_ += ".";
    return false;
  }
  return true;
}

bool TiffRowReader::ReadLayout() {
  TIFF* tiff = file_->get();
  // A missing size tag leaves these at 0, and the size check below then refuses the file. The
  // defaulted calls fill in TIFF's own defaults, such as 1 bit per sample, when a tag is absent.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 1;
  std::uint16_t samples = 1;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t photometric = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    Fail("no photometric interpretation");
    return false;
  }
  // Keeps the later conversion to int in range.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
    Fail("invalid size " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  if (TIFFIsTiled(tiff)) {
    Fail("tiled images are not read, only strips");
    return false;
  }
  if (bits != 8) {
    Fail(std::to_string(bits) + " bits per sample; only 8 are read");
    return false;
  }
  if (photometric == PHOTOMETRIC_PALETTE && samples == 1) {
    pixels_ = Pixels::kPalette;
    if (!ReadPalette()) return false;
  } else if (photometric == PHOTOMETRIC_MINISBLACK && samples == 1) {
    pixels_ = Pixels::kMinIsBlack;
  } else if (photometric == PHOTOMETRIC_MINISWHITE && samples == 1) {
    pixels_ = Pixels::kMinIsWhite;
  } else if (photometric == PHOTOMETRIC_RGB && samples == 3 && planar == PLANARCONFIG_CONTIG) {
    // Only interleaved samples fit the row conversion, which takes three neighbouring bytes per
    // pixel. With one sample per pixel there is just one plane, so the other kinds need no such
    // check.
    pixels_ = Pixels::kRgb;
  } else {
    Fail("photometric interpretation " + std::to_string(photometric) + " with " +
         std::to_string(samples) + " samples per pixel is not read");
    return false;
  }
  const tmsize_t scanline = TIFFScanlineSize(tiff);
  // ReadRow indexes the row by pixel and sample, so its size has to match exactly: an RGB image
  // 100 pixels wide must give 300 bytes.
  if (scanline != static_cast<tmsize_t>(width) * samples) {
    Fail("unexpected row size");
    return false;
  }
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  uncompressed_ = compression == COMPRESSION_NONE;
  if (uncompressed_) {
    std::error_code ec;
    const std::uintmax_t file_size = std::filesystem::file_size(path_, ec);
    // Without compression the rows alone need this many bytes, so a smaller file cannot be
    // complete. The product fits in 64 bits, as both sizes are below 2^31 with at most 3 samples.
    // If the file size cannot be read, the check is skipped.
    if (!ec && static_cast<std::uintmax_t>(scanline) * height > file_size) {
      Fail("truncated: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels do not fit in " + std::to_string(file_size) + " bytes");
      return false;
    }
  }
  scanline_.assign(static_cast<std::size_t>(scanline), 0);
  return true;
}

// Called only after the layout was found to have 8 bits per sample, so each of libtiff's three
// arrays has 256 entries.
bool TiffRowReader::ReadPalette() {
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  if (TIFFGetField(file_->get(), TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr ||
      green == nullptr || blue == nullptr) {
    Fail("palette image without a colour map");
    return false;
  }
  // Colour maps hold 16-bit values; some old writers stored 8-bit ones. Only when every entry
  // is below 256 is the map taken as 8-bit.
  bool eight_bit = true;
  for (int i = 0; i < 256; ++i)
    eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  // A 16-bit entry keeps its high byte, 65535 becoming 255; an 8-bit entry of 200 stays 200.
  const int shift = eight_bit ? 0 : 8;
  for (int i = 0; i < 256; ++i) {
    palette_[i] = Rgb{static_cast<std::uint8_t>(red[i] >> shift),
                      static_cast<std::uint8_t>(green[i] >> shift),
                      static_cast<std::uint8_t>(blue[i] >> shift)};
  }
  return true;
}

std::optional<Image> LoadTiff(const std::string& path, std::string& error) {
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(path, error);
  if (!reader) return std::nullopt;
  const int width = reader->Width();
  const int height = reader->Height();
  // Checked in 64 bits before anything is allocated, since the product can be far beyond an int.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 >
      Image::kMaxImageBytes) {
    error = "TIFF file " + path + ": " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is too large to load.";
    return std::nullopt;
  }
  // An uncompressed file is known to hold all its rows. Otherwise the pixels grow row by row,
  // so a header claiming more rows than the data holds fails at the first missing row instead
  // of reserving memory for all of them.
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> pixels;
  if (reader->Uncompressed()) pixels.reserve(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Adds room for one row, which ReadRow then fills through a view of the last row_bytes bytes.
    pixels.resize(pixels.size() + row_bytes);
    if (!reader->ReadRow(std::span(pixels).last(row_bytes), error)) return std::nullopt;
  }
  return Image::FromRgbPixels(width, height, std::move(pixels));
}

// Goes through the full layout check, so a TIFF whose pixels this reader does not support gives no
// size either.
std::optional<ImageSize> ReadTiffSize(const std::string& tiff_path, std::string& error) {
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(tiff_path, error);
  if (!reader) return std::nullopt;
  return ImageSize{reader->Width(), reader->Height()};
}

}  // namespace cg
