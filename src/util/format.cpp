#include "util/format.h"

namespace cg {

std::string FormatLocalTime(std::time_t t, const char* format) {
  std::tm local{};  // a time the C library cannot convert is formatted as all zeros
  localtime_r(&t, &local);
  char text[256];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace cg
