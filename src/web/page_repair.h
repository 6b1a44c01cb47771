// The generated pages as today's browsers need them. The pages are stored exactly as they are
// generated; on the way out the server repairs what a browser would otherwise break or leave
// unreachable, as it rewrites their "res://" pictures:
// - a tooltip span wrapped around a table cell (not valid HTML: the parser moves the span out
//   of the table, and the tooltip is lost) becomes the cell's own title;
// - every check box and radio button gets an accessible name from its row and column;
// - product links are percent-encoded, so file names with '#', '?' or '%' still reach the file.
#pragma once

#include <string>
#include <string_view>

namespace cg::web {

// The page with its "res://" pictures made this server's and the repairs above.
std::string RepairPageForBrowser(std::string_view html);

// The three repairs one by one.
std::string MoveTooltipsOntoCells(std::string_view html);
std::string NameFormControls(std::string_view html);
std::string EncodeLinks(std::string_view html);

}  // namespace cg::web
