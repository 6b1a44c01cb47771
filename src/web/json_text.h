// JSON texts for the browser window's small state and listing replies.
#pragma once

#include <string>
#include <string_view>

namespace cg::web {

// The text as a quoted JSON string. Bytes that do not form valid UTF-8 (a Latin-1 log name,
// say) become U+FFFD, so the reply always parses; control characters are escaped.
std::string JsonString(std::string_view text);

}  // namespace cg::web
