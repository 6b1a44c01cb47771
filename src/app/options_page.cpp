/*
 * Builds the whole user interface as one HTML string, from the job rows and settings handed in,
 * and changes nothing outside that string. The page functions append their parts in reading order,
 * while the cell functions each return the text of one table cell. A busy flag picks between an
 * idle form with links and boxes to tick and a running form whose fields are locked. The row
 * number, counted from 1, ties everything together: it names the boxes, the script's cases and the
 * fields the browser posts, so all of them must count the same job list in the same order.
 */
#include "app/options_page.h"

#include <algorithm>

#include "app/html_text.h"
#include "util/markup_text.h"
#include "util/paths.h"

namespace cg {

namespace {

constexpr std::string_view kHeaderCellBackground =
    "background=\"res://CindralGroundHtml.exe/#2/#132\"";

// Cells shared by several columns.
constexpr std::string_view kDone =
    "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#134\"></td>\n";
constexpr std::string_view kBusy =
    "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#138\"></td>\n";
constexpr std::string_view kNone =
    "    <td><img src=\"res://CindralGroundHtml.exe/GIF/#136\"></td>\n";

// The check box of the product's column in row n (named "C3" for Clean of row 3), with `extra`
// after its id and `cell_attributes` on its cell.
std::string Box(Product product, int n, std::string_view extra,
                std::string_view cell_attributes = "") {
  // The same text serves as name, which the browser posts, and as id, which the page's script
  // looks up; the script spells out V and M followed by the row number, so those letters must stay
  // in step with it.
  const std::string name = InfoOf(product).letter + std::to_string(n);
  return "\t<td" + std::string(cell_attributes) + "><input type=checkbox name=\"" + name +
         "\" id=\"" + name + "\"" + std::string(extra) + "></td>\n";
}
// Both start with a space because they are put straight after the id's closing quote. A browser
// does not post a disabled box, so these ticks only show what was selected.
constexpr std::string_view kOnOff = " checked disabled";
constexpr std::string_view kOff = " disabled";
// A log's product in the running form: done when selected and made, `made` when made before the
// run, busy while being made, else its box, or `unselected` (when given) if it is not selected.
std::string RunningCell(Product product, const LogJob& job, int n, std::string_view made,
                        std::string_view unselected = {}) {
  // The first file listed for a product stands for the whole product. It is tested before Step
  // because Step may still name the product made last, which would otherwise go on showing as busy
  // after its file is there.
  if (job.Has[InfoOf(product).files.front().file]) {
    return std::string(job.Want[product] ? kDone : made);
  }
  // Reached only while the product's first file is absent, so busy wins over the ticked box of a
  // product still waiting its turn.
  if (job.Step == static_cast<int>(product)) return std::string(kBusy);
  if (job.Want[product]) return Box(product, n, kOnOff);
  return unselected.empty() ? Box(product, n, kOff) : std::string(unselected);
}
// The red cell of a box whose product would lack elevation data, with the tooltip saying so.
std::string RedBox(Product product, int n, std::string_view tooltip, std::string_view extra) {
  // `extra` decides whether the box can be ticked at all: the ortho and vrml cells pass kOff,
  // while the mosaic cell passes nothing and leaves its box usable.
  return "<span title=\"" + std::string(tooltip) + "\">" +
         Box(product, n, extra, " bgcolor=#FF6666") + "</span>\n";
}

// A world is made from an ortho made in the same run: ticked beside an existing ortho, it makes
// the ortho again with it.
constexpr std::string_view kVrmlRemakesOrtho =
    " The ortho of this log is made again \n together with its vrml. ";

// What the page needs of one row, with the outside texts already escaped.
struct RowView {
  // A reference into the caller's job list, so a RowView must not outlive the row it was made for;
  // the two texts below are its own copies.
  const LogJob& job;
  int n;              // row number from 1
  std::string title;  // escaped file title
  std::string group;  // escaped group name
};

// Writes one script function with a case per row. Each call flips that row's flag and sets the
// dependent boxes to match: for row 3 with no ortho, vrml or mosaic, the first click on its ortho
// box unlocks and ticks V3 and unlocks M3 without ticking it, and the second click clears and
// locks both.
void AppendScriptBlock(std::string& page, std::span<const LogJob> jobs) {
  page += "\t<script type=\"text/javascript\">\n";
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // Starts false to agree with the ortho box, which the idle form writes unticked. The script
    // never reads the box itself, only this flag.
    page += FillRow("\t\tvar Log%dOrtho=false;\n", static_cast<int>(i + 1));
  }
  page += "\t\tfunction showOptions (objName) {\n";
  page += "\t\t\tswitch (objName) {\n";
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const LogJob& job = jobs[i];
    const int n = static_cast<int>(i + 1);
    // A row without an ortho gets its VRML box with the ortho; a row without a mosaic gets its
    // mosaic box.
    const bool vrml_follows = !job.Has[ProductFile::kOrthoTif] && !job.Has[ProductFile::kOrthoWrl];
    // The script may name only boxes the page really has. Where a mosaic exists, MosaicCell writes
    // links or nothing instead of an M box, so looking it up would give null and the assignment
    // would stop the script. The test of the vrml file above guards the V box in the same way.
    const bool mosaic_follows = !job.Has[ProductFile::kMosaicTif];
    page += FillRow("\t\t\t\tcase \"Log%d\":\n", n);
    page += FillRow("\t\t\t\t\tif (!Log%dOrtho) {\t// it's off, turn it on\n", n);
    if (vrml_follows) {
      page += FillRow("\t\t\t\t\t\tdocument.getElementById ('V%d').disabled = false;\n", n);
      page += FillRow("\t\t\t\t\t\tdocument.getElementById ('V%d').checked = 1;\n", n);
    }
    if (mosaic_follows) {
      page += FillRow("\t\t\t\t\t\tdocument.getElementById ('M%d').disabled = false;\n", n);
    }
    page += "\t\t\t\t\t\t}\n";
    page += "\t\t\t\t\telse {\t\t// it's on, turn it off\n";
    if (vrml_follows) {
      // Locking alone would leave the tick visible, and it would count again once the box is
      // unlocked, so the tick is cleared too.
      page += FillRow("\t\t\t\t\t\tdocument.getElementById ('V%d').checked = 0;\n", n);
      page += FillRow("\t\t\t\t\t\tdocument.getElementById ('V%d').disabled = true;\n", n);
    }
    if (mosaic_follows) {
      page += FillRow("\t\t\t\t\t\tdocument.getElementById ('M%d').checked = 0;\n", n);
      page += FillRow("\t\t\t\t\t\tdocument.getElementById ('M%d').disabled = true;\n", n);
    }
    page += "\t\t\t\t\t\t}\n";
    // Both placeholders take the same row number. The flip stands after the if and else, so it
    // happens on every call, even for a row where both branches are empty.
    page += FillRow("\t\t\t\t\tLog%dOrtho = !Log%dOrtho;\n", n);
    page += "\t\t\t\tbreak;\n";
  }
  page += "\t\t\t}\n";
  page += "\t\t}\n";
  page += "\t</script>\n";
}

