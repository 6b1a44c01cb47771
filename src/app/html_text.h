// Small text helpers for the generated pages (texts from outside the program go through
// HtmlText in util/markup_text.h).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace cg {

// The pattern with its "%s", "%d" and "%i" directives replaced, in order, by the arguments.
// The arguments are inserted as they are (not scanned again); a directive without an argument
// is dropped.
std::string FillPattern(std::string_view pattern, std::initializer_list<std::string_view> args);

// The pattern with every "%d" replaced by the row number.
std::string FillRow(std::string_view pattern, int row);

}  // namespace cg
