/*
 * Feeds HTML to the page repairs and compares the text that comes back. Three tests take one
 * rewrite each on hand-written fragments: moving span titles onto table cells, adding aria-label
 * names to form controls, and percent-encoding links. The last test sends a page from
 * GenerateOptionsPage through RepairPageForBrowser and counts tags before and after, so it also
 * notices when the generator's markup and the repairs drift apart.
 */
#include "web/page_repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/log_job.h"
#include "app/options_page.h"

namespace cg::web {
namespace {

// The search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + 1)) {
    ++n;
  }
  return n;
}

// The title becomes the last attribute of the cell's opening tag, with its line break and padding
// spaces kept, and the whitespace around the cell stays. A span that holds two cells, has no title
// or is never closed comes back unchanged.
TEST(PageRepair, TooltipSpansAroundCellsBecomeTheCellsTitles) {
  const struct {
    const char* page;
    const char* repaired;
  } cases[] = {
      {" <span title = \" Image \n corrected. \">\t<th background=\"x\">Clean</th>\n </span><tr>",
       " \t<th background=\"x\" title=\" Image \n corrected. \">Clean</th>\n <tr>"},
      {"<span title=\" No NED \">\t<td bgcolor=#FF6666><input name=\"O1\" "
       "disabled></td>\n</span>\n",
       "\t<td bgcolor=#FF6666 title=\" No NED \"><input name=\"O1\" disabled></td>\n\n"},
      {" <span title=\" To make \">    <td><img src=\"x\"></td> </span>\n",
       "     <td title=\" To make \"><img src=\"x\"></td> \n"},
      // Spans around anything but one cell are left alone.
      {"<span title=\"t\"><b>x</b></span>", "<span title=\"t\"><b>x</b></span>"},
      {"<span title=\"t\"><td>x</td><td>y</td></span>",
       "<span title=\"t\"><td>x</td><td>y</td></span>"},
      {"<span class=\"t\"><td>x</td></span>", "<span class=\"t\"><td>x</td></span>"},
      {"<span title=\"t\"><td>x", "<span title=\"t\"><td>x"},
  };
  for (const auto& c : cases) EXPECT_EQ(MoveTooltipsOntoCells(c.page), c.repaired) << c.page;
}

// A checkbox label joins a column name, which follows the first letter of the control's name (C, O
// or M), and the bold text of its row. A radio label joins the group's name and the text after the
// button.
TEST(PageRepair, ChecksAndRadiosNamedByRowAndColumn) {
  const std::string page =
      "<tr><td align=left><b>run&lt;1&gt;</b> (3)</td>\n"
      "\t<td><input type=checkbox name=\"C1\" id=\"C1\"></td>\n"
      "\t<td><input type=checkbox name=\"O1\" id=\"O1\" onclick=showOptions(\"Log1\")></td>\n"
      "<tr><td align=left><b>links only</b> (4)</td><td><a href=\"/x\">tiff</a></td>\n"
      "<tr><td align=left><b>run_3</b> (5)</td>\n"
      "\t<td><input type=checkbox name=\"M3\" id=\"M3\" checked disabled></td>\n"
      "\t<td><input type=radio name=\"Datum\" value=\"84\" checked>WGS-84</td>\n"
      "\t<td><input type=radio name=\"Proj\" value=\"G\" disabled>Geo</td>\n"
      "<input type=submit value=\"Help\" name=\"Help\">";
  const std::string named = NameFormControls(page);
  EXPECT_NE(named.find("name=\"C1\" id=\"C1\" aria-label=\"Clean: run&lt;1&gt;\">"),
            std::string::npos)
      << named;
  // The unquoted onclick value has quotes inside it; the label must still land behind the whole
  // value.
  EXPECT_NE(named.find("onclick=showOptions(\"Log1\") aria-label=\"Ortho: run&lt;1&gt;\">"),
            std::string::npos);
  // The row above has no controls, and its bold text must not carry over to this box.
  EXPECT_NE(named.find("checked disabled aria-label=\"Include in mosaic: run_3\">"),
            std::string::npos);
  EXPECT_NE(named.find("checked aria-label=\"Datum: WGS-84\">WGS-84"), std::string::npos);
  EXPECT_NE(named.find("disabled aria-label=\"Projection: Geo\">Geo"), std::string::npos);
  EXPECT_NE(named.find("<input type=submit value=\"Help\" name=\"Help\">"), std::string::npos);
}

// Character references are decoded before encoding, so an escaped ampersand becomes %26 and not
// %26amp%3B. Slashes stay, and a two-byte UTF-8 letter gives two escapes.
TEST(PageRepair, ProductLinksArePercentEncoded) {
  const struct {
    const char* page;
    const char* repaired;
  } cases[] = {
      {"<a href=\"/o/run_1_clean.tif\" target=_blank>",
       "<a href=\"/o/run_1_clean.tif\" target=_blank>"},
      {"<a href=\"/o/a#b?c%d e_clean.tif\">", "<a href=\"/o/a%23b%3Fc%25d%20e_clean.tif\">"},
      {"<a href=\"/o/x&amp;y&lt;z&#39;.tif\">", "<a href=\"/o/x%26y%3Cz%27.tif\">"},
      {"<a href=\"/o/F\xC3\xBCrst.tif\">", "<a href=\"/o/F%C3%BCrst.tif\">"},
      {"<a href=\"http://example/x y\">", "<a href=\"http://example/x y\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeLinks(c.page), c.repaired) << c.page;
}

TEST(PageRepair, AGeneratedPageKeepsNoTooltipOutsideItsCellAndNoNamelessBox) {
  std::vector<LogJob> jobs(3);
  jobs[0].FileName = "250815_1420_Sim_1.plf";
  jobs[0].HasNed = true;
  jobs[1].FileName = "250815_1420_Sim_2.plf";  // no NED: the red Ortho cell
  jobs[2].FileName = "250815_1420_Sim_3.plf";  // an ortho without NED or VRML: both red cells
  jobs[2].Has[ProductFile::kOrthoTif] = true;
  const std::string page = GenerateOptionsPage(
      {.input_dir = "/in/", .output_dir = "/out/", .busy = false, .jobs = jobs, .version = "v2.9"});
  const std::string repaired = RepairPageForBrowser(page);
  // Without this count the zeros below would also hold for a page that never had spans.
  EXPECT_EQ(Count(page, "<span title"), 5u + 4u + 3u);
  EXPECT_EQ(Count(repaired, "<span"), 0u);
  EXPECT_EQ(Count(repaired, "</span>"), 0u);
  EXPECT_EQ(Count(repaired, "<th background=\"/_cg/res/header_background.svg\" title="), 5u);
  // One label for each checkbox, plus six on other controls.
  EXPECT_EQ(Count(repaired, "aria-label=\""), Count(repaired, "<input type=checkbox") + 6);
}

}  // namespace
}  // namespace cg::web
