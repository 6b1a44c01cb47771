// The text of a C library's failure, for the messages the format units hand back.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace cg::imageio {

// The C library's text for errno.
inline std::string SystemErrorText() { return std::strerror(errno); }

}  // namespace cg::imageio
