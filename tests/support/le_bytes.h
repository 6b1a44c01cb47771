// Little-endian numbers read out of file bytes held in a string (TIFF headers and directories,
// BIL rasters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cg::test {

inline std::uint16_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

inline std::uint32_t U32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(U16(b, at)) |
         (static_cast<std::uint32_t>(U16(b, at + 2)) << 16);
}

}  // namespace cg::test
