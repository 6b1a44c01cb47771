/*
 * Fills percent directives in page patterns in one left-to-right pass, copying all other
 * characters unchanged.
 */
#include "app/html_text.h"

namespace cg {

namespace {

bool IsDirective(std::string_view pattern, std::size_t at) {
  if (pattern[at] != '%' || at + 1 >= pattern.size()) return false;
  const char kind = pattern[at + 1];
  return kind == 's' || kind == 'd' || kind == 'i';
}

}  // namespace

// There is no escape for a percent sign: "100%%d" with the argument "5" gives "100%5". Arguments
// left over at the end are ignored.
std::string FillPattern(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  auto next_arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (IsDirective(pattern, i)) {
      if (next_arg != args.end()) out += *next_arg++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Unlike FillPattern it leaves "%s" and "%i" in place, so a filled row can still go through
// FillPattern afterwards.
std::string FillRow(std::string_view pattern, int row) {
  const std::string number = std::to_string(row);
  std::string out;
  out.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      out += number;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace cg
