// The options page compared with text assembled by hand from the page's documented literals,
// for a table that holds every kind of cell, in the idle and the running form; and what its
// script does when an Ortho box is ticked.
#include "app/options_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace cg {
namespace {

std::string N(int n) { return std::to_string(n); }

// The opening of a column header cell, put before each column title in PageTop. Whole pages are
// compared byte for byte, so the tabs, quotes and line ends in these strings matter as much as the
// words.
const std::string kTh = "\t<th background=\"res://CindralGroundHtml.exe/#2/#132\">";
// The picture of a product that was selected for this run and is now made. A file that was there
// before the run and is not selected shows as plain text such as "tiff" instead.
const std::string kDone = "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#134\"></td>\n";
// The picture of the product being made at this moment, chosen by the row's Step. A group's mosaic
// shows it in the group's first row, even when the step belongs to a later row.
const std::string kBusy = "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#138\"></td>\n";
// The picture for something the row has not got and offers no box for: a missing strip chart image
// or, in the running form, a world that was not selected beside an ortho that is there.
const std::string kNone = "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#136\"></td>\n";

// Name and id are the same text, "C3" for Box('C', 3, ""): the form post is keyed by the name,
// while the script finds the box by its id. The extra attributes follow the id's closing quote
// directly, so a non-empty value must start with its own space.
std::string Box(char letter, int n, const std::string& extra) {
  const std::string name = letter + N(n);
  return "\t<td><input type=checkbox name=\"" + name + "\" id=\"" + name + "\"" + extra +
         "></td>\n";
}
std::string CBox(int n) { return Box('C', n, ""); }
// The click handler passes "Log3" for row 3, the same text as the case label in the page's script.
// The attribute value has no quotes around it, so it must not contain a space.
std::string OBox(int n) { return Box('O', n, " onclick=showOptions(\"Log" + N(n) + "\")"); }
// Ticked but locked: a selected product whose turn in the run has not come yet.
std::string OnOff(char letter, int n) { return Box(letter, n, " checked disabled"); }
// Locked and not ticked: in the idle form a box waiting for the row's Ortho box, in the running
// form a product that was not selected.
std::string Off(char letter, int n) { return Box(letter, n, " disabled"); }
// The Ortho cell of a row with neither an ortho nor elevation data. The ortho cannot be made
// without that data, so the box is disabled and needs no click handler. The line breaks inside the
// title belong to the tooltip and to the compared text.
std::string ORed(int n) {
  return "<span title=\" No NED data (terrain \n elevation) available. \">"
         "\t<td bgcolor=#FF6666><input type=checkbox name=\"O" +
         N(n) + "\" id=\"O" + N(n) + "\" disabled></td>\n</span>\n";
}
// Unlike in ORed and VRed, the box is not disabled: the row already has its ortho, which can still
// join a mosaic. The red cell and the tooltip tell of the elevation data missing for the mosaic's
// world.
std::string MRed(int n) {
  return "<span title=\" No NED data (terrain \n elevation) available for \n creation of mosaic "
         "vrml. \">\t<td bgcolor=#FF6666><input type=checkbox name=\"M" +
         N(n) + "\" id=\"M" + N(n) + "\"></td>\n</span>\n";
}
// Beside an ortho without a world, the world's box makes the ortho again with it.
std::string VAgain(int n) {
  // The inner Box already ends its own line, so the closing span stands on a line of its own after
  // the cell.
  return "<span title=\" The ortho of this log is made again \n together with its vrml. \">" +
         Box('V', n, "") + "</span>\n";
}
std::string VRed(int n) {
  // The VRML cell of a row that has an ortho but neither a world nor elevation data. Making the
  // world means making the ortho again, which needs that data, so the box is disabled.
  return "<span title=\" No NED data (terrain \n elevation) available. \">"
         "\t<td bgcolor=#FF6666><input type=checkbox name=\"V" +
         N(n) + "\" id=\"V" + N(n) + "\" disabled></td>\n</span>\n";
}

// The page without its script block, which the tests below run instead of reading.
std::string WithoutScript(const std::string& page) {
  // The search text includes the tab and the type attribute, so it passes over the short
  // showOptions calls at the end of the page, whose script tags have neither. Those calls stay in
  // the compared text.
  const std::size_t begin = page.find("\t<script type=\"text/javascript\">\n");
  const std::size_t end = page.find("\t</script>\n", begin);
  // A page that lacks the start or the end of the block comes back unchanged. If only the end is
  // missing, the comparison then fails on the text left over.
  if (begin == std::string::npos || end == std::string::npos) return page;
  // 11 is the length of the closing line: one tab, nine characters of the tag and one line end.
  // Without the line end in the cut, an empty line would stay behind in the head.
  return page.substr(0, begin) + page.substr(end + 11);
}

// What the script does to row n's other boxes when its Ortho box is ticked (`ticking`) or
// unticked: the assignments of the row's case, as "V3.checked=1", in order.
std::vector<std::string> ScriptEffects(const std::string& page, int n, bool ticking) {
  // The quote and colon after the number make the label exact: the search for row 1 cannot stop at
  // row 10.
  const std::size_t begin = page.find("case \"Log" + N(n) + "\":");
  // The ticking part comes first in a case, under the test that the row's state is off; the
  // unticking part follows the else.
  const std::size_t split = page.find("else {", begin);
  const std::size_t end = page.find("break;", begin);
  // An else found after this case's break belongs to a later row, so the row's own case has none.
  // That, like a missing case, gives one telling text, which differs from the empty list of a case
  // that changes nothing.
  if (begin == std::string::npos || split > end) return {"no case for row " + N(n)};
  const std::string branch =
      ticking ? page.substr(begin, split - begin) : page.substr(split, end - split);
  // The three groups take the box, the property and the value: getElementById ('V1').disabled =
  // false; becomes "V1.disabled=false". The line that flips the row's state variable has no such
  // call and is passed over. Being static, the pattern is compiled once and not for each row.
  static const std::regex kAssignment(R"(getElementById \('(\w+)'\)\.(\w+) = (\w+);)");
  std::vector<std::string> effects;
  // The iterator and its matches point into branch, so that string has to live until the loop
  // ends. The default-made iterator marks the end.
  for (std::sregex_iterator it(branch.begin(), branch.end(), kAssignment), last; it != last; ++it) {
    effects.push_back((*it)[1].str() + "." + (*it)[2].str() + "=" + (*it)[3].str());
  }
  return effects;
}

// Builds the page up to the last column header. The log table is left open for the Rows that
// follow and is closed by the first line of PageBottom. The two paths go in as they are, so one
// with special characters would have to be passed in its escaped form. The version is fixed here,
// so a test that compares a whole page must ask for "v2.9" too.
std::string PageTop(const std::string& script, const std::string& in, const std::string& out,
                    bool busy) {
  // Locks the two Browse buttons, so that the page offers no change of directory during a run.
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
  // Both texts go in as they are, so the caller passes them escaped. The placeholder is written
  // even when a value is set; a browser shows it only while the field is empty. With machine "UTC"
  // it reads "UTC (this machine's)".
  return "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n"
         "<tr>\n\t<td background=\"res://CindralGroundHtml.exe/#2/#132\"><b>Time zone:</b> "
         "</td>\n\t<td title=\"The time zone "
         "of the clocks the log names were read on (an IANA name such as America/Los_Angeles); "
         "empty: this machine's.\"><input type=text name=\"TimeZone\" size=\"28\" value=\"" +
         value + "\" placeholder=\"" + machine + " (this machine's)\"" + (busy ? " disabled" : "") +
         "></td>\n</tr>\n</table>\n<p>\n";
}

// Builds the page from the end of the log table on. show_options holds the script calls that run
// as the page loads. They stand after the form because the boxes they look up by id must exist by
// then.
std::string PageBottom(bool busy, const std::string& show_options) {
  const std::string th = "\t<td background=\"res://CindralGroundHtml.exe/#2/#132\">";
  // Used in the idle form alone, where the tooltip explains why a choice is locked.
  const std::string span = "<span title=\"This option is not currently available.\">";
  std::string s = "</table>\n<p>\n";
  s += "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n<tr>\n";
  s += th + "<b>Datum:</b> </td> \n";
  // The first datum is the only one that can be chosen in the idle form. The running form locks
  // that one too and leaves the tooltips out; the projections below follow the same pattern.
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
  // The whole-page tests set no time zone, so both texts are empty and the placeholder is just "
  // (this machine's)".
  s += TimeZoneTable(busy, "", "");
  // During a run Stop is the one button here that can be pressed, and its name is what the post
  // carries. The idle form's main button has no name, so by the rules of HTML forms its post holds
  // only the ticked boxes and the other fields.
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

// The title is the log name without ".plf", and the number in brackets is its record count. The
// cells bring their own line ends. A later row of a mosaic group can have one cell less, because
// the first row's mosaic cell spans it.
std::string Row(const std::string& title, int records, const std::string& cells) {
  return "<tr align=center>\n\t<td align=left><b>" + title + "</b> (" + N(records) + ")</td>\n" +
         cells + "</tr>\n";
}

using enum ProductFile;
// Despite the name, the ortho exports and heat map files such as kOrthoKmz are not in it, so a row
// with this set shows no gis or heat link.
const FileSet kEveryFile = {kCleanTif, kCleanJpg,  kOrthoTif,  kColorJpg,
                            kOrthoWrl, kMosaicTif, kMosaicWrl, kMosaicJpg};
// Listed in the order of the steps, which the jobs below give as numbers: 0 Clean, 1 Ortho, 2
// VRML, 3 Mosaic.
const ProductSet kEveryProduct = {Product::kClean, Product::kOrtho, Product::kVrml,
                                  Product::kMosaic};

// The defaults describe a log with nothing made, nothing selected and no step running (-1).
// group_size is the number of rows in the mosaic group for its first row and 0 for its other rows.
// Take care with the last two arguments: ned comes before strip, and both are plain bools, so a
// swap would still compile.
LogJob Job(const std::string& name, int records, int group_size, FileSet has = {},
           ProductSet want = {}, int step = -1, bool ned = false, bool strip = false) {
  // Designated initializers have to keep the order in which LogJob declares its fields, which is
  // not the order of the parameters.
  return {.FileName = name,
          .NumRecords = records,
          .HasOrigStrip = strip,
          .HasNed = ned,
          .Has = has,
          .Want = want,
          .Step = step,
          .MosaicGroupSize = group_size};
}

// Boxes are numbered by table row from 1, so B_1 in the third row gets C3, O3, V3 and M3. Clean is
// offered with or without elevation data, a first Ortho only with it. The VRML and mosaic boxes of
// B_1 and D_1 start disabled, since there is no ortho yet to make them from.
TEST(OptionsPage, IdleFormWithEveryCellKind) {
  const std::vector<LogJob> jobs = {
      Job("A_1.plf", 10, 2, kEveryFile, {}, -1, true, true),  // everything made
      // TIFFs only, second row of the mosaic group
      Job("A_2.plf", 9, 0, {kCleanTif, kOrthoTif, kMosaicTif}, {}, -1, true),
      Job("B_1.plf", 0, 1, {}, {}, -1, true),  // nothing made, elevation data present
      Job("C_1.plf", 5, 1, {kOrthoTif}),       // an ortho without elevation data
      Job("D_1.plf", 7, 1),                    // nothing at all
  };

  // The strip link points into the input directory, the product links into the output directory,
  // with jpg files under jpeg/ and worlds under vrml/. A_1 and A_2 share A_mosaic, so the cell in
  // the first row has rowspan 2, the group size, and A_2 has no mosaic cell. The script calls at
  // the end are for rows 1, 2 and 4, the ones with an ortho.
  const std::string expected =
      PageTop("", "/in/", "/out/", false) +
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
              "    <td><a href=\"/out/A_2_ortho.tif\" target=_blank>tiff</a>\n</td>\n" +
              VAgain(2)) +
      Row("B_1", 0, kNone + CBox(3) + OBox(3) + Off('V', 3) + Off('M', 3)) +
      Row("C_1", 5,
          kNone + CBox(4) +
              "    <td><a href=\"/out/C_1_ortho.tif\" target=_blank>tiff</a>\n</td>\n" + VRed(4) +
              MRed(4)) +
      Row("D_1", 7, kNone + CBox(5) + ORed(5) + Off('V', 5) + Off('M', 5)) +
      PageBottom(false,
                 "<script>showOptions (\"Log1\")</script>\n"
                 "<script>showOptions (\"Log2\")</script>\n"
                 "<script>showOptions (\"Log4\")</script>\n");

  // The idle form has a script block, which is cut out here; the effects of its cases are checked
  // in TickingOrthoOffersWhatIsMadeFromIt.
  EXPECT_EQ(WithoutScript(GenerateOptionsPage({.input_dir = "/in/",
                                               .output_dir = "/out/",
                                               .busy = false,
                                               .jobs = jobs,
                                               .version = "v2.9"})),
            expected);
}

// The Ortho cell of an ortho made with its exports, and of one a killed program left without
// them: the user ticks it to make the ortho again, with what it lacks.
TEST(OptionsPage, TheOrthoCellShowsItsExportsAndOffersWhatIsMissing) {
  // With both switches on, a complete ortho has five more files beside its TIFF. The same files
  // are looked for when nothing but the TIFF is there.
  const ExtraFiles exports_and_heat{.ortho_exports = true, .heat_map = true};
  const FileSet complete = {kOrthoTif,
                            ProductFile::kOrthoCog,
                            ProductFile::kCountsCog,
                            ProductFile::kOrthoKmz,
                            ProductFile::kHeatGpkg,
                            ProductFile::kHeatKmz};
  // Of the five extra files only the two kmz files get a link: "gis" for the ortho's and "heat"
  // for the heat map's.
  const std::string links =
      "    <td><a href=\"/out/A_1_ortho.tif\" target=_blank>tiff</a>\n"
      "    &nbsp;<a href=\"/out/gis/A_1_ortho.kmz\" target=_blank>gis</a>\n"
      "    &nbsp;<a href=\"/out/gis/A_1_heat.kmz\" target=_blank>heat</a>\n</td>\n";
  // The tooltip lists the missing files one by one. The box is named O1 like the normal Ortho box,
  // so ticking it posts the same selection.
  const std::string missing_box =
      "    <td><a href=\"/out/A_1_ortho.tif\" target=_blank>tiff</a>\n"
      "    <br><span title=\" Missing: \n gis/A_1_ortho.tif \n gis/A_1_counts.tif \n "
      "gis/A_1_ortho.kmz \n gis/A_1_heat.gpkg \n gis/A_1_heat.kmz \n Tick to make the ortho "
      "again with them. \"><input type=checkbox name=\"O1\" id=\"O1\">missing</span>\n</td>\n";
  // The link is followed at once by the end of the cell, so this text cannot be found in a cell
  // that has more links or a box after it.
  const std::string plain =
      "    <td><a href=\"/out/A_1_ortho.tif\" target=_blank>tiff</a>\n</td>\n";
  const struct {
    const char* name;
    FileSet has;
    ExtraFiles extra;
    bool ned;
    std::string cell;
  } cases[] = {
      {"complete", complete, exports_and_heat, true, links},
      {"exports missing", {kOrthoTif}, exports_and_heat, true, missing_box},
      {"exports turned off", {kOrthoTif}, {}, true, plain},
      // Without elevation data the ortho cannot be made again.
      {"no elevation data", {kOrthoTif}, exports_and_heat, false, plain},
  };
  for (const auto& c : cases) {
    // Names the case in a failure, since the cases share one check.
    SCOPED_TRACE(c.name);
    const std::vector<LogJob> jobs = {Job("A_1.plf", 10, 1, c.has, {}, -1, c.ned)};
    const std::string page = GenerateOptionsPage({.input_dir = "/in/",
                                                  .output_dir = "/out/",
                                                  .jobs = jobs,
                                                  .version = "v2.9",
                                                  .extra_files = c.extra});
    EXPECT_NE(page.find(c.cell), std::string::npos) << page;
  }
}

TEST(OptionsPage, TickingOrthoOffersWhatIsMadeFromIt) {
  const std::vector<LogJob> jobs = {
      Job("A_1.plf", 1, 1, {}, {}, -1, true),         // nothing made
      Job("B_1.plf", 1, 1, {kOrthoTif}),              // an ortho: it may still join a mosaic
      Job("C_1.plf", 1, 1, {kOrthoTif, kMosaicTif}),  // an ortho in its group's mosaic
      Job("D_1.plf", 1, 1, {kOrthoWrl, kMosaicTif}),  // a world left without its ortho
  };
  const std::string page = GenerateOptionsPage(
      {.input_dir = "/in/", .output_dir = "/out/", .busy = false, .jobs = jobs, .version = "v2.9"});
  // The order of the effects counts. Ticking enables the VRML box and ticks it too, but only
  // enables the mosaic box. Unticking clears a box before it is disabled, so no tick stays on a
  // locked box. Row 2 has an ortho but no elevation data, so only its mosaic box changes. Rows 3
  // and 4 have their mosaic already, and nothing is left to offer.
  const struct {
    std::vector<std::string> ticking, unticking;
  } cases[] = {
      {{"V1.disabled=false", "V1.checked=1", "M1.disabled=false"},
       {"V1.checked=0", "V1.disabled=true", "M1.checked=0", "M1.disabled=true"}},
      {{"M2.disabled=false"}, {"M2.checked=0", "M2.disabled=true"}},
      {{}, {}},
      {{}, {}},
  };
  // Rows count from 1 in the page and from 0 in cases. Rows 3 and 4 still need a case in the
  // script: for a missing one ScriptEffects returns a text, which does not match the empty list.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(ScriptEffects(page, n, true), cases[n - 1].ticking) << n;
    EXPECT_EQ(ScriptEffects(page, n, false), cases[n - 1].unticking) << n;
  }
  // Each row's box state is kept between clicks; rows with an ortho run their case once as the
  // page loads, so that their mosaic box is offered without making the ortho again.
  EXPECT_NE(page.find("\t\tvar Log4Ortho=false;\n"), std::string::npos);
  // The state starts false and is flipped at the end of the case, so the first call takes the
  // ticking part and the next one the unticking part. The switch's closing brace straight after
  // the break shows that row 4 has the last case.
  EXPECT_NE(page.find("\t\t\t\t\tLog4Ortho = !Log4Ortho;\n\t\t\t\tbreak;\n\t\t\t}\n"),
            std::string::npos);
  // Row 1 has no files and row 4 has a world without its ortho, so neither gets a call. The end of
  // the body directly after the two calls shows that no other follows.
  EXPECT_NE(page.find("</form>\n<script>showOptions (\"Log2\")</script>\n"
                      "<script>showOptions (\"Log3\")</script>\n</body>"),
            std::string::npos);
  // One case written out as the page must have it.
  const std::string get = "\t\t\t\t\t\tdocument.getElementById ('";
  // ScriptEffects reads nothing but the assignments. This text also fixes the state test, the
  // script's own comments, the indentation and the flip at the end.
  EXPECT_NE(
      page.find("\t\t\t\tcase \"Log1\":\n\t\t\t\t\tif (!Log1Ortho) {\t// it's off, turn it on\n" +
                get + "V1').disabled = false;\n" + get + "V1').checked = 1;\n" + get +
                "M1').disabled = false;\n\t\t\t\t\t\t}\n\t\t\t\t\telse {\t\t// it's on, "
                "turn it off\n" +
                get + "V1').checked = 0;\n" + get + "V1').disabled = true;\n" + get +
                "M1').checked = 0;\n" + get +
                "M1').disabled = true;\n\t\t\t\t\t\t}\n\t\t\t\t\tLog1Ortho = !Log1Ortho;\n"),
      std::string::npos);
}

