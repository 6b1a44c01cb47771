// The pieces of a TIFF laid out by hand: little-endian bytes for the tag data and one image
// file directory. Byte order "II"; offsets are file offsets the writer computes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cg::tiff {

// Little-endian bytes appended one value at a time.
class LeBytes {
 public:
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void F64(double d);
  // The text with its terminating zero byte.
  void Text(std::string_view s);
  std::size_t size() const { return bytes_.size(); }
  std::span<const char> bytes() const { return bytes_; }

 private:
  std::vector<char> bytes_;
};

// One directory entry. `value` is the value itself for a single SHORT or LONG (a SHORT sits in
// the entry's first two bytes), otherwise the file offset of the values.
struct DirEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;
};

// Appends a directory of `entries` (in the given order; TIFF wants them sorted by tag) and the
// offset of the next directory to `out`.
void AppendDirectory(std::span<const DirEntry> entries, std::uint32_t next_directory, LeBytes& out);

// Bytes the text occupies as an ASCII field: its characters and the terminating zero.
inline std::uint32_t AsciiCount(std::string_view s) {
  return static_cast<std::uint32_t>(s.size() + 1);
}

}  // namespace cg::tiff
