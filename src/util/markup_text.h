// Texts from outside the program made safe to place in markup.
#pragma once

#include <string>
#include <string_view>

namespace cg {

// Text as XML 1.0 character data or attribute value: markup characters as entities, control
// characters other than line breaks and tabs (which XML does not allow) as '?'.
std::string XmlText(std::string_view text);

// Text as HTML between tags or in a quoted attribute: &, <, >, " and ' as character references
// (' as &#39;, which every HTML version knows), so that a text from outside the program (a
// directory path, a log name) shows as text wherever a page inserts it. Other characters are
// kept.
std::string HtmlText(std::string_view text);

}  // namespace cg
