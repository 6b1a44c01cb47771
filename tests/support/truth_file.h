// The simulator's truth file (truth.json) read back by the tests that measure products against
// it: its fires, and the numbers of the objects of its lists.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace cg::test {

struct TruthFire {
  int id = 0;
  std::string kind;  // "spot" or "front"
  int run = 0;
  double lat = 0.0;
  double lon = 0.0;
  double radius_m = 0.0;
};

// The objects of a list of the text ("fires", "runs") as [begin, end) ranges. The lists hold
// flat objects, or objects whose inner lists hold only numbers and flat objects.
std::vector<std::pair<std::size_t, std::size_t>> TruthObjects(const std::string& text,
                                                              const std::string& list);
// The number after "key": within [from, end) of the text; 0 when absent.
double TruthNumber(const std::string& text, const std::string& key, std::size_t from,
                   std::size_t end);
// The fires of the truth file at `path`.
std::vector<TruthFire> ReadTruthFires(const std::string& path);

}  // namespace cg::test