// The two Browse buttons are submit buttons of the surrounding form, so pressing one posts the
// other fields of the form along with the button's own name. They are locked during a run, when
// the directories are in use.
void AppendPathTable(std::string& page, const OptionsPageInput& input) {
  const std::string_view disabled = input.busy ? " disabled" : "";
  page += "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n";
  page += "\t<tr>\n";
  page += FillPattern("\t\t<td %s><b>Input Path: </b></td>\n", {kHeaderCellBackground});
  page += "\t\t<td width=\"200\">" + HtmlText(input.input_dir) + "</td>\n";
  page += FillPattern(
      "\t\t<td><input type=submit name=\"BrowseSrc\" value=\"Browse ...\"%s></td>\n", {disabled});
  page += "\t</tr>\n";
  page += "\t<tr>\n";
  page += FillPattern("\t\t<td %s><b>Output Path: </b></td>\n", {kHeaderCellBackground});
  page += " \t\t<td width=\"200\">" + HtmlText(input.output_dir) + "</td>\n";
  page += FillPattern(
      "\t\t<td><input type=submit name=\"BrowseDest\" value=\"Browse ...\"%s></td>\n", {disabled});
  page += "\t</tr>\n";
  page += "</table>\n";
  page += "<p>\n";
}

// The headings must stay in the order in which AppendJobTable appends its cells: original strip,
// clean, ortho, vrml, mosaic, after the log's own column.
void AppendJobTableHeader(std::string& page) {
  struct Column {
    // Holds an opening span tag, not bare text; the loop below closes it after the heading, so
    // every entry needs one.
    std::string_view tooltip;
    std::string_view heading;
  };
  static constexpr Column kColumns[] = {
      {" <span title=\" The original strip chart image \n created on the aircraft. \">",
       "Orig<br>Strip"},
      {" <span title = \" Image corrected by signal statistics \n over the entire log file. \">",
       "Clean"},
      {" <span title = \" Geographically positioned, orthorectified image \n with all scanner "
       "geometry, aircraft position and attitude, \n and terrain distortions removed. \">",
       "Ortho"},
      {" <span title = \" Virtual Reality Modeling Language model in \n 3-dimensions under user "
       "control of orthorectified \n image draped over terrain. \">",
       "Vrml<br>(3D)"},
      {" <span title = \" Include an ortho image as part of a \n larger mosaic image. \">",
       "Include In<br>Mosaic"},
  };
  page += "<table bgcolor=white border=2 cellspacing=4 cellpadding=4>\n";
  page += FillPattern("\t<th %s>Log File (num records)</th>\n", {kHeaderCellBackground});
  for (const Column& column : kColumns) {
    page += column.tooltip;
    page += FillPattern("\t<th %s>%s</th>\n", {kHeaderCellBackground, column.heading});
    page += " </span>";
  }
}

