// Text formatted printf-style into a std::string, and local times formatted with strftime.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

namespace cg {

// The whole text, however long. A format the C library rejects gives the empty text.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// At most max_chars characters of it: what a fixed buffer of max_chars + 1 bytes holds, where
// the bytes drawn or stored depend on that cut.
template <typename... Args>
std::string FormatCut(std::size_t max_chars, const char* format, Args... args) {
  std::string text = Format(format, args...);
  if (text.size() > max_chars) text.resize(max_chars);
  return text;
}

// The local time `t` formatted with strftime (at most 255 characters).
std::string FormatLocalTime(std::time_t t, const char* format);

}  // namespace cg
