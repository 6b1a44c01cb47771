/*
 * Turns a generated HTML page into the one sent out, in four passes that each read the whole text
 * and return a new one: resource URLs, tooltips, control names, links. The passes find their
 * places by plain, case-sensitive text search, not by parsing HTML, so they depend on the exact
 * spelling of the tags they look for. What a pass does not recognise is copied unchanged. The
 * string_views handed between the helpers point into the pass's input and hold only while that
 * text lives.
 */
#include "web/page_repair.h"

#include <cctype>
#include <optional>

#include "app/products.h"
#include "web/page_resources.h"

namespace cg::web {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipSpaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

// `pos` may equal the text's size, where no prefix used here matches; beyond it substr throws.
// Callers therefore pass a found position or one reached by SkipSpaces from the end of a match.
bool StartsWithAt(std::string_view text, std::size_t pos, std::string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

// A tooltip span "<span title = "...">" at `pos`: its title and the position after it.
struct SpanTag {
  // A view into the page, still escaped as it is written there.
  std::string_view title;
  std::size_t end = 0;
};

// Accepts only a span whose sole attribute is a title in double quotes, with blanks allowed around
// the equals sign and before the closing bracket. Any other span gives nothing, and
// MoveTooltipsOntoCells then leaves it in place.
std::optional<SpanTag> ParseTooltipSpan(std::string_view html, std::size_t pos) {
  if (!StartsWithAt(html, pos, "<span")) return std::nullopt;
  pos = SkipSpaces(html, pos + 5);
  if (!StartsWithAt(html, pos, "title")) return std::nullopt;
  pos = SkipSpaces(html, pos + 5);
  if (pos >= html.size() || html[pos] != '=') return std::nullopt;
  pos = SkipSpaces(html, pos + 1);
  if (pos >= html.size() || html[pos] != '"') return std::nullopt;
  const std::size_t close = html.find('"', pos + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t after = SkipSpaces(html, close + 1);
  if (after >= html.size() || html[after] != '>') return std::nullopt;
  return SpanTag{.title = html.substr(pos + 1, close - pos - 1), .end = after + 1};
}

// The value of attribute `name` in a start tag (quoted or not); nothing when absent.
std::optional<std::string_view> AttributeOf(std::string_view tag, std::string_view name) {
  std::size_t pos = 0;
  while ((pos = tag.find(name, pos)) != std::string_view::npos) {
    // The blank before the name and the equals sign after it rule out longer words: a search for
    // "name" passes over "surname=x".
    const bool starts = pos > 0 && IsSpace(tag[pos - 1]);
    std::size_t at = SkipSpaces(tag, pos + name.size());
    if (!starts || at >= tag.size() || tag[at] != '=') {
      pos += name.size();
      continue;
    }
    at = SkipSpaces(tag, at + 1);
    if (at < tag.size() && tag[at] == '"') {
      const std::size_t close = tag.find('"', at + 1);
      return tag.substr(at + 1,
                        close == std::string_view::npos ? std::string_view::npos : close - at - 1);
    }
    std::size_t end = at;
    while (end < tag.size() && !IsSpace(tag[end]) && tag[end] != '>') ++end;
    return tag.substr(at, end - at);
  }
  return std::nullopt;
}

// The text of an HTML attribute value back as bytes (the entities the pages write).
std::string DecodeEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  // One pass over the input, never over its own output, so "&amp;lt;" becomes "&lt;" and not "<".
  // An ampersand that begins none of the listed entities is copied as it is.
  for (std::size_t i = 0; i < text.size();) {
    bool decoded = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (StartsWithAt(text, i, entity)) {
          out += c;
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += text[i++];
  }
  return out;
}

std::string PercentEncodePath(std::string_view path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // isalnum is undefined for negative values, which a plain char above 127 can have; the shifts
    // below need the unsigned value too.
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      // One escape per byte: '#' is 0x23, so its halves 2 and 3 give "%23". The slash is kept
      // above, so the path keeps its directories.
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string MoveTooltipsOntoCells(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t span = html.find("<span", pos);
    if (span == std::string_view::npos) break;
    const std::optional<SpanTag> tag = ParseTooltipSpan(html, span);
    const std::size_t cell = tag ? SkipSpaces(html, tag->end) : 0;
    // The character after the name must end it, so a "thead" tag is not taken for a "th" cell.
    const bool on_cell =
        tag && (StartsWithAt(html, cell, "<td") || StartsWithAt(html, cell, "<th")) &&
        cell + 3 < html.size() && (IsSpace(html[cell + 3]) || html[cell + 3] == '>');
    std::size_t cell_open_end = std::string_view::npos;
    std::size_t cell_close_end = std::string_view::npos;
    std::size_t span_close = std::string_view::npos;
    if (on_cell) {
      // The third character of the cell's tag, 'd' or 'h', picks the matching end tag.
      const std::string closer = std::string("</t") + html[cell + 2] + ">";
      cell_open_end = html.find('>', cell);
      const std::size_t close = html.find(closer, cell);
      if (cell_open_end != std::string_view::npos && close != std::string_view::npos) {
        cell_close_end = close + closer.size();
        const std::size_t after = SkipSpaces(html, cell_close_end);
        if (StartsWithAt(html, after, "</span>")) span_close = after;
      }
    }
    // Not a span closed directly after one cell: only the five characters of its opening are
    // copied, so the search moves on and still sees a span that follows inside it.
    if (span_close == std::string_view::npos) {
      out.append(html.substr(pos, span + 5 - pos));
      pos = span + 5;
      continue;
    }
    // The text before the span, the cell with the span's title, and the blanks around it.
    out.append(html.substr(pos, span - pos));
    // Stops before the cell's closing bracket, so the title becomes its last attribute. The title
    // needs no escaping: it is copied as written and holds no double quote, since the first one
    // ended it.
    out.append(html.substr(tag->end, cell_open_end - tag->end));
    out += " title=\"";
    out.append(tag->title);
    out += '"';
    out.append(html.substr(cell_open_end, span_close - cell_open_end));
    pos = span_close + 7;  // past "</span>"
  }
  out.append(html.substr(pos));
  return out;
}

std::string NameFormControls(std::string_view html) {
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  std::string_view row_title;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t input = html.find("<input", pos);
    if (input == std::string_view::npos) break;
    const std::size_t name_cell = html.rfind("<td align=left><b>", input);
    // A name cell before `pos` belongs to a control already handled, so `row_title` keeps its
    // value and the later check boxes of a row share the title found for the first.
    if (name_cell != std::string_view::npos && name_cell >= pos) {
      // The row's log title, as the page shows it (already escaped for HTML).
      const std::size_t start = name_cell + 18;
      const std::size_t end = html.find("</b>", start);
      if (end != std::string_view::npos) row_title = html.substr(start, end - start);
    }
    const std::size_t tag_end = html.find('>', input);
    if (tag_end == std::string_view::npos) break;
    const std::string_view tag = html.substr(input, tag_end - input);
    const std::string_view type = AttributeOf(tag, "type").value_or("");
    const std::string_view name = AttributeOf(tag, "name").value_or("");
    std::string label;
    // The first letter of a control's name selects the product, the column part of the label;
    // names of a single character are not looked up.
    const ProductInfo* product = name.size() >= 2 ? ProductWithLetter(name[0]) : nullptr;
    if (type == "checkbox" && product != nullptr) {
      label = std::string(product->label) + ": " + std::string(row_title);
    } else if (type == "radio") {
      const std::size_t text_end = html.find('<', tag_end + 1);
      // With no further tag `text_end` is npos and the length is huge; substr cuts it to the end
      // of the page.
      const std::string_view text = html.substr(tag_end + 1, text_end - tag_end - 1);
      label = std::string(name == "Proj" ? "Projection" : name) + ": " + std::string(text);
    }
    out.append(html.substr(pos, tag_end - pos));
    // A control that already has an accessible name keeps it, and one without a label here is
    // copied unchanged.
    if (!label.empty() && !AttributeOf(tag, "aria-label")) {
      out += " aria-label=\"" + label + "\"";
    }
    pos = tag_end;
    out += '>';
    ++pos;
  }
  out.append(html.substr(pos));
  return out;
}

// Entities are decoded before encoding, otherwise "&amp;" would turn into "%26amp%3B" instead of
// "%26". Apply this once only: a second pass would make "%23" into "%2523".
std::string EncodeLinks(std::string_view html) {
  return RewriteLinkTargets(html, "<a href=\"", [](std::string_view target) {
    // Product links are absolute paths; anything else is left as written.
    return target.starts_with('/') ? PercentEncodePath(DecodeEntities(target))
                                   : std::string(target);
  });
}

// RewriteWorldLinks, if used on the same page, has to come after this: the '#' it puts into its
// viewer address would be encoded by EncodeLinks.
std::string RepairPageForBrowser(std::string_view html) {
  return EncodeLinks(NameFormControls(MoveTooltipsOntoCells(RewriteResourceUrls(html))));
}

}  // namespace cg::web