// The running form has words and pictures in place of links. A selected product shows the done
// picture once its file is there, the busy one at its step, and a ticked, locked box before its
// turn. G_1 shows three states side by side: its ortho done, its VRML at step 2 in work, its
// mosaic not selected.
TEST(OptionsPage, RunningFormWithEveryCellKind) {
  const std::vector<LogJob> jobs = {
      // everything made before the run, nothing selected
      Job("A_1.plf", 10, 2, kEveryFile, {}, -1, true, true),
      Job("A_2.plf", 9, 0, {kCleanTif, kOrthoTif, kMosaicTif}),
      // everything made in this run
      Job("B_1.plf", 3, 1, {kCleanTif, kOrthoTif, kOrthoWrl, kMosaicTif}, kEveryProduct),
      Job("C_1.plf", 4, 1, {}, kEveryProduct, 0),  // its Clean being made, the rest to come
      Job("D_1.plf", 5, 1),                        // nothing selected
      // its group's mosaic being made at the next row
      Job("E_1.plf", 6, 2, {kOrthoTif}, {Product::kMosaic}),
      Job("E_2.plf", 7, 0, {kOrthoTif}, {Product::kMosaic}, 3),
      Job("F_1.plf", 8, 1, {}, {Product::kOrtho}, 1),  // its Ortho being made
      Job("G_1.plf", 9, 1, {kOrthoTif}, {Product::kOrtho, Product::kVrml}, 2),  // its VRML
  };

  const std::string tiff = "    <td>tiff</td>\n";
  // E_1 and E_2 are one group. Step 3 belongs to E_2, yet the busy picture stands in E_1, whose
  // cell spans both rows. B_1 is a group of one, and its finished mosaic still gets a rowspan, of
  // 1.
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

  // Compared whole, without WithoutScript, so a script block in the running form would fail the
  // test.
  EXPECT_EQ(GenerateOptionsPage({.input_dir = "/in/",
                                 .output_dir = "/out/",
                                 .busy = true,
                                 .jobs = jobs,
                                 .version = "v2.9"}),
            expected);
}

