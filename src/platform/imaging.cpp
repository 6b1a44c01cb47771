/*
 * Moves pictures between files and memory: 8-bit BMP and stripped 8-bit TIFF become RGB or palette
 * images, images and TIFF rows are encoded as JPEG, and TIFF and PNG files can be asked for their
 * size alone. BMP is parsed here from a buffer; the other formats go through libtiff, libjpeg and
 * libpng, whose error callbacks leave a message for the caller's error text. Copying TIFF to JPEG
 * holds one row at a time. A JPEG writer must be opened, given exactly the promised number of rows
 * and finished; otherwise its file is removed when it is destroyed.
 */
#include "platform/imaging.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace cg {
namespace {

// Callers that do not want the reason pass null. ParseBmp does not go through here: its reason
// pointer must be valid.
void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// The result of fclose is dropped here, so the JPEG writer takes its file out of the pointer and
// closes it by hand when that result matters.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string SystemErrorText() { return std::strerror(errno); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Image

Image::Image(int width, int height, int bits_per_pixel)
    : width_(width), height_(height), bits_per_pixel_(bits_per_pixel) {
  // Zero bytes are black in a 24-bit image and palette index 0 in an 8-bit one. Both factors are
  // widened before they are multiplied, so the product is not formed in int.
  pixels_.assign(static_cast<std::size_t>(BytesPerRow()) * static_cast<std::size_t>(height), 0);
}

namespace {
// The signs are tested first, because a negative side would turn into a huge unsigned number. Two
// positive ints multiplied by at most 3 stay below 2^64, so the product cannot wrap around and
// slip under the limit.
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
  // Stepping by three through the whole buffer relies on rows that follow each other without
  // padding.
  for (std::size_t i = 0; i < image.pixels_.size(); i += 3) {
    image.pixels_[i] = fill.r;
    image.pixels_[i + 1] = fill.g;
    image.pixels_[i + 2] = fill.b;
  }
  return image;
}

std::optional<Image> Image::Create8(int width, int height, std::vector<Rgb> palette) {
  // A pixel is one byte and can address 256 colours at most. A shorter palette is accepted;
  // ExpandPaletteRow deals with indices beyond its end.
  if (!SizeAllowed(width, height, 1) || palette.size() > 256) return std::nullopt;
  Image image(width, height, 8);
  image.palette_ = std::move(palette);
  return image;
}

std::optional<Image> Image::FromRgbPixels(int width, int height, std::vector<std::uint8_t> pixels) {
  // The buffer must hold exactly three bytes per pixel, without row padding: 4 x 2 pixels need 24
  // bytes.
  if (!SizeAllowed(width, height, 3) ||
      pixels.size() != 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return std::nullopt;
  }
  // Built empty and then given its size, so that no zeroed buffer is allocated just to be replaced
  // by the caller's pixels.
  Image image(0, 0, 24);
  image.width_ = width;
  image.height_ = height;
  image.pixels_ = std::move(pixels);
  return image;
}

// y must lie in 0..height-1, as subspan checks nothing. The span points into the image's own
// pixels and is valid no longer than they are.
std::span<const std::uint8_t> Image::Row(int y) const {
  const auto stride = static_cast<std::size_t>(BytesPerRow());
  return std::span<const std::uint8_t>(pixels_).subspan(static_cast<std::size_t>(y) * stride,
                                                        stride);
}

std::span<std::uint8_t> Image::MutableRow(int y) {
  const auto stride = static_cast<std::size_t>(BytesPerRow());
  return std::span<std::uint8_t>(pixels_).subspan(static_cast<std::size_t>(y) * stride, stride);
}

namespace {
// `rgb` must hold three bytes for each index. An index past the end of the palette, such as 5 with
// four colours, takes the default colour instead of reading outside the vector.
void ExpandPaletteRow(std::span<const std::uint8_t> indices, const std::vector<Rgb>& palette,
                      std::span<std::uint8_t> rgb) {
  for (std::size_t x = 0; x < indices.size(); ++x) {
    const Rgb colour = indices[x] < palette.size() ? palette[indices[x]] : Rgb{};
    rgb[3 * x] = colour.r;
    rgb[3 * x + 1] = colour.g;
    rgb[3 * x + 2] = colour.b;
  }
}
}  // namespace

Image Image::To24Bit() const {
  // An image that is already 24-bit comes back as a copy, so the caller gets an independent image
  // in both cases.
  if (bits_per_pixel_ == 24) return *this;
  Image image(width_, height_, 24);
  for (int y = 0; y < height_; ++y) ExpandPaletteRow(Row(y), palette_, image.MutableRow(y));
  return image;
}

// ---------------------------------------------------------------------------------------------
// BMP

namespace {

// BMP numbers are little-endian: bytes 0x28 0x00 give 40. These readers do no bounds checks, so
// the caller must have compared the file's size with the furthest offset first.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more shifted by 24
// would not fit in an int.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Takes the same 32 bits as two's complement, so four bytes of 0xFF give -1; the height needs
// this, since its sign carries the row order.
std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(U32(b, at));
}

// Serves the refusal message only; none of the methods named here is decoded.
std::string CompressionName(std::uint32_t compression) {
  switch (compression) {
    case 1:
      return "RLE8";
    case 2:
      return "RLE4";
    case 3:
      return "bit fields";
    case 4:
      return "JPEG";
    case 5:
      return "PNG";
    default:
      return "method " + std::to_string(compression);
  }
}

constexpr std::size_t kBmpFileHeader = 14;

// Parses a whole BMP file held in memory; the reason of a refusal goes to *reason.
std::optional<Image> ParseBmp(std::span<const std::uint8_t> file, std::string* reason) {
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
    *reason = "not a BMP file (no \"BM\" signature)";
    return std::nullopt;
  }
  // The first 18 bytes are enough to read the pixel offset at 10 and the header's own size at 14;
  // the remaining fields wait until that size has been checked.
  if (file.size() < kBmpFileHeader + 4) {
    *reason = "truncated in the BMP header";
    return std::nullopt;
  }
  const std::uint32_t pixel_offset = U32(file, 10);
  const std::uint32_t header_size = U32(file, 14);
  // The accepted headers all begin with the same 40 bytes, which is why the fixed offsets below
  // work for each of them. The last field read ends at byte 50, within the 54 that the smallest
  // header guarantees.
  if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
      header_size != 124) {
    *reason = "unsupported BMP header of " + std::to_string(header_size) + " bytes";
    return std::nullopt;
  }
  if (file.size() < kBmpFileHeader + header_size) {
    *reason = "truncated in the BMP header";
    return std::nullopt;
  }
  const std::int32_t width = I32(file, 18);
  const std::int32_t signed_height = I32(file, 22);
  const std::uint16_t planes = U16(file, 26);
  const std::uint16_t bit_count = U16(file, 28);
  const std::uint32_t compression = U32(file, 30);
  const std::uint32_t colours_used = U32(file, 46);
  if (bit_count != 8) {
    *reason = std::to_string(bit_count) + " bits per pixel; only 8-bit palette images are read";
    return std::nullopt;
  }
  if (compression != 0) {
    *reason =
        "compressed (" + CompressionName(compression) + "); only uncompressed images are read";
    return std::nullopt;
  }
  if (planes != 1) {
    *reason = std::to_string(planes) + " planes; a BMP has 1";
    return std::nullopt;
  }
  // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
  if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN) {
    *reason = "invalid size " + std::to_string(width) + " x " + std::to_string(signed_height);
    return std::nullopt;
  }
  const std::int32_t height = signed_height < 0 ? -signed_height : signed_height;
  // A count of zero stands for the full palette of an 8-bit image.
  const std::uint32_t colours = colours_used == 0 ? 256 : colours_used;
  if (colours > 256) {
    *reason = "palette of " + std::to_string(colours) + " colours; an 8-bit image has at most 256";
    return std::nullopt;
  }
  const std::uint64_t palette_at = kBmpFileHeader + header_size;
  // Four bytes per entry: with a 40-byte header and 256 colours the palette runs from byte 54 to
  // 1078. The sum is 64 bits wide and cannot wrap.
  const std::uint64_t palette_end = palette_at + 4ull * colours;
  if (palette_end > file.size()) {
    *reason = "truncated in the palette";
    return std::nullopt;
  }
  // A gap between palette and pixels is accepted, an overlap is not.
  if (pixel_offset < palette_end) {
    *reason = "pixel data offset " + std::to_string(pixel_offset) + " lies inside the palette";
    return std::nullopt;
  }
  // Rows are padded to a multiple of four bytes: width 5 gives (5 + 3) / 4 * 4 = 8, while width 8
  // stays 8.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 3) / 4 * 4;
  const std::uint64_t pixel_bytes = stride * static_cast<std::uint64_t>(height);
  // This must come before the image is created and the rows are copied. It ties the claimed size
  // to bytes the file really has, and it keeps each subspan of the copy loop inside the buffer.
  if (pixel_offset + pixel_bytes > file.size()) {
    *reason = "truncated: " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels need " + std::to_string(pixel_offset + pixel_bytes) +
              " bytes, the file has " + std::to_string(file.size());
    return std::nullopt;
  }

  std::vector<Rgb> palette(colours);
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::size_t at = palette_at + 4 * i;
    palette[i] = Rgb{file[at + 2], file[at + 1], file[at]};  // stored blue, green, red, reserved
  }
  std::optional<Image> image = Image::Create8(width, height, std::move(palette));
  if (!image) {
    *reason = "image too large";
    return std::nullopt;
  }
  // A positive height stores the bottom row first; a negative one the top row first.
  for (std::int32_t i = 0; i < height; ++i) {
    // With a height of 3, stored rows 0, 1, 2 go to image rows 2, 1, 0; with -3 they keep their
    // order.
    const std::int32_t y = signed_height > 0 ? height - 1 - i : i;
    // The source advances by the padded stride, but only the width is taken, which leaves the
    // padding bytes behind.
    const auto src = file.subspan(pixel_offset + stride * static_cast<std::uint64_t>(i),
                                  static_cast<std::size_t>(width));
    std::copy(src.begin(), src.end(), image->MutableRow(y).begin());
  }
  return image;
}

}  // namespace

