// How the format units hand back a failure: the text goes to the caller's string when it gave
// one.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace cg::imageio {

inline void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// The C library's text for errno.
inline std::string SystemErrorText() { return std::strerror(errno); }

}  // namespace cg::imageio