// Unlike the other products, the strip is linked from the input directory. As in the other cells,
// the running form shows the word without a link.
std::string OrigStripCell(const RowView& row, const OptionsPageInput& input) {
  if (!row.job.HasOrigStrip) return std::string(kNone);
  if (input.busy) return "\t<td>tiff</td>\n";
  return FillPattern("\t<td><a href=\"%s%s.tif\" target=_blank>tiff</a></td>\n",
                     {HtmlText(input.input_dir), row.title});
}

// Only the tif decides whether the clean image counts as made. A jpg without its tif still gives a
// box, and once the tif exists the idle form gives links and no box, so it cannot be selected
// again from here.
std::string CleanCell(const RowView& row, const OptionsPageInput& input) {
  const LogJob& job = row.job;
  const bool jpg = job.Has[ProductFile::kCleanJpg];
  if (input.busy) {
    return RunningCell(Product::kClean, job, row.n,
                       jpg ? "    <td>tiff&nbsp;jpg</td>\n" : "    <td>tiff</td>\n");
  }
  if (!job.Has[ProductFile::kCleanTif]) return Box(Product::kClean, row.n, "");
  const std::string out = HtmlText(input.output_dir);
  std::string cell = "    <td>";
  cell += FillPattern("<a href=\"%s%s_clean.tif\" target=_blank>tiff</a>\n", {out, row.title});
  if (jpg) {
    cell += FillPattern("&nbsp;<a href=\"%sjpeg/%s_clean.jpg\" target=_blank>jpg</a>",
                        {out, row.title});
  }
  return cell + "</td>\n";
}

// The ortho's GIS overlay and heat map where they exist, and, when the ortho lacks files its
// maker writes (a program killed while exporting, exports turned on since), its box to make
// it again.
std::string OrthoExportLinks(const RowView& row, const OptionsPageInput& input) {
  const LogJob& job = row.job;
  const std::string gis = HtmlText(input.output_dir) + "gis/";
  std::string links;
  if (job.Has[ProductFile::kOrthoKmz]) {
    links += FillPattern("    &nbsp;<a href=\"%s%s_ortho.kmz\" target=_blank>gis</a>\n",
                         {gis, row.title});
  }
  if (job.Has[ProductFile::kHeatKmz]) {
    links += FillPattern("    &nbsp;<a href=\"%s%s_heat.kmz\" target=_blank>heat</a>\n",
                         {gis, row.title});
  }
  // What counts as missing depends on the extra files asked for, so turning on an export can make
  // a finished ortho show this box although none of its files has been lost.
  const auto missing = MissingFiles(InfoOf(Product::kOrtho), job.Has, input.extra_files);
  // Making the ortho again needs the elevation data, so without it the gaps are not offered.
  if (missing.empty() || !job.HasNed) return links;
  std::string names;
  for (const ProductFileInfo* file : missing) {
    names += " " + HtmlText(ProductFilePath(file->file, job.FileName, "")) + " \n";
  }
  // Uses the very name of the ordinary ortho box, so a tick posts the same request. The two never
  // meet in one row: OrthoCell writes that box only when the tif is absent and calls this function
  // only when it is present. No click handler is needed, as the script at the end of the page has
  // already unlocked the row's mosaic box.
  const std::string name = InfoOf(Product::kOrtho).letter + std::to_string(row.n);
  return links + "    <br><span title=\" Missing: \n" + names +
         " Tick to make the ortho again with them. \"><input type=checkbox name=\"" + name +
         "\" id=\"" + name + "\">missing</span>\n";
}

