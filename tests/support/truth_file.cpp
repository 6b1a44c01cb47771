/*
 * Scans the truth file as plain text instead of parsing it. ReadTruthFires loads the text once,
 * TruthObjects finds each object's range in it, and TruthNumber then looks up keys from the start
 * of that range.
 */
#include "support/truth_file.h"

#include "support/temp_dir.h"

namespace cg::test {

std::vector<std::pair<std::size_t, std::size_t>> TruthObjects(const std::string& text,
                                                              const std::string& list) {
  std::vector<std::pair<std::size_t, std::size_t>> objects;
  std::size_t at = text.find("\"" + list + "\": [");
  if (at == std::string::npos) return objects;
  at = text.find('[', at) + 1;
  int depth = 0;
  std::size_t begin = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    // Only brackets met at depth 0 open an object: {"a": [1]} takes depth through 1, 2, 1, 0 and
    // gives one pair, whose end is the index of the closing brace.
    if (c == '{' || c == '[') {
      if (depth++ == 0) begin = i;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;  // the list's own ']'
      if (--depth == 0) objects.emplace_back(begin, i);
    }
  }
  return objects;
}

double TruthNumber(const std::string& text, const std::string& key, std::size_t from,
                   std::size_t end) {
  const std::size_t at = text.find("\"" + key + "\": ", from);
  if (at == std::string::npos || at > end) return 0.0;
  // The 4 counts two quotes, the colon and the space; stod stops at the comma or bracket after the
  // number.
  return std::stod(text.substr(at + key.size() + 4));
}

std::vector<TruthFire> ReadTruthFires(const std::string& path) {
  const std::string text = ReadFileBytes(path);
  std::vector<TruthFire> fires;
  for (const auto& [at, end] : TruthObjects(text, "fires")) {
    TruthFire fire;
    fire.id = static_cast<int>(TruthNumber(text, "id", at, end));
    fire.run = static_cast<int>(TruthNumber(text, "run", at, end));
    fire.lat = TruthNumber(text, "lat", at, end);
    fire.lon = TruthNumber(text, "lon", at, end);
    fire.radius_m = TruthNumber(text, "radius_m", at, end);
    const std::size_t kind = text.find("\"kind\": \"", at);
    if (kind != std::string::npos && kind < end) {
      // 9 is the length of "kind": " up to the value's first letter.
      const std::size_t from = kind + 9;
      fire.kind = text.substr(from, text.find('"', from) - from);
    }
    fires.push_back(fire);
  }
  return fires;
}

}  // namespace cg::test
