#include "app/help_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/form_post.h"

namespace cg {
namespace {

std::vector<std::string> AllMatches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), last; it != last; ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

// The page explains every choice of the options page, in the order the page shows them, and its
// only control brings the options page back.
TEST(HelpPage, ExplainsEachChoiceAndOffersOnlyBack) {
  const std::string page = GenerateHelpPage();
  EXPECT_TRUE(page.starts_with("<html>\n<head>\n\t<title>Cindral Ground Help</title>\n"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
  EXPECT_EQ(
      AllMatches(page, std::regex("<h3 align=\"Left\">([^<]*)</h3>")),
      (std::vector<std::string>{"Input Path", "Output Path", "Clean", "Ortho", "VRML",
                                "Include In Mosaic", "Datum", "Projection", "Geometry", "GIS Files",
                                "Heat Map", "Incident Package", "PDF Map", "Interpreter's Map"}));
  // The example log name is explained with the naming pattern.
  EXPECT_NE(page.find("<b>yymodd_hhmi_MsnName_RunNum</b>"), std::string::npos);
  EXPECT_NE(page.find("<b>030722_2104_VadavirEzovo_1</b>"), std::string::npos);

  const std::vector<std::string> inputs = AllMatches(page, std::regex("<input ([^>]*)>"));
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], "name=\"ReturnFromHelp\" type=submit value=\"Back\"");
  EXPECT_EQ(AllMatches(page, std::regex("<(form[^>]*)>")),
            std::vector<std::string>{"form method=post"});
  EXPECT_EQ(ClassifyPost(DecodePostData("ReturnFromHelp=Back")), PostAction::kReturnFromHelp);
}

}  // namespace
}  // namespace cg