// In the idle form a row without an ortho gets a box, live with elevation data and red and locked
// without; a row with one gets links, and perhaps the box for missing files.
std::string OrthoCell(const RowView& row, const OptionsPageInput& input) {
  const LogJob& job = row.job;
  const bool color = job.Has[ProductFile::kColorJpg];
  if (input.busy) {
    return RunningCell(Product::kOrtho, job, row.n,
                       color ? "    <td>tiff color</td>\n" : "    <td>tiff</td>\n");
  }
  if (!job.Has[ProductFile::kOrthoTif]) {
    if (job.HasNed) {
      // The click handler is what unlocks the row's vrml and mosaic boxes. The case name must
      // match the one AppendScriptBlock writes, such as Log3 for row 3.
      return Box(Product::kOrtho, row.n, FillRow(" onclick=showOptions(\"Log%d\")", row.n));
    }
    return RedBox(Product::kOrtho, row.n, " No NED data (terrain \n elevation) available. ", kOff);
  }
  const std::string out = HtmlText(input.output_dir);
  std::string cell =
      FillPattern("    <td><a href=\"%s%s_ortho.tif\" target=_blank>tiff</a>\n", {out, row.title});
  if (color) {
    cell += FillPattern("    &nbsp;<a href=\"%s%s_color.jpg\" target=_blank>color</a>\n",
                        {out + "jpeg/", row.title});
  }
  return cell + OrthoExportLinks(row, input) + "</td>\n";
}

std::string VrmlCell(const RowView& row, const OptionsPageInput& input) {
  const LogJob& job = row.job;
  // A VRML model is made only together with a new ortho.
  const bool ortho_made = job.Has[ProductFile::kOrthoTif];
  if (input.busy) {
    // During a run, an unselected vrml beside an existing ortho shows the same picture as an
    // absent strip; without an ortho the view is empty and RunningCell falls back to a locked,
    // unticked box.
    return RunningCell(Product::kVrml, job, row.n, "    <td>view</td>\n",
                       ortho_made ? kNone : std::string_view());
  }
  // Tested before the ortho, so a model whose ortho tif is gone is still linked. AppendScriptBlock
  // relies on this: it leaves the V box alone for such a row.
  if (job.Has[ProductFile::kOrthoWrl]) {
    return FillPattern("    <td><a href=\"%s%s_ortho.wrl\" target=_blank>view</a></td>\n",
                       {HtmlText(input.output_dir) + "vrml/", row.title});
  }
  // Starts locked and is opened by showOptions when the ortho is ticked. Elevation data needs no
  // test here, because without it the ortho's own box is locked and the script is never called for
  // the row.
  if (!ortho_made) return Box(Product::kVrml, row.n, kOff);
  if (!job.HasNed) {
    return RedBox(Product::kVrml, row.n, " No NED data (terrain \n elevation) available. ", kOff);
  }
  return "<span title=\"" + std::string(kVrmlRemakesOrtho) + "\">" +
         Box(Product::kVrml, row.n, "") + "</span>\n";
}

// The rows of a mosaic group are those with the same group name.
template <typename Predicate>
bool AnyRowOfGroup(std::span<const LogJob> jobs, std::string_view group, Predicate predicate) {
  // Compares raw group names, so callers must pass the result of GroupName and not RowView's
  // escaped group, which would fail to match whenever escaping changes a character. Every call
  // walks the whole job list.
  return std::any_of(jobs.begin(), jobs.end(), [&](const LogJob& job) {
    return GroupName(job.FileName) == group && predicate(job);
  });
}