std::optional<Image> LoadBmp(const std::string& path, std::string* error) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    SetError(error, "Unable to open BMP file " + path + ": " + ec.message() + ".");
    return std::nullopt;
  }
  // Checked before the buffer is allocated, because the whole file is read into memory at once.
  if (size > Image::kMaxImageBytes) {
    SetError(error, "BMP file " + path + " is too large.");
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  // A read that delivers fewer bytes than asked for sets the stream's fail state, so a file that
  // became shorter after its size was taken is refused. An empty file passes this step and is
  // turned down by ParseBmp for its missing signature.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    SetError(error, "Unable to read BMP file " + path + ".");
    return std::nullopt;
  }
  std::string reason;
  std::optional<Image> image = ParseBmp(bytes, &reason);
  if (!image) SetError(error, "BMP file " + path + ": " + reason + ".");
  return image;
}

// ---------------------------------------------------------------------------------------------
// TIFF

namespace {

// Where libtiff's messages for one open file go: the first error is kept, warnings (unknown
// tags of georeferenced files, for example) are dropped.
struct TiffMessages {
  std::string first_error;
};

// `user_data` is the messages_ member of the reader that opened the file, so messages of different
// files do not mix. Text beyond 511 characters is cut off, and the module name is put in front
// when libtiff gives one.
int TiffErrorHandler(TIFF*, void* user_data, const char* module, const char* fmt, va_list args) {
  auto* messages = static_cast<TiffMessages*>(user_data);
  if (messages != nullptr && messages->first_error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    messages->first_error = text;
    if (module != nullptr && *module != '\0') {
      messages->first_error = std::string(module) + ": " + messages->first_error;
    }
  }
  return 1;  // handled: the process-wide handlers stay silent
}

int TiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The largest single allocation libtiff may make for a file read here; a corrupt header asking
// for more fails instead of exhausting memory.
constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t{256} << 20;

enum class TiffPixels { kPalette, kMinIsBlack, kMinIsWhite, kRgb };

// Reads a stripped 8-bit TIFF one row at a time as R, G, B bytes, top row first.
class TiffRowReader {
 public:
  // The constructor is private, so a reader reaches a caller only after both steps have succeeded,
  // and ReadRow can rely on a checked layout. It lives on the heap and stays there because libtiff
  // keeps the address of its messages_ member.
  static std::unique_ptr<TiffRowReader> Open(const std::string& path, std::string* error) {
    auto reader = std::unique_ptr<TiffRowReader>(new TiffRowReader(path));
    if (!reader->OpenFile() || !reader->ReadLayout()) {
      SetError(error, reader->failure_);
      return nullptr;
    }
    return reader;
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  // True when the pixel data is stored uncompressed, so the file must hold all of it.
  bool Uncompressed() const { return uncompressed_; }

  // Fills `rgb` (3 x width bytes) with row y; rows must be read in order.
  bool ReadRow(int y, std::span<std::uint8_t> rgb, std::string* error) {
    // Decodes into scanline_, in the file's own pixel format; the loop below then turns each pixel
    // into three bytes.
    if (TIFFReadScanline(tiff_.get(), scanline_.data(), static_cast<std::uint32_t>(y), 0) < 0) {
      SetError(error, Fail("row " + std::to_string(y) + " cannot be read"));
      return false;
    }
    for (int x = 0; x < width_; ++x) {
      std::uint8_t* out = &rgb[3 * static_cast<std::size_t>(x)];
      switch (pixels_) {
        case TiffPixels::kPalette: {
          // The palette has 256 entries, so a byte index always falls inside it.
          const Rgb colour = palette_[scanline_[x]];
          out[0] = colour.r;
          out[1] = colour.g;
          out[2] = colour.b;
          break;
        }
        case TiffPixels::kMinIsBlack:
          out[0] = out[1] = out[2] = scanline_[x];
          break;
        case TiffPixels::kMinIsWhite:
          // Zero is white in this format, so the value is turned round: 0 becomes 255 and 200
          // becomes 55.
          out[0] = out[1] = out[2] = static_cast<std::uint8_t>(255 - scanline_[x]);
          break;
        case TiffPixels::kRgb:
          std::copy_n(&scanline_[3 * static_cast<std::size_t>(x)], 3, out);
          break;
      }
    }
    return true;
  }

 private:
  explicit TiffRowReader(std::string path) : path_(std::move(path)) {}

  // The failure text: the problem, and libtiff's own message when it gave one.
  std::string Fail(const std::string& problem) {
    // The text is kept as well as returned: the steps of Open leave it here for Open to hand on,
    // while ReadRow passes the returned string straight to its caller.
    failure_ = "TIFF file " + path_ + ": " + problem;
    if (!messages_.first_error.empty()) failure_ += " (" + messages_.first_error + ")";
    failure_ += ".";
    return failure_;
  }

  bool OpenFile() {
    std::error_code ec;
    // Tested ahead of libtiff, so a missing file, and likewise a folder or device, gets this plain
    // message.
    if (!std::filesystem::is_regular_file(path_, ec)) {
      failure_ = "Unable to open TIFF file " + path_ + ": no such file.";
      return false;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
      Fail("out of memory");
      return false;
    }
    // The handle goes on using this pointer for errors in later reads, not just during the open.
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, &messages_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffMaxSingleAlloc);
    tiff_.reset(TIFFOpenExt(path_.c_str(), "r", options));
    // The handle has taken over the settings by now, so the options are released whether or not
    // the open succeeded.
    TIFFOpenOptionsFree(options);
    if (!tiff_) {
      Fail("not a readable TIFF file");
      return false;
    }
    return true;
  }

