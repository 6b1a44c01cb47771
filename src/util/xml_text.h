#pragma once

#include <string>
#include <string_view>

namespace cg {

// Text as XML 1.0 character data or attribute value: markup characters as entities, control
// characters other than line breaks and tabs (which XML does not allow) as '?'.
std::string XmlText(std::string_view text);

}  // namespace cg