// The links to a group's incident package where it exists, and the button that makes it (again)
// from the group's heat map.
std::string PackageLinks(const RowView& row, const OptionsPageInput& input) {
  const LogJob& job = row.job;
  // The leading line breaks double as a marker: if the cell still equals them after the links,
  // nothing was added, and without a heat map the function then returns an empty text instead of
  // stray breaks.
  std::string cell = "<br><br>";
  if (job.Has[ProductFile::kPackagePdf]) {
    cell += "Incident package:";
    for (const ProductFileInfo& file : InfoOf(Product::kPackage).files) {
      // The pdf decides whether the list appears at all, but each further file is linked only if
      // it is present itself.
      if (!job.Has[file.file]) continue;
      cell += FillPattern(
          "&nbsp;<a href=\"%s\" target=_blank>%s</a>",
          {HtmlText(ProductFilePath(file.file, job.FileName, input.output_dir)), file.mark});
    }
    cell += "<br>\n";
  }
  // It is made from the group's heat map.
  if (!job.Has[ProductFile::kGroupHeatGpkg]) return cell == "<br><br>" ? "" : cell;
  // A submit button is posted only when it is the one pressed, so other groups' buttons stay out
  // of the form data. Its value "on" is also what a browser sends for a ticked box without a
  // value, so the request looks like a box's.
  const std::string name = InfoOf(Product::kPackage).letter + std::to_string(row.n);
  return cell + "<button type=submit name=\"" + name + "\" value=\"on\">Make incident " +
         "package</button>\n";
}

// One cell spans the whole group where the group's mosaic exists or is being made; it sits on
// the group's first row (the one with the group size) and the other rows have none.
std::string MosaicCell(const RowView& row, const OptionsPageInput& input) {
  // The table keeps its shape only if a group's rows are adjacent, agree on whether the mosaic
  // exists, and carry the size on the first row alone. With a group of three in rows 4 to 6, row 4
  // writes a cell spanning 3 and rows 5 and 6 write none; a cell from row 5 would land in an extra
  // column.
  const LogJob& job = row.job;
  const bool first_of_group = job.MosaicGroupSize > 0;
  const std::string span = std::to_string(job.MosaicGroupSize);
  if (!input.busy) {
    if (!job.Has[ProductFile::kMosaicTif]) {
      // Written locked in both cases. With an ortho present the script at the end of the page
      // unlocks it; without one it waits for a tick on the ortho's box.
      if (!job.Has[ProductFile::kOrthoTif] || job.HasNed) return Box(Product::kMosaic, row.n, kOff);
      // Here the ortho exists and only the mosaic's vrml would lack elevation data, so the box is
      // red as a warning but can be ticked.
      return RedBox(
          Product::kMosaic, row.n,
          " No NED data (terrain \n elevation) available for \n creation of mosaic vrml. ", "");
    }
    if (!first_of_group) return {};
    const std::string out = HtmlText(input.output_dir);
    std::string cell = FillPattern("    <td rowspan=\"%d\">", {span});
    cell += FillPattern("<a href=\"%s%s_mosaic.tif\" target=_blank>tiff</a>\n", {out, row.group});
    if (job.Has[ProductFile::kMosaicJpg]) {
      cell += FillPattern("<br><br><a href=\"%sjpeg/%s_mosaic.jpg\" target=_blank>jpg</a>\n",
                          {out, row.group});
    }
    if (job.Has[ProductFile::kMosaicWrl]) {
      cell += FillPattern("<br><br><a href=\"%svrml/%s_mosaic.wrl\" target=_blank>vrml</a>\n",
                          {out, row.group});
    }
    return cell + PackageLinks(row, input) + "</td>\n";
  }
  const std::string group = GroupName(job.FileName);
  if (job.Has[ProductFile::kMosaicTif]) {
    if (!first_of_group) return {};
    // Any row of the group may carry the selection, so all are asked: if only row 5 of rows 4 to 6
    // was ticked, row 4 still shows the group's mosaic as done. If none was, the mosaic dates from
    // before the run and its formats are named instead.
    if (AnyRowOfGroup(input.jobs, group,
                      [](const LogJob& j) { return j.Want[Product::kMosaic]; })) {
      return FillPattern(
          "    <td rowspan=\"%d\"><img src=\"res://CindralGroundHtml.exe/GIF/#134\"></td>\n",
          {span});
    }
    return FillPattern("    <td rowspan=\"%d\">", {span}) + "tiff" +
           (job.Has[ProductFile::kMosaicJpg] ? "<br><br>jpg" : "") +
           (job.Has[ProductFile::kMosaicWrl] ? "<br><br>vrml" : "") + "</td>\n";
  }
  // One row at the mosaic step turns the whole group into a single busy cell. Until then each row
  // keeps its own locked box, ticked if that row was selected.
  const auto making = [](const LogJob& j) { return j.Step == static_cast<int>(Product::kMosaic); };
  if (AnyRowOfGroup(input.jobs, group, making)) {
    if (!first_of_group) return {};
    return FillPattern(
        "    <td rowspan=\"%d\"><img src=\"res://CindralGroundHtml.exe/GIF/#138\"></td>\n", {span});
  }
  return Box(Product::kMosaic, row.n, job.Want[Product::kMosaic] ? kOnOff : kOff);
}