  bool ReadLayout() {
    TIFF* tiff = tiff_.get();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0;
    // The results of these two calls need no test: a missing tag leaves the zero set above, which
    // is refused below as an invalid size.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // This tag has no default value, and without it the meaning of a sample is unknown.
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
      Fail("no photometric interpretation");
      return false;
    }
    // The sides are stored as int further down, so larger values must be stopped here.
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
      pixels_ = TiffPixels::kPalette;
      if (!ReadPalette()) return false;
    } else if (photometric == PHOTOMETRIC_MINISBLACK && samples == 1) {
      pixels_ = TiffPixels::kMinIsBlack;
    } else if (photometric == PHOTOMETRIC_MINISWHITE && samples == 1) {
      // One-sample images are accepted whatever their planar setting, because with a single sample
      // both arrangements are the same. RGB needs its three samples side by side, as ReadRow
      // copies them together.
      pixels_ = TiffPixels::kMinIsWhite;
    } else if (photometric == PHOTOMETRIC_RGB && samples == 3 && planar == PLANARCONFIG_CONTIG) {
      pixels_ = TiffPixels::kRgb;
    } else {
      Fail("photometric interpretation " + std::to_string(photometric) + " with " +
           std::to_string(samples) + " samples per pixel is not read");
      return false;
    }
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    // ReadRow indexes up to width times samples, so the buffer libtiff fills must have exactly
    // that size: 100 RGB pixels need 300 bytes.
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
      // The pixel data alone is compared, without headers or tags, so a complete file can never
      // fail this test. Compressed data gives no such lower bound and is judged row by row
      // instead.
      if (!ec && static_cast<std::uintmax_t>(scanline) * height > file_size) {
        Fail("truncated: " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels do not fit in " + std::to_string(file_size) + " bytes");
        return false;
      }
    }
    scanline_.assign(static_cast<std::size_t>(scanline), 0);
    return true;
  }

  // Must run after the check for 8 bits per sample, which is what gives each of the three arrays
  // 256 entries. The arrays belong to libtiff and are copied, not freed.
  bool ReadPalette() {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff_.get(), TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr ||
        green == nullptr || blue == nullptr) {
      Fail("palette image without a colour map");
      return false;
    }
    // Colour maps hold 16-bit values; some old writers stored 8-bit ones. Only when every entry
    // is below 256 is the map taken as 8-bit.
    bool eight_bit = true;
    for (int i = 0; i < 256; ++i)
      eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    // A 16-bit entry keeps its high byte, so 65280 becomes 255; in an 8-bit map 200 stays 200.
    // Shifting an 8-bit map as well would turn each colour black.
    const int shift = eight_bit ? 0 : 8;
    for (int i = 0; i < 256; ++i) {
      palette_[i] = Rgb{static_cast<std::uint8_t>(red[i] >> shift),
                        static_cast<std::uint8_t>(green[i] >> shift),
                        static_cast<std::uint8_t>(blue[i] >> shift)};
    }
    return true;
  }

  std::string path_;
  TiffMessages messages_;
  // Declared after messages_ and therefore closed before it is destroyed, so an error raised while
  // closing still has a place to go.
  TiffPtr tiff_;
  std::string failure_;
  int width_ = 0;
  int height_ = 0;
  bool uncompressed_ = false;
  TiffPixels pixels_ = TiffPixels::kMinIsBlack;
  std::array<Rgb, 256> palette_{};
  std::vector<std::uint8_t> scanline_;
};

}  // namespace

