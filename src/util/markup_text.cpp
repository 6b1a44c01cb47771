#include "util/markup_text.h"

namespace cg {
namespace {

// Markup characters as entities, the apostrophe as `apostrophe`; with `replace_controls`,
// control characters other than line breaks and tabs as '?'.
std::string EscapeMarkup(std::string_view text, std::string_view apostrophe,
                         bool replace_controls) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += apostrophe;
        break;
      default:
        if (replace_controls && static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' &&
            c != '\r') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace

std::string XmlText(std::string_view text) { return EscapeMarkup(text, "&apos;", true); }

std::string HtmlText(std::string_view text) { return EscapeMarkup(text, "&#39;", false); }

}  // namespace cg