void AppendJobTable(std::string& page, const OptionsPageInput& input) {
  AppendJobTableHeader(page);
  for (std::size_t i = 0; i < input.jobs.size(); ++i) {
    const LogJob& job = input.jobs[i];
    // The braces fill RowView's members in order. Both names are escaped once here, so the cell
    // functions insert them as they are; escaping them again would spoil names with special
    // characters.
    const RowView row{job, static_cast<int>(i + 1), HtmlText(FileTitle(job.FileName)),
                      HtmlText(GroupName(job.FileName))};
    page += "<tr align=center>\n";
    page += FillPattern("\t<td align=left><b>%s</b> (%i)</td>\n",
                        {row.title, std::to_string(job.NumRecords)});
    page += OrigStripCell(row, input);
    page += CleanCell(row, input);
    page += OrthoCell(row, input);
    page += VrmlCell(row, input);
    page += MosaicCell(row, input);
    page += "</tr>\n";
  }
  // The span of 6 covers the log column and the five product columns, and must follow kColumns if
  // a column is added.
  if (input.jobs.empty()) {
    page +=
        "<tr align=center><td colspan=6><font color=red><b>There are no log files in input "
        "directory.</b></font></td></tr>\n";
  }
  page += "</table>\n";
}

// In the idle form only the ticked choices can be posted, since the others are disabled; in the
// running form the ticked ones are disabled too.
void AppendMapTable(std::string& page, bool busy) {
  // Opens a span that each use closes at the end of its own text.
  constexpr std::string_view kUnavailable =
      "<span title=\"This option is not currently available.\">";
  page += "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n";
  page += "<tr>\n";
  page += FillPattern("\t<td %s><b>Datum:</b> </td> \n", {kHeaderCellBackground});
  if (busy) {
    page += "\t<td><input type=radio name=\"Datum\" value=\"84\" checked disabled>WGS-84</td>\n";
    page += "\t<td><input type=radio name=\"Datum\" value=\"83\" disabled>NAD-83</td>\n";
    page += "\t<td><input type=radio name=\"Datum\" value=\"27\" disabled>NAD-27</td>\n";
  } else {
    page += "\t<td><input type=radio name=\"Datum\" value=\"84\" checked>WGS-84</td>\n";
    page += std::string(kUnavailable) +
            "\t<td><input type=radio name=\"Datum\" value=\"83\" disabled>NAD-83</td>\n</span>";
    page += std::string(kUnavailable) +
            "\t<td><input type=radio name=\"Datum\" value=\"27\" disabled>NAD-27</td>\n</span>";
  }
  page += "</tr>\n";
  page += "<tr>\n";
  page += FillPattern("\t<td %s><b>Projection:</b>\n", {kHeaderCellBackground});
  if (busy) {
    page += "\t<td><input type=radio name=\"Proj\" value=\"T\" checked disabled>TM</td>\n";
    page += "\t<td><input type=radio name=\"Proj\" value=\"G\" disabled>Geo</td>\n";
    page += "\t<td><input type=radio name=\"Proj\" value=\"U\" disabled>UTM</td>\n";
  } else {
    page += "\t<td><input type=radio name=\"Proj\" value=\"T\" checked>TM</td>\n";
    page += std::string(kUnavailable) +
            "\t<td><input type=radio name=\"Proj\" value=\"G\" disabled>Geo</td>\n</span>";
    page += std::string(kUnavailable) +
            "\t<td><input type=radio name=\"Proj\" value=\"U\" disabled>UTM</td>\n</span>";
  }
  page += "</tr>\n";
  page += "</table>\n";
  page += "<p>\n";
}

