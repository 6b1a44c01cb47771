/*
 * Loads uncompressed 8-bit palette BMPs into an Image whose rows run top to bottom. LoadBmp reads
 * the whole file into memory and hands it to ParseBmp, which checks headers, palette and pixel
 * range against the buffer before copying pixels. ParseBmp gives a bare reason, and LoadBmp wraps
 * it with the path. The byte readers do no bounds checks, so each size test in ParseBmp must stay
 * ahead of the reads it covers.
 */
#include "imageio/bmp.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

namespace cg {

namespace {

// Little-endian, as BMP stores its numbers: bytes 28 00 (hex) give 40. The caller guarantees that
// at + 1 is inside the span.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened to unsigned 32 bits before the shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Reinterprets the bits as two's complement, so FFFFFFFE (hex) reads as -2. Top-down files rely on
// this for their negative height.
std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(U32(b, at));
}

// Serves only the wording of the refusal in ParseBmp; none of these methods is decoded.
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

// Parses a whole BMP file held in memory; why it is refused goes to `error`.
std::optional<Image> ParseBmp(std::span<const std::uint8_t> file, std::string& error) {
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
    error = "not a BMP file (no \"BM\" signature)";
    return std::nullopt;
  }
  // 18 bytes reach to the end of the header size field at offset 14, the last one read before the
  // header's own length is known.
  if (file.size() < kBmpFileHeader + 4) {
    error = "truncated in the BMP header";
    return std::nullopt;
  }
  const std::uint32_t pixel_offset = U32(file, 10);
  const std::uint32_t header_size = U32(file, 14);
  // The smallest accepted header is 40 bytes, so once the next check passes the file has at least
  // 54 bytes, and the fixed fields below, which end at byte 50, can be read.
  if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
      header_size != 124) {
    error = "unsupported BMP header of " + std::to_string(header_size) + " bytes";
    return std::nullopt;
  }
  if (file.size() < kBmpFileHeader + header_size) {
    error = "truncated in the BMP header";
    return std::nullopt;
  }
  const std::int32_t width = I32(file, 18);
  const std::int32_t signed_height = I32(file, 22);
  const std::uint16_t planes = U16(file, 26);
  const std::uint16_t bit_count = U16(file, 28);
  const std::uint32_t compression = U32(file, 30);
  const std::uint32_t colours_used = U32(file, 46);
  if (bit_count != 8) {
    error = std::to_string(bit_count) + " bits per pixel; only 8-bit palette images are read";
    return std::nullopt;
  }
  if (compression != 0) {
    error = "compressed (" + CompressionName(compression) + "); only uncompressed images are read";
    return std::nullopt;
  }
  if (planes != 1) {
    error = std::to_string(planes) + " planes; a BMP has 1";
    return std::nullopt;
  }
  // INT32_MIN is refused because it has no positive counterpart, and the negation below would
  // overflow.
  if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN) {
    error = "invalid size " + std::to_string(width) + " x " + std::to_string(signed_height);
    return std::nullopt;
  }
  const std::int32_t height = signed_height < 0 ? -signed_height : signed_height;
  // Zero in this field stands for the full palette of 256 entries.
  const std::uint32_t colours = colours_used == 0 ? 256 : colours_used;
  if (colours > 256) {
    error = "palette of " + std::to_string(colours) + " colours; an 8-bit image has at most 256";
    return std::nullopt;
  }
  // With a 40-byte header and 256 colours the palette runs from byte 54 to byte 1078.
  const std::uint64_t palette_at = kBmpFileHeader + header_size;
  const std::uint64_t palette_end = palette_at + 4ull * colours;
  if (palette_end > file.size()) {
    error = "truncated in the palette";
    return std::nullopt;
  }
  // A gap between palette and pixels is accepted; only an overlap is refused.
  if (pixel_offset < palette_end) {
    error = "pixel data offset " + std::to_string(pixel_offset) + " lies inside the palette";
    return std::nullopt;
  }
  // Stored rows are padded to a multiple of 4 bytes: a width of 5 gives (5 + 3) / 4 * 4 = 8. The
  // sums are 64-bit, so even the largest sides cannot wrap round and slip past the size test.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 3) / 4 * 4;
  const std::uint64_t pixel_bytes = stride * static_cast<std::uint64_t>(height);
  if (pixel_offset + pixel_bytes > file.size()) {
    error = "truncated: " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels need " + std::to_string(pixel_offset + pixel_bytes) + " bytes, the file has " +
            std::to_string(file.size());
    return std::nullopt;
  }

  // The palette may have fewer than 256 entries. Pixel indices are not checked against it here;
  // ExpandPaletteRow turns those beyond it into black.
  std::vector<Rgb> palette(colours);
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::size_t at = palette_at + 4 * i;
    palette[i] = Rgb{file[at + 2], file[at + 1], file[at]};  // stored blue, green, red, reserved
  }
  std::optional<Image> image = Image::Create8(width, height, std::move(palette));
  if (!image) {
    error = "image too large";
    return std::nullopt;
  }
  // A positive height stores the bottom row first; a negative one the top row first.
  for (std::int32_t i = 0; i < height; ++i) {
    // For 3 rows and a positive height, i = 0, 1, 2 go to y = 2, 1, 0.
    const std::int32_t y = signed_height > 0 ? height - 1 - i : i;
    // Steps by the padded stride but takes only width bytes, because Image rows hold no padding.
    const auto src = file.subspan(pixel_offset + stride * static_cast<std::uint64_t>(i),
                                  static_cast<std::size_t>(width));
    std::copy(src.begin(), src.end(), image->MutableRow(y).begin());
  }
  return image;
}

}  // namespace

std::optional<Image> LoadBmp(const std::string& path, std::string& error) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = "Unable to open BMP file " + path + ": " + ec.message() + ".";
    return std::nullopt;
  }
  // Tested before the buffer is allocated. The limit covers the whole file here, headers and
  // padding included.
  if (size > Image::kMaxImageBytes) {
    error = "BMP file " + path + " is too large.";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    error = "Unable to read BMP file " + path + ".";
    return std::nullopt;
  }
  std::string reason;
  std::optional<Image> image = ParseBmp(bytes, reason);
  if (!image) error = "BMP file " + path + ": " + reason + ".";
  return image;
}

}  // namespace cg
