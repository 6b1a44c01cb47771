#include "support/hot_blobs.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace cg::test {

std::vector<Blob> HotBlobs(int width, int height, const std::function<bool(int x, int y)>& hot) {
  const auto index = [&](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  };
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(width) * height, 0);
  std::vector<Blob> blobs;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (seen[index(x, y)] || !hot(x, y)) continue;
      Blob blob;
      std::vector<std::pair<int, int>> stack = {{x, y}};
      seen[index(x, y)] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        blob.x += px + 0.5;
        blob.y += py + 0.5;
        ++blob.pixels;
        for (int ny = py - 1; ny <= py + 1; ++ny) {
          for (int nx = px - 1; nx <= px + 1; ++nx) {
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            if (!seen[index(nx, ny)] && hot(nx, ny)) {
              seen[index(nx, ny)] = 1;
              stack.emplace_back(nx, ny);
            }
          }
        }
      }
      blob.x /= blob.pixels;
      blob.y /= blob.pixels;
      blobs.push_back(blob);
    }
  }
  return blobs;
}

}  // namespace cg::test
