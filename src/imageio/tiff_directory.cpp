/*
 * Serialises TIFF fields into a growing byte buffer by shifting and masking, so the output is
 * little-endian whatever the host's byte order. AppendDirectory writes the entry count, the
 * entries and the next offset through the same buffer.
 */
#include "imageio/tiff_directory.h"

#include <cstring>

#include "imageio/tiff_tags.h"

namespace cg::tiff {

void LeBytes::U16(std::uint16_t v) {
  bytes_.push_back(static_cast<char>(v & 0xFF));
  bytes_.push_back(static_cast<char>(v >> 8));
}

void LeBytes::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void LeBytes::F64(double d) {
  std::uint64_t v = 0;
  std::memcpy(&v, &d, sizeof v);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void LeBytes::Text(std::string_view s) {
  bytes_.insert(bytes_.end(), s.begin(), s.end());
  bytes_.push_back('\0');
}

void AppendDirectory(std::span<const DirEntry> entries, std::uint32_t next_directory,
                     LeBytes& out) {
  out.U16(static_cast<std::uint16_t>(entries.size()));
  for (const DirEntry& e : entries) {
    out.U16(e.tag);
    out.U16(e.type);
    out.U32(e.count);
    // A lone SHORT takes the first two bytes of the value field and zeros pad the rest, keeping
    // the entry at 12 bytes.
    if (e.type == kShort && e.count == 1) {
      out.U16(static_cast<std::uint16_t>(e.value));
      out.U16(0);
    } else {
      out.U32(e.value);
    }
  }
  out.U32(next_directory);
}

}  // namespace cg::tiff
