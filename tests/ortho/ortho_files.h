// Reading ortho products back in tests: the picture bytes by the file's layout, the rows of
// its two frame bands, and the truth file's spot fires.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cg::test {

struct OrthoPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // palette indices, top line first
  std::uint8_t at(int c, int r) const {
    return pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(c)];
  }
};

// The picture of an ortho TIFF as written (one uncompressed strip after the other from offset
// 8); empty when the file is not one.
OrthoPicture ReadOrthoPicture(const std::string& path);

// Picture rows of the imagery: between the frame bands' solid lines (all 1728 bytes 253), 45
// rows inside each. first > last when the bands are not found.
struct ImageryRows {
  int first = 0;
  int last = -1;
};
ImageryRows FindImageryRows(const OrthoPicture& picture);

struct TruthFire {
  int id = 0;
  std::string kind;
  int run = 0;
  double lat = 0.0;
  double lon = 0.0;
};
// The fires of a simulator truth file.
std::vector<TruthFire> ReadTruthFires(const std::string& truth_path);

}  // namespace cg::test