TEST(OptionsPage, EmptyTableShowsTheRedRow) {
  // The span of 6 is the number of columns in PageTop: the log file, the strip, Clean, Ortho, VRML
  // and the mosaic.
  const std::string row =
      "<tr align=center><td colspan=6><font color=red><b>There are no log files in input "
      "directory.</b></font></td></tr>\n";
  for (const bool busy : {false, true}) {
    // Without rows the idle page still has its script, with an empty switch. It is short enough to
    // write out, so here the page is compared with its script block in place.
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
  // The name holds the five characters that need escaping in HTML. With every file and the strip
  // present, the idle page uses it as text and inside link attributes.
  const std::vector<LogJob> jobs{Job("<script>x'y\"&_1.plf", 1, 1, kEveryFile, {}, -1, true, true)};
  const std::string title = "&lt;script&gt;x&#39;y&quot;&amp;_1";
  // The mosaic is named after the group, which is the log name without the "_1" at its end.
  const std::string group = "&lt;script&gt;x&#39;y&quot;&amp;";
  for (const bool busy : {false, true}) {
    const std::string page = GenerateOptionsPage({.input_dir = "/in\"<b>/",
                                                  .output_dir = "/o&'o/",
                                                  .busy = busy,
                                                  .jobs = jobs,
                                                  .version = "v2.9"});
    // The search goes on into the name's own text, because the idle page has script tags of its
    // own that a search for the bare tag would find.
    EXPECT_EQ(page.find("<script>x"), std::string::npos);
    EXPECT_EQ(page.find("/in\""), std::string::npos);
    EXPECT_EQ(page.find("/o&'o/"), std::string::npos);
    EXPECT_NE(page.find("<td width=\"200\">/in&quot;&lt;b&gt;/</td>"), std::string::npos);
    EXPECT_NE(page.find("<td width=\"200\">/o&amp;&#39;o/</td>"), std::string::npos);
    EXPECT_NE(page.find("<b>" + title + "</b> (1)"), std::string::npos);
    // The running form has no links, so paths inside attributes can be checked in the idle form
    // alone.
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
    // Written raw, the quote would end the value attribute early. The text is not a real zone
    // name: the page shows what it is given and does not judge it. "UTC" is expected in the
    // placeholder although a zone is set.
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