// The zone whose clocks the logs' names (yymodd_hhmi) read; left empty, the machine's.
void AppendTimeZoneTable(std::string& page, const OptionsPageInput& input) {
  page += "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n";
  page += "<tr>\n";
  page += FillPattern("\t<td %s><b>Time zone:</b> </td>\n", {kHeaderCellBackground});
  // The machine's zone is given as a placeholder and not as the value: the browser shows it in an
  // empty field but posts an empty text, so leaving the field alone does not fix the mission to
  // this machine's zone.
  page +=
      "\t<td title=\"The time zone of the "
      "clocks the log names were read on (an IANA name such as America/Los_Angeles); empty: "
      "this machine's.\"><input type=text name=\"TimeZone\" size=\"28\" value=\"" +
      HtmlText(input.time_zone) + "\" placeholder=\"" + HtmlText(input.machine_time_zone) +
      " (this machine's)\"" + (input.busy ? " disabled" : "") + "></td>\n";
  page += "</tr>\n";
  page += "</table>\n";
  page += "<p>\n";
}

// A text field of the settings table with its label.
std::string SettingsTextRow(std::string_view label, std::string_view name, std::string_view value,
                            std::string_view tip, bool busy) {
  // Only `value` is escaped. The label, name and tip go in as they stand, so they must already be
  // fit for HTML, as the literals passed below are. The name is also the id the label points to,
  // and so must be unique on the page.
  return FillPattern("<tr>\n\t<td %s><b><label for=\"%s\">%s</label></b></td>\n",
                     {kHeaderCellBackground, name, label}) +
         FillPattern(
             "\t<td title=\"%s\"><input type=text name=\"%s\" id=\"%s\" size=\"28\" "
             "value=\"%s\"%s></td>\n</tr>\n",
             {tip, name, name, HtmlText(value), busy ? " disabled" : ""});
}

// The leading space lets the word follow the previous attribute directly; the empty text leaves
// the tag unchanged.
std::string_view Checked(bool on) { return on ? " checked" : ""; }

// How the products are made and the incident the package is for, as the profile keeps them.
void AppendSettingsTable(std::string& page, const ProductSettings& settings, bool busy) {
  const std::string_view off = busy ? " disabled" : "";
  const IncidentSettings& incident = settings.incident;
  page += "<table bgcolor=white frame=box rules=rows border=2 cellspacing=4 cellpadding=4>\n";
  page += SettingsTextRow("Incident name:", "IncidentName", incident.name,
                          "The incident the package is made for; empty: the mission's name.", busy);
  page += SettingsTextRow("Incident number:", "IncidentNumber", incident.number,
                          "The incident's number, as on the incident's papers.", busy);
  page += SettingsTextRow("Interpreter:", "Interpreter", incident.interpreter,
                          "Who interpreted the imagery.", busy);
  // Classic is ticked for every mode that is not exact, so one of the two is always chosen.
  const bool exact = settings.geometry == GeometryMode::kExact;
  page += FillPattern("<tr>\n\t<td %s><b>Geometry:</b></td>\n", {kHeaderCellBackground});
  page += FillPattern(
      "\t<td title=\"How the scanner's lines are placed on the ground: classic as the orthos "
      "always were, or exact.\"><input type=radio name=\"Geometry\" value=\"classic\"%s%s>classic"
      "&nbsp;<input type=radio name=\"Geometry\" value=\"exact\"%s%s>exact</td>\n</tr>\n",
      {Checked(!exact), off, Checked(exact), off});
  page += FillPattern("<tr>\n\t<td %s><b>GIS files:</b></td>\n", {kHeaderCellBackground});
  // An unticked box posts nothing at all. The hidden Settings field makes the difference visible:
  // a post with Settings but no Gis means the exports were turned off, while a post with neither
  // came from a form without these fields. It is locked during a run along with the boxes.
  page += FillPattern(
      "\t<td><input type=hidden name=\"Settings\" value=\"1\"%s>"
      "<label><input type=checkbox name=\"Gis\" id=\"Gis\" aria-label=\"GIS exports\"%s%s>GIS "
      "exports</label>&nbsp;"
      "<label><input type=checkbox name=\"Heat\" id=\"Heat\" aria-label=\"Heat map\"%s%s>heat "
      "map</label></td>\n</tr>\n",
      {off, Checked(settings.gis), off, Checked(settings.heat), off});
  page += SettingsTextRow("Output CRS:", "Crs", settings.crs,
                          "The projected CRS of every GIS file, as EPSG:n (EPSG:7855 is GDA2020 "
                          "/ MGA zone 55); empty: WGS 84 / UTM of each strip's zone.",
                          busy);
  page += FillPattern("<tr>\n\t<td %s><b><label for=\"Paper\">Paper:</label></b></td>\n",
                      {kHeaderCellBackground});
  page += FillPattern("\t<td><select name=\"Paper\" id=\"Paper\"%s>", {off});
  // A further paper size needs an entry in this list and a branch in the choice of text, whose
  // last case would otherwise call it A4.
  for (const Paper paper : {Paper::kAuto, Paper::kLetter, Paper::kA4}) {
    const std::string_view word = PaperWord(paper);
    const std::string_view text = paper == Paper::kAuto     ? "Letter in the Americas, else A4"
                                  : paper == Paper::kLetter ? "Letter"
                                                            : "A4";
    page += FillPattern("<option value=\"%s\"%s>%s</option>",
                        {word, paper == incident.paper ? " selected" : "", text});
  }
  page += "</select></td>\n</tr>\n";
  page += "</table>\n";
  page += "<p>\n";
}