std::optional<Image> LoadTiff(const std::string& path, std::string* error) {
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(path, error);
  if (!reader) return std::nullopt;
  const int width = reader->Width();
  const int height = reader->Height();
  // Three bytes per pixel are counted whatever the file stores, since rows arrive here already
  // expanded to RGB.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 >
      Image::kMaxImageBytes) {
    SetError(error, "TIFF file " + path + ": " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels is too large to load.");
    return std::nullopt;
  }
  // An uncompressed file is known to hold all its rows. Otherwise the pixels grow row by row,
  // so a header claiming more rows than the data holds fails at the first missing row instead
  // of reserving memory for all of them.
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> pixels;
  if (reader->Uncompressed()) pixels.reserve(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The vector grows by one row and ReadRow fills that new tail. If a row fails, the pixels
    // gathered so far are dropped and no partial image is returned.
    pixels.resize(pixels.size() + row_bytes);
    if (!reader->ReadRow(y, std::span(pixels).last(row_bytes), error)) return std::nullopt;
  }
  return Image::FromRgbPixels(width, height, std::move(pixels));
}

// ---------------------------------------------------------------------------------------------
// JPEG

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the setjmp of the call that is running, with the library's message kept here.
struct JpegErrorManager {
  // Must stay the first member: libjpeg knows only the address of this part, and JpegErrorExit
  // casts that address back to the whole structure.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, while the library's state still describes the error.
// The jump makes the waiting setjmp return 1, which the wrappers in Impl turn into false.
extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

extern "C" void JpegOutputMessage(j_common_ptr) {}  // warnings and traces are dropped

}  // namespace

