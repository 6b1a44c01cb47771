// The options page compared with text assembled by hand from the page's documented literals,
// for a table that holds every kind of cell, in the idle and the running form.
#include "app/options_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cg {
namespace {

std::string N(int n) { return std::to_string(n); }

const std::string kTh = "\t<th background=\"res://CindralGroundHtml.exe/#2/#132\">";
const std::string kDone = "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#134\"></td>\n";
const std::string kBusy = "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#138\"></td>\n";
const std::string kNone = "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#136\"></td>\n";

std::string Box(char letter, int n, const std::string& extra) {
  const std::string name = letter + N(n);
  return "\t<td><input type=checkbox name=\"" + name + "\" id=\"" + name + "\"" + extra +
         "></td>\n";
}
std::string CBox(int n) { return Box('C', n, ""); }
std::string OBox(int n) { return Box('O', n, " onclick=showOptions(\"Log" + N(n) + "\")"); }
std::string OnOff(char letter, int n) { return Box(letter, n, " checked disabled"); }
std::string Off(char letter, int n) { return Box(letter, n, " disabled"); }
std::string ORed(int n) {
  return "<span title=\" No NED data (terrain \n elevation) available. \">"
         "\t<td bgcolor=#FF6666><input type=checkbox name=\"O" +
         N(n) + "\" id=\"O" + N(n) + "\" disabled></td>\n</span>\n";
}
std::string MRed(int n) {
  return "<span title=\" No NED data (terrain \n elevation) available for \n creation of mosaic "
         "vrml. \">\t<td bgcolor=#FF6666><input type=checkbox name=\"M" +
         N(n) + "\" id=\"M" + N(n) + "\"></td>\n</span>\n";
}
const std::string kVNone =
    " <span title=\" To make this vrml, you must delete the ortho file \n and re-create both the "
    "ortho and vrml together. \">    <td><img src=\"res://CindralGroundHtml.exe/GIF/#136\"></td> "
    "</span>\n";

std::string ScriptBlock(const std::vector<std::pair<bool, bool>>& vrml_and_mosaic_follow) {
  std::string s = "\t<script type=\"text/javascript\">\n";
  const int rows = static_cast<int>(vrml_and_mosaic_follow.size());
  for (int n = 1; n <= rows; ++n) s += "\t\tvar Log" + N(n) + "Ortho=false;\n";
  s += "\t\tfunction showOptions (objName) {\n\t\t\tswitch (objName) {\n";
  for (int n = 1; n <= rows; ++n) {
    const auto [vrml, mosaic] = vrml_and_mosaic_follow[n - 1];
    const std::string get = "\t\t\t\t\t\tdocument.getElementById ('";
    s += "\t\t\t\tcase \"Log" + N(n) + "\":\n";
    s += "\t\t\t\t\tif (!Log" + N(n) + "Ortho) {\t// it's off, turn it on\n";
    if (vrml) {
      s += get + "V" + N(n) + "').disabled = false;\n";
      s += get + "V" + N(n) + "').checked = 1;\n";
    }
    if (mosaic) s += get + "M" + N(n) + "').disabled = false;\n";
    s += "\t\t\t\t\t\t}\n\t\t\t\t\telse {\t\t// it's on, turn it off\n";
    if (vrml) {
      s += get + "V" + N(n) + "').checked = 0;\n";
      s += get + "V" + N(n) + "').disabled = true;\n";
    }
    if (mosaic) {
      s += get + "M" + N(n) + "').checked = 0;\n";
      s += get + "M" + N(n) + "').disabled = true;\n";
    }
    s += "\t\t\t\t\t\t}\n\t\t\t\t\tLog" + N(n) + "Ortho = !Log" + N(n) + "Ortho;\n\t\t\t\tbreak;\n";
  }
  s += "\t\t\t}\n\t\t}\n\t</script>\n";
  return s;
}

std::string PageTop(const std::string& script, const std::string& in, const std::string& out,
                    bool busy) {
  const std::string disabled = busy ? " disabled" : "";
  return "<html>\n<head>\n\t<title>Cindral Ground Options</title>\n" + script +
         "</head>\n<body background=\"res://CindralGroundHtml.exe/#2/#129\">\n"
         "<font size=\"-1\">v2.9</font>\n"
         "<img src=\"res://CindralGroundHtml.exe/GIF/#131\" width=\"173\" height=\"103\">\n"
         "<hr size=\"2\" width=\"425\" align=\"Left\" color=red>\n"
         "<form method=post>\n"
         "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n"
         "\t<tr>\n"
         "\t\t<td background=\"res://CindralGroundHtml.exe/#2/#132\"><b>Input Path: </b></td>\n"
         "\t\t<td width=\"200\">" +
         in + "</td>\n\t\t<td><input type=submit name=\"BrowseSrc\" value=\"Browse ...\"" +
         disabled +
         "></td>\n"
         "\t</tr>\n"
         "\t<tr>\n"
         "\t\t<td background=\"res://CindralGroundHtml.exe/#2/#132\"><b>Output Path: </b></td>\n"
         " \t\t<td width=\"200\">" +
         out + "</td>\n\t\t<td><input type=submit name=\"BrowseDest\" value=\"Browse ...\"" +
         disabled +
         "></td>\n"
         "\t</tr>\n"
         "</table>\n"
         "<p>\n"
         "<table bgcolor=white border=2 cellspacing=4 cellpadding=4>\n" +
         kTh + "Log File (num records)</th>\n" +
         " <span title=\" The original strip chart image \n created on the aircraft. \">" + kTh +
         "Orig<br>Strip</th>\n </span>" +
         " <span title = \" Image corrected by signal statistics \n over the entire log file. \">" +
         kTh + "Clean</th>\n </span>" +
         " <span title = \" Geographically positioned, orthorectified image \n with all scanner "
         "geometry, aircraft position and attitude, \n and terrain distortions removed. \">" +
         kTh + "Ortho</th>\n </span>" +
         " <span title = \" Virtual Reality Modeling Language model in \n 3-dimensions under user "
         "control of orthorectified \n image draped over terrain. \">" +
         kTh + "Vrml<br>(3D)</th>\n </span>" +
         " <span title = \" Include an ortho image as part of a \n larger mosaic image. \">" + kTh +
         "Include In<br>Mosaic</th>\n </span>";
}

// The mission's time zone below the map choices: the zone set, or the machine's shown faintly.
std::string TimeZoneTable(bool busy, const std::string& value, const std::string& machine) {
  return "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n"
         "<tr>\n\t<td background=\"res://CindralGroundHtml.exe/#2/#132\"><b>Time zone:</b> "
         "</td>\n\t<td title=\"The time zone "
         "of the clocks the log names were read on (an IANA name such as America/Los_Angeles); "
         "empty: this machine's.\"><input type=text name=\"TimeZone\" size=\"28\" value=\"" +
         value + "\" placeholder=\"" + machine + " (this machine's)\"" + (busy ? " disabled" : "") +
         "></td>\n</tr>\n</table>\n<p>\n";
}

std::string PageBottom(bool busy, const std::string& show_options) {
  const std::string th = "\t<td background=\"res://CindralGroundHtml.exe/#2/#132\">";
  const std::string span = "<span title=\"This option is not currently available.\">";
  std::string s = "</table>\n<p>\n";
  s += "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n<tr>\n";
  s += th + "<b>Datum:</b> </td> \n";
  if (busy) {
    s += "\t<td><input type=radio name=\"Datum\" value=\"84\" checked disabled>WGS-84</td>\n"
         "\t<td><input type=radio name=\"Datum\" value=\"83\" disabled>NAD-83</td>\n"
         "\t<td><input type=radio name=\"Datum\" value=\"27\" disabled>NAD-27</td>\n";
  } else {
    s += "\t<td><input type=radio name=\"Datum\" value=\"84\" checked>WGS-84</td>\n" + span +
         "\t<td><input type=radio name=\"Datum\" value=\"83\" disabled>NAD-83</td>\n</span>" +
         span + "\t<td><input type=radio name=\"Datum\" value=\"27\" disabled>NAD-27</td>\n</span>";
  }
  s += "</tr>\n<tr>\n" + th + "<b>Projection:</b>\n";
  if (busy) {
    s += "\t<td><input type=radio name=\"Proj\" value=\"T\" checked disabled>TM</td>\n"
         "\t<td><input type=radio name=\"Proj\" value=\"G\" disabled>Geo</td>\n"
         "\t<td><input type=radio name=\"Proj\" value=\"U\" disabled>UTM</td>\n";
  } else {
    s += "\t<td><input type=radio name=\"Proj\" value=\"T\" checked>TM</td>\n" + span +
         "\t<td><input type=radio name=\"Proj\" value=\"G\" disabled>Geo</td>\n</span>" + span +
         "\t<td><input type=radio name=\"Proj\" value=\"U\" disabled>UTM</td>\n</span>";
  }
  s += "</tr>\n</table>\n<p>\n";
  s += TimeZoneTable(busy, "", "");
  if (busy) {
    s += "<input type=submit value=\"Stop Processing\" name=\"Stop\">&nbsp;&nbsp;\n"
         "<input type=submit value=\"Help\" name=\"Help\" disabled>\n";
  } else {
    s += "<input type=submit value=\"Create Selected Products\">&nbsp;&nbsp;\n"
         "<input type=submit value=\"Help\" name=\"Help\">\n";
  }
  s += "</form>\n" + show_options + "</body>\n</html>\n";
  return s;
}

std::string Row(const std::string& title, int records, const std::string& cells) {
  return "<tr align=center>\n\t<td align=left><b>" + title + "</b> (" + N(records) + ")</td>\n" +
         cells + "</tr>\n";
}

LogJob Job(const std::string& name, int records, int group_size) {
  LogJob job;
  job.FileName = name;
  job.NumRecords = records;
  job.MosaicGroupSize = group_size;
  return job;
}

TEST(OptionsPage, IdleFormWithEveryCellKind) {
  std::vector<LogJob> jobs;
  {
    LogJob j = Job("A_1.plf", 10, 2);  // everything made
    j.HasOrigStrip = j.HasCleanTif = j.HasCleanJpg = j.HasNed = j.HasOrthoTif = true;
    j.HasColorJpg = j.HasOrthoWrl = j.HasMosaicTif = j.HasMosaicWrl = j.HasMosaicJpg = true;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("A_2.plf", 9, 0);  // TIFFs only, second row of the mosaic group
    j.HasCleanTif = j.HasNed = j.HasOrthoTif = j.HasMosaicTif = true;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("B_1.plf", 0, 1);  // nothing made, elevation data present
    j.HasNed = true;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("C_1.plf", 5, 1);  // an ortho without elevation data
    j.HasOrthoTif = true;
    jobs.push_back(j);
  }
  jobs.push_back(Job("D_1.plf", 7, 1));  // nothing at all

  const std::string expected =
      PageTop(
          ScriptBlock({{false, false}, {false, false}, {true, true}, {false, true}, {true, true}}),
          "/in/", "/out/", false) +
      Row("A_1", 10,
          "\t<td><a href=\"/in/A_1.tif\" target=_blank>tiff</a></td>\n"
          "    <td><a href=\"/out/A_1_clean.tif\" target=_blank>tiff</a>\n"
          "&nbsp;<a href=\"/out/jpeg/A_1_clean.jpg\" target=_blank>jpg</a></td>\n"
          "    <td><a href=\"/out/A_1_ortho.tif\" target=_blank>tiff</a>\n"
          "    &nbsp;<a href=\"/out/jpeg/A_1_color.jpg\" target=_blank>color</a>\n</td>\n"
          "    <td><a href=\"/out/vrml/A_1_ortho.wrl\" target=_blank>view</a></td>\n"
          "    <td rowspan=\"2\"><a href=\"/out/A_mosaic.tif\" target=_blank>tiff</a>\n"
          "<br><br><a href=\"/out/jpeg/A_mosaic.jpg\" target=_blank>jpg</a>\n"
          "<br><br><a href=\"/out/vrml/A_mosaic.wrl\" target=_blank>vrml</a>\n</td>\n") +
      Row("A_2", 9,
          kNone + "    <td><a href=\"/out/A_2_clean.tif\" target=_blank>tiff</a>\n</td>\n" +
              "    <td><a href=\"/out/A_2_ortho.tif\" target=_blank>tiff</a>\n</td>\n" + kVNone) +
      Row("B_1", 0, kNone + CBox(3) + OBox(3) + Off('V', 3) + Off('M', 3)) +
      Row("C_1", 5,
          kNone + CBox(4) +
              "    <td><a href=\"/out/C_1_ortho.tif\" target=_blank>tiff</a>\n</td>\n" + kVNone +
              MRed(4)) +
      Row("D_1", 7, kNone + CBox(5) + ORed(5) + Off('V', 5) + Off('M', 5)) +
      PageBottom(false,
                 "<script>showOptions (\"Log1\")</script>\n"
                 "<script>showOptions (\"Log2\")</script>\n"
                 "<script>showOptions (\"Log4\")</script>\n");

  EXPECT_EQ(GenerateOptionsPage({.input_dir = "/in/",
                                 .output_dir = "/out/",
                                 .busy = false,
                                 .jobs = jobs,
                                 .version = "v2.9"}),
            expected);
}

TEST(OptionsPage, RunningFormWithEveryCellKind) {
  std::vector<LogJob> jobs;
  {
    LogJob j = Job("A_1.plf", 10, 2);  // everything made before the run, nothing selected
    j.HasOrigStrip = j.HasCleanTif = j.HasCleanJpg = j.HasNed = j.HasOrthoTif = true;
    j.HasColorJpg = j.HasOrthoWrl = j.HasMosaicTif = j.HasMosaicWrl = j.HasMosaicJpg = true;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("A_2.plf", 9, 0);
    j.HasCleanTif = j.HasOrthoTif = j.HasMosaicTif = true;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("B_1.plf", 3, 1);  // everything made in this run
    j.HasCleanTif = j.HasOrthoTif = j.HasOrthoWrl = j.HasMosaicTif = true;
    j.WantClean = j.WantOrtho = j.WantVrml = j.WantMosaic = true;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("C_1.plf", 4, 1);  // its Clean being made, the rest to come
    j.WantClean = j.WantOrtho = j.WantVrml = j.WantMosaic = true;
    j.Step = 0;
    jobs.push_back(j);
  }
  jobs.push_back(Job("D_1.plf", 5, 1));  // nothing selected
  {
    LogJob j = Job("E_1.plf", 6, 2);  // its group's mosaic being made at the next row
    j.HasOrthoTif = j.WantMosaic = true;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("E_2.plf", 7, 0);
    j.HasOrthoTif = j.WantMosaic = true;
    j.Step = 3;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("F_1.plf", 8, 1);  // its Ortho being made
    j.WantOrtho = true;
    j.Step = 1;
    jobs.push_back(j);
  }
  {
    LogJob j = Job("G_1.plf", 9, 1);  // its VRML being made
    j.WantOrtho = j.WantVrml = j.HasOrthoTif = true;
    j.Step = 2;
    jobs.push_back(j);
  }

  const std::string tiff = "    <td>tiff</td>\n";
  const std::string expected =
      PageTop("", "/in/", "/out/", true) +
      Row("A_1", 10,
          "\t<td>tiff</td>\n"
          "    <td>tiff&nbsp;jpg</td>\n"
          "    <td>tiff color</td>\n"
          "    <td>view</td>\n"
          "    <td rowspan=\"2\">tiff<br><br>jpg<br><br>vrml</td>\n") +
      Row("A_2", 9, kNone + tiff + tiff + kNone) +
      Row("B_1", 3,
          kNone + kDone + kDone + kDone +
              "    <td rowspan=\"1\"><img src=\"res://CindralGroundHtml.exe/GIF/#134\"></td>\n") +
      Row("C_1", 4, kNone + kBusy + OnOff('O', 4) + OnOff('V', 4) + OnOff('M', 4)) +
      Row("D_1", 5, kNone + Off('C', 5) + Off('O', 5) + Off('V', 5) + Off('M', 5)) +
      Row("E_1", 6,
          kNone + Off('C', 6) + tiff + kNone +
              "    <td rowspan=\"2\"><img src=\"res://CindralGroundHtml.exe/GIF/#138\"></td>\n") +
      Row("E_2", 7, kNone + Off('C', 7) + tiff + kNone) +
      Row("F_1", 8, kNone + Off('C', 8) + kBusy + Off('V', 8) + Off('M', 8)) +
      Row("G_1", 9, kNone + Off('C', 9) + kDone + kBusy + Off('M', 9)) + PageBottom(true, "");

  EXPECT_EQ(GenerateOptionsPage({.input_dir = "/in/",
                                 .output_dir = "/out/",
                                 .busy = true,
                                 .jobs = jobs,
                                 .version = "v2.9"}),
            expected);
}

TEST(OptionsPage, EmptyTableShowsTheRedRow) {
  const std::string row =
      "<tr align=center><td colspan=6><font color=red><b>There are no log files in input "
      "directory.</b></font></td></tr>\n";
  for (const bool busy : {false, true}) {
    const std::string script =
        busy ? ""
             : "\t<script type=\"text/javascript\">\n\t\tfunction showOptions (objName) {\n"
               "\t\t\tswitch (objName) {\n\t\t\t}\n\t\t}\n\t</script>\n";
    EXPECT_EQ(GenerateOptionsPage({.input_dir = "/data/",
                                   .output_dir = "/home/u/CindralData/",
                                   .busy = busy,
                                   .jobs = {},
                                   .version = "v2.9"}),
              PageTop(script, "/data/", "/home/u/CindralData/", busy) + row + PageBottom(busy, ""))
        << (busy ? "running" : "idle");
  }
}

// Directory paths and log names come from the disc and the user: they must show as text and
// never add markup, scripts or attributes to the page.
TEST(OptionsPage, OutsideTextsAreEscaped) {
  LogJob j = Job("<script>x'y\"&_1.plf", 1, 1);
  j.HasOrigStrip = j.HasCleanTif = j.HasCleanJpg = j.HasOrthoTif = j.HasColorJpg = true;
  j.HasOrthoWrl = j.HasMosaicTif = j.HasMosaicJpg = j.HasMosaicWrl = j.HasNed = true;
  const std::vector<LogJob> jobs{j};
  const std::string title = "&lt;script&gt;x&#39;y&quot;&amp;_1";
  const std::string group = "&lt;script&gt;x&#39;y&quot;&amp;";
  for (const bool busy : {false, true}) {
    const std::string page = GenerateOptionsPage({.input_dir = "/in\"<b>/",
                                                  .output_dir = "/o&'o/",
                                                  .busy = busy,
                                                  .jobs = jobs,
                                                  .version = "v2.9"});
    EXPECT_EQ(page.find("<script>x"), std::string::npos);
    EXPECT_EQ(page.find("/in\""), std::string::npos);
    EXPECT_EQ(page.find("/o&'o/"), std::string::npos);
    EXPECT_NE(page.find("<td width=\"200\">/in&quot;&lt;b&gt;/</td>"), std::string::npos);
    EXPECT_NE(page.find("<td width=\"200\">/o&amp;&#39;o/</td>"), std::string::npos);
    EXPECT_NE(page.find("<b>" + title + "</b> (1)"), std::string::npos);
    if (!busy) {
      EXPECT_NE(page.find("<a href=\"/in&quot;&lt;b&gt;/" + title + ".tif\""), std::string::npos);
      EXPECT_NE(page.find("<a href=\"/o&amp;&#39;o/jpeg/" + title + "_clean.jpg\""),
                std::string::npos);
      EXPECT_NE(page.find("<a href=\"/o&amp;&#39;o/jpeg/" + title + "_color.jpg\""),
                std::string::npos);
      EXPECT_NE(page.find("<a href=\"/o&amp;&#39;o/vrml/" + group + "_mosaic.wrl\""),
                std::string::npos);
    }
  }
}

TEST(OptionsPage, ShowsTheMissionsTimeZoneOrTheMachines) {
  for (const bool busy : {false, true}) {
    const std::string page = GenerateOptionsPage({.input_dir = "/in/",
                                                  .output_dir = "/out/",
                                                  .busy = busy,
                                                  .jobs = {},
                                                  .version = "v2.9",
                                                  .time_zone = "Europe/Athens\"<",
                                                  .machine_time_zone = "UTC"});
    EXPECT_NE(page.find(TimeZoneTable(busy, "Europe/Athens&quot;&lt;", "UTC")), std::string::npos)
        << page;
  }
}

}  // namespace
}  // namespace cg