// Closes the form that GenerateOptionsPage opens, so everything to be posted must be appended
// before it. In the running form all other fields are disabled, so pressing Stop posts that one
// name only. The idle create button has no name: its post is known by the absence of another
// button's.
void AppendButtons(std::string& page, bool busy) {
  if (busy) {
    page += "<input type=submit value=\"Stop Processing\" name=\"Stop\">&nbsp;&nbsp;\n";
    page += "<input type=submit value=\"Help\" name=\"Help\" disabled>\n";
  } else {
    page += "<input type=submit value=\"Create Selected Products\">&nbsp;&nbsp;\n";
    page += "<input type=submit value=\"Help\" name=\"Help\">\n";
  }
  page += "</form>\n";
}

}  // namespace

std::string GenerateOptionsPage(const OptionsPageInput& input) {
  std::string page;
  // An estimate that saves regrowth, not a limit: 10 logs reserve 8192 + 10 * 1024 = 18432 bytes,
  // and a longer page simply grows the string.
  page.reserve(8192 + input.jobs.size() * 1024);
  page += "<html>\n";
  page += "<head>\n";
  page += "\t<title>Cindral Ground Options</title>\n";
  // The running form has no click handlers and no closing script calls, so it needs no script.
  if (!input.busy) AppendScriptBlock(page, input.jobs);
  page += "</head>\n";
  page += "<body background=\"res://CindralGroundHtml.exe/#2/#129\">\n";
  page += FillPattern("<font size=\"-1\">%s</font>\n", {input.version});
  page += "<img src=\"res://CindralGroundHtml.exe/GIF/#131\" width=\"173\" height=\"103\">\n";
  page += "<hr size=\"2\" width=\"425\" align=\"Left\" color=red>\n";
  // With no action given, the browser posts the form to the page's own address.
  page += "<form method=post>\n";
  AppendPathTable(page, input);
  AppendJobTable(page, input);
  page += "<p>\n";
  AppendMapTable(page, input.busy);
  AppendTimeZoneTable(page, input);
  if (input.settings != nullptr) AppendSettingsTable(page, *input.settings, input.busy);
  AppendButtons(page, input.busy);
  if (!input.busy) {
    // Runs each existing ortho's script case once, so its mosaic box is offered.
    for (std::size_t i = 0; i < input.jobs.size(); ++i) {
      // These calls must follow the table, because the browser runs them as it reads them and the
      // boxes have to exist by then. For row 2 with an ortho and no mosaic, M2 was written locked
      // and is unlocked here; its vrml box is not touched, since the script's case leaves it out
      // when an ortho exists.
      if (input.jobs[i].Has[ProductFile::kOrthoTif]) {
        page += FillRow("<script>showOptions (\"Log%d\")</script>\n", static_cast<int>(i + 1));
      }
    }
  }
  page += "</body>\n";
  page += "</html>\n";
  return page;
}

}  // namespace cg