struct JpegStreamWriter::Impl {
  jpeg_compress_struct cinfo{};
  JpegErrorManager errors{};
  bool created = false;
  bool failed = false;
  bool finished = false;
  FilePtr file;
  std::string path;
  int width = 0;
  int height = 0;
  int rows = 0;

  // The compressor goes first, then the file is closed, and last the file is deleted unless Finish
  // succeeded. Thus giving up a writer at any point leaves no half-written JPEG behind.
  ~Impl() {
    if (created) jpeg_destroy_compress(&cinfo);
    file.reset();
    if (!finished && !path.empty()) std::remove(path.c_str());
  }

  // Also marks the writer as failed, so that no later row is handed to a compressor that stopped
  // in the middle of its work.
  std::string LibraryFailure() {
    failed = true;
    return "Unable to write JPEG file " + path + ": " + errors.message + ".";
  }

  // The calls into libjpeg: each sets the jump target first, and only plain data lives in these
  // frames, so a jump out of the library skips no destructor.
  bool StartCompress(int quality) {
    // The error handlers are installed before the compressor is created, because creating it can
    // already fail and libjpeg's standard handler would end the process.
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JpegErrorExit;
    errors.pub.output_message = JpegOutputMessage;
    created = true;  // destroying a zeroed or half-made object is safe
    if (setjmp(errors.jump) != 0) return false;
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file.get());
    // Size, component count and colour space must be set before jpeg_set_defaults, which derives
    // its settings from the colour space. Quality follows, because the defaults would overwrite
    // it.
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    return true;
  }

  bool WriteScanline(const std::uint8_t* rgb) {
    // The jump target is set anew in each wrapper, since one left by an earlier call refers to a
    // frame that has already returned.
    if (setjmp(errors.jump) != 0) return false;
    JSAMPROW row = const_cast<JSAMPROW>(rgb);  // libjpeg only reads the row
    jpeg_write_scanlines(&cinfo, &row, 1);
    return true;
  }

  bool FinishCompress() {
    if (setjmp(errors.jump) != 0) return false;
    jpeg_finish_compress(&cinfo);
    return true;
  }
};

