#include "app/help_page.h"

#include <gtest/gtest.h>

#include <string>

namespace cg {
namespace {

// The fixed parts of the help page, in the order they must appear.
TEST(HelpPage, HasItsFixedPartsInOrder) {
  const std::string page = GenerateHelpPage();
  const char* const parts[] = {
      "<html>\n<head>\n\t<title>Cindral Ground Help</title>\n</head>\n"
      "<body background=\"res://CindralGroundHtml.exe/#2/#129\">\n"
      "<font size=\"-1\">v2.8a2</font>\n"
      "<img src=\"res://CindralGroundHtml.exe/GIF/#131\" width=\"173\" height=\"103\">\n"
      "<hr size=\"2\" width=\"314\" align=\"Left\" color=red>\n"
      "The Cindral Ground software is used to process the captured infrared data from the "
      "aircraft and provided to the ground via a Mission CD-ROM.",
      "<b>yymodd_hhmi_MsnName_RunNum</b>",
      "There may not be a log file for every strip chart, so the run numbers might not be "
      "consecutive.",
      "\n<p>  \nFor example, the log file <b>030722_2104_VadavirEzovo_1</b> was created in "
      "20<b>03</b>, on <b>07</b> (July) <b>22</b>, at 9:04pm (<b>21:04</b>).\n<p>  \n"
      "The processing options available are as follows:\n",
      "<h3 align=\"Left\">Input Path</h3>\n",
      "Specifies the directory where the Cindral log files can be found that are to be "
      "processed.",
      "<h3 align=\"Left\">Output Path</h3>\n",
      "<h3 align=\"Left\">Clean</h3>\n",
      "Each log file will be re-processed as a single strip chart image that is automatically "
      "corrected for IR signal stabilization, image brightness, and image contrast.",
      "<h3 align=\"Left\">Ortho</h3>\n"
      "Each log file will be rectified and projected orthographically, removing all distortion "
      "caused by aircraft position and attitude, the geometry of wide-angle line scanners, and "
      "terrain variations.",
      "<h3 align=\"Left\">VRML</h3> \n",
      "256x256",
      "National Elevation Dataset (NED)",
      "<h3 align=\"Left\">Include In Mosaic</h3>\n",
      "<h3 align=\"Left\">Datum</h3>\n"
      "The selected option specifies the horizontal datum used for all image products "
      "created.\n",
      "<h3 align=\"Left\">Projection</h3>\n",
      "The Central Meridian is calculated as the nearest whole-number longitude closest to the "
      "average longitude of the image area.",
      "If the image area crosses a UTM zone boundary, then the UTM option will not be "
      "available.",
      "\n<form method=post><input name=\"ReturnFromHelp\" type=submit value=\"Back\"></form>\n"
      "</body>\n</html>\n",
  };
  std::size_t at = 0;
  for (const char* part : parts) {
    const std::size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part;
    at = found + std::string(part).size();
  }
  EXPECT_EQ(at, page.size());
  EXPECT_EQ(page.rfind("<html>", 0), 0u);
}

}  // namespace
}  // namespace cg