JpegStreamWriter::JpegStreamWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here and not in the header because unique_ptr needs the complete Impl to delete it.
JpegStreamWriter::~JpegStreamWriter() = default;

std::unique_ptr<JpegStreamWriter> JpegStreamWriter::Open(const std::string& path, int width,
                                                         int height, int quality,
                                                         std::string* error) {
  // Both argument checks come before fopen, which would empty an existing file, so a refused
  // request leaves that file as it was.
  if (width < 1 || height < 1 || width > kMaxJpegSide || height > kMaxJpegSide) {
    SetError(error, "JPEG file " + path + ": " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels; a JPEG side is 1 to " +
                        std::to_string(kMaxJpegSide) + " pixels.");
    return nullptr;
  }
  if (quality < 1 || quality > 100) {
    SetError(error,
             "JPEG file " + path + ": quality " + std::to_string(quality) + " is not in 1..100.");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->file.reset(std::fopen(path.c_str(), "wb"));
  if (!impl->file) {
    SetError(error, "Unable to create JPEG file " + path + ": " + SystemErrorText() + ".");
    return nullptr;
  }
  // Recorded once the file has been created. While the path is empty the destructor removes
  // nothing, so a file that could not be opened for writing is not deleted.
  impl->path = path;
  impl->width = width;
  impl->height = height;
  if (!impl->StartCompress(quality)) {
    SetError(error, impl->LibraryFailure());
    return nullptr;
  }
  return std::unique_ptr<JpegStreamWriter>(new JpegStreamWriter(std::move(impl)));
}

// Takes the next row from the top. A row of the wrong length or one too many is refused without
// stopping the writer; an error from libjpeg stops it for good.
bool JpegStreamWriter::WriteRow(std::span<const std::uint8_t> rgb, std::string* error) {
  Impl& w = *impl_;
  if (w.failed || w.finished) {
    SetError(error, "JPEG file " + w.path + ": the writer has already stopped.");
    return false;
  }
  // libjpeg is given a bare pointer and reads three bytes per pixel from it, so a shorter row
  // would be read past its end.
  if (rgb.size() != 3 * static_cast<std::size_t>(w.width)) {
    SetError(error, "JPEG file " + w.path + ": a row of " + std::to_string(rgb.size()) +
                        " bytes where " + std::to_string(3 * w.width) + " are expected.");
    return false;
  }
  if (w.rows >= w.height) {
    SetError(error, "JPEG file " + w.path + ": more than " + std::to_string(w.height) + " rows.");
    return false;
  }
  if (!w.WriteScanline(rgb.data())) {
    SetError(error, w.LibraryFailure());
    return false;
  }
  ++w.rows;
  return true;
}

bool JpegStreamWriter::Finish(std::string* error) {
  Impl& w = *impl_;
  if (w.failed || w.finished) {
    SetError(error, "JPEG file " + w.path + ": the writer has already stopped.");
    return false;
  }
  // Too few rows do not end the writer: the missing ones can still be written and Finish called
  // again.
  if (w.rows != w.height) {
    SetError(error, "JPEG file " + w.path + ": " + std::to_string(w.rows) + " of " +
                        std::to_string(w.height) + " rows written.");
    return false;
  }
  if (!w.FinishCompress()) {
    SetError(error, w.LibraryFailure());
    return false;
  }
  // Ownership is taken from the pointer so that the file is not closed a second time by the
  // destructor. Output is buffered, and a full disk may show up only when it is flushed or closed,
  // so both results count.
  std::FILE* file = w.file.release();
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !closed) {
    // `finished` stays false here, which makes the destructor remove the damaged file.
    w.failed = true;
    SetError(error, "Unable to write JPEG file " + w.path + ": " + SystemErrorText() + ".");
    return false;
  }
  w.finished = true;
  return true;
}

int JpegStreamWriter::RowsWritten() const { return impl_->rows; }

// Any early return destroys the writer and with it the unfinished file.
bool SaveJpeg(const Image& image, const std::string& path, int quality, std::string* error) {
  const std::unique_ptr<JpegStreamWriter> writer =
      JpegStreamWriter::Open(path, image.Width(), image.Height(), quality, error);
  if (!writer) return false;
  std::vector<std::uint8_t> rgb;
  // Needed for palette images only and reused for each row; 24-bit rows go to the writer straight
  // from the image.
  if (image.BitsPerPixel() == 8) rgb.resize(3 * static_cast<std::size_t>(image.Width()));
  for (int y = 0; y < image.Height(); ++y) {
    std::span<const std::uint8_t> row = image.Row(y);
    if (image.BitsPerPixel() == 8) {
      ExpandPaletteRow(row, image.Palette(), rgb);
      row = rgb;
    }
    if (!writer->WriteRow(row, error)) return false;
  }
  return writer->Finish(error);
}

// The TIFF is opened and checked before the JPEG is created, so an unreadable source leaves an
// existing file at jpeg_path untouched.
bool CopyTiffToJpeg(const std::string& tiff_path, const std::string& jpeg_path, int quality,
                    std::string* error) {
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(tiff_path, error);
  if (!reader) return false;
  // The writer would refuse these sizes too; testing here lets the message name the TIFF as the
  // cause.
  if (reader->Height() > kMaxJpegSide || reader->Width() > kMaxJpegSide) {
    SetError(error, "TIFF file " + tiff_path + " has " + std::to_string(reader->Width()) + " x " +
                        std::to_string(reader->Height()) + " pixels; a JPEG holds at most " +
                        std::to_string(kMaxJpegSide) + " on a side.");
    return false;
  }
  const std::unique_ptr<JpegStreamWriter> writer =
      JpegStreamWriter::Open(jpeg_path, reader->Width(), reader->Height(), quality, error);
  if (!writer) return false;
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(reader->Width()));
  for (int y = 0; y < reader->Height(); ++y) {
    if (!reader->ReadRow(y, rgb, error) || !writer->WriteRow(rgb, error)) return false;
  }
  return writer->Finish(error);
}

// Goes through the same checks as a full read, so a layout that could not be loaded yields an
// error and not a size. No pixel row is decoded.
std::optional<ImageSize> ReadTiffSize(const std::string& tiff_path, std::string* error) {
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(tiff_path, error);
  if (!reader) return std::nullopt;
  return ImageSize{reader->Width(), reader->Height()};
}

bool CopyTiffToJpegEvery(const std::string& tiff_path, const std::string& jpeg_path, int quality,
                         int step, std::string* error) {
  const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(tiff_path, error);
  if (!reader) return false;
  // A step of zero or less would keep the loops below from advancing; it is treated as 1, which
  // copies at full size.
  if (step < 1) step = 1;
  const int width = reader->Width();
  // Rounded up to match the number of picks in the loops: width 10 with step 4 gives (10 + 3) / 4
  // = 3, for columns 0, 4 and 8. Rounding down would make `picked` too small for the last pixel.
  const int out_width = (width + step - 1) / step;
  const int out_height = (reader->Height() + step - 1) / step;
  const std::unique_ptr<JpegStreamWriter> writer =
      JpegStreamWriter::Open(jpeg_path, out_width, out_height, quality, error);
  if (!writer) return false;
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width));
  std::vector<std::uint8_t> picked(3 * static_cast<std::size_t>(out_width));
  // Pixels are picked, not averaged. Row numbers still rise, as the reader requires, and the rows
  // between them are not converted.
  for (int y = 0; y < reader->Height(); y += step) {
    if (!reader->ReadRow(y, rgb, error)) return false;
    for (int x = 0, k = 0; x < width; x += step, ++k) {
      std::copy_n(&rgb[3 * static_cast<std::size_t>(x)], 3,
                  &picked[3 * static_cast<std::size_t>(k)]);
    }
    if (!writer->WriteRow(picked, error)) return false;
  }
  return writer->Finish(error);
}

// ---------------------------------------------------------------------------------------------
// PNG

namespace {

struct PngFailure {
  std::jmp_buf jump;
  char message[256];
};

// libpng requires that its error function does not return. The text is copied first, cut to 255
// characters if need be, and the fixed format keeps percent signs in it from being read as
// conversions.
extern "C" void PngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  std::longjmp(failure->jump, 1);
}

extern "C" void PngWarning(png_structp, png_const_charp) {}

// The libpng calls, with plain data only in this frame so the error jump skips no destructor.
bool ReadPngHeader(std::FILE* file, PngFailure* failure, png_uint_32* width, png_uint_32* height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, PngError, PngWarning);
  if (png == nullptr) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  // Set once both structures exist, so the error branch can release them together. Neither pointer
  // changes between here and a possible jump, so both still hold their values afterwards.
  if (setjmp(failure->jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  // Reads the chunks ahead of the image data, which is enough for the size; no pixels are decoded.
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<ImageSize> ReadPngSize(const std::string& path, std::string* error) {
  const FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    SetError(error, "Unable to open PNG file " + path + ": " + SystemErrorText() + ".");
    return std::nullopt;
  }
  PngFailure failure{};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!ReadPngHeader(file.get(), &failure, &width, &height)) {
    SetError(error, "PNG file " + path + ": " + failure.message + ".");
    return std::nullopt;
  }
  // libpng counts in unsigned 32-bit numbers while ImageSize is filled with ints, so larger values
  // are refused before the casts.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
    SetError(error, "PNG file " + path + ": invalid size.");
    return std::nullopt;
  }
  return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace cg
