/*
 * Builds the HTML of the help page as one string. GenerateHelpPage writes the head, the banner and
 * the log naming rules, then a heading and a text for each processing option, and hands the same
 * string to AppendPackageHelp for the GIS, heat map and incident sections before closing with the
 * Back form. The order of the appends is the order on screen, and nothing is escaped, so the texts
 * must themselves be valid HTML. No input is read, so every call gives the same page.
 */
#include "app/help_page.h"

namespace cg {

namespace {

// What the GIS files, the heat map and the incident package are, for those who hand them on.
void AppendPackageHelp(std::string& page) {
  // Every section here is a heading followed by one text, added at the end of the caller's page.
  // No html or body tag is opened or closed, so the call has to come while the caller's body is
  // still open.
  page += "<h3 align=\"Left\">Geometry</h3>\n";
  // Neighbouring literals are joined with nothing between them, so each piece needs its own space
  // at the end: without it "or " and "exact" would read "orexact".
  page +=
      "How the scanner's lines are placed on the ground: classic, as the orthos always were, or "
      "exact. The choice holds for the orthos, mosaics and heat maps made after it.\n";
  page += "<h3 align=\"Left\">GIS Files</h3>\n";
  page +=
      "With GIS exports ticked, the folder gis beside the products holds each ortho and the "
      "mosaic as north-up Cloud Optimized GeoTIFFs with KMZ overlays, in WGS 84 / UTM of the "
      "strip's zone unless an Output CRS is given (a projected EPSG:n, for example EPSG:7855, "
      "GDA2020 / MGA zone 55; also the profile's [Export] Crs= or process --crs). The system "
      "menu's GIS files... lists them.\n";
  page += "<h3 align=\"Left\">Heat Map</h3>\n";
  page +=
      "With heat map ticked, each run and each mission gets a heat map as a GeoPackage and a "
      "KMZ: the Heat Perimeter, Intense Heat, Scattered Heat and Isolated Heat Sources found "
      "in the infrared counts.\n";
  page += "<h3 align=\"Left\">Incident Package</h3>\n";
  // The option and profile names are repeated here as plain text, with nothing tying them to the
  // code that reads them; renaming one means changing this text too.
  page +=
      "Make incident package, beside a mission's mosaic, makes the package from the mission's "
      "heat map into the folder incident, its files named by the flight's date and time and the "
      "incident's name: the PDF map, the heat layers as a styled GeoPackage, as shapefiles in a "
      "zip and as a KMZ, and the interpreter's log, each linked beside the mosaic once made. "
      "The incident's name, number and interpreter are typed on this page (also the profile's "
      "[Incident] section or the options of process: --incident-name, --incident-number, "
      "--interpreter); process --previous names the previous night's package so that the log "
      "reports the growth.\n";
  page += "<h3 align=\"Left\">PDF Map</h3>\n";
  page +=
      "A georeferenced PDF on Letter or A4 paper (Paper: chosen by the place, or always one of "
      "them), turned to fit the fire: the imagery with the heat layers, roads and rivers, a "
      "latitude/longitude grid, scale bars in miles and kilometres, a north arrow, the legend "
      "and a title block with the acres and hectares inside the heat perimeter. Map apps on "
      "phones show their own position on it; its second page is the interpreter's log.\n";
  page += "<h3 align=\"Left\">Interpreter's Map</h3>\n";
  // What is said about the incident package matches IncidentPackageFollower::FollowCorrections,
  // which makes the package again when its PDF is already in the output directory. It declines
  // while products are being made.
  page +=
      "The map link beside a run's ortho or a mission's mosaic (or Map... in the system menu) "
      "shows the imagery with its heat. There an isolated heat source can be rejected or added "
      "and the outlines reshaped; Save writes the corrected heat map, the mission's merged one "
      "and, when it exists, the incident package again, and notes each change in the "
      "interpreter's log.\n";
}

}  // namespace

std::string GenerateHelpPage() {
  std::string page;
  page += "<html>\n";
  page += "<head>\n";
  page += "\t<title>Cindral Ground Help</title>\n";
  page += "</head>\n";
  // A res: address names a program file, then a resource type and a resource id, with # marking a
  // number. The page therefore depends on that file name and those ids staying as they are in the
  // program's resources.
  page += "<body background=\"res://CindralGroundHtml.exe/#2/#129\">\n";
  // The help text keeps its own version line; it has not changed since that release.
  page += "<font size=\"-1\">v2.8a2</font>\n";
  page += "<img src=\"res://CindralGroundHtml.exe/GIF/#131\" width=\"173\" height=\"103\">\n";
  page += "<hr size=\"2\" width=\"314\" align=\"Left\" color=red>\n";

  // ScanInputDirectory supplies the rows described here. Its record count is the file size divided
  // by kTableRecordBytes, so a log of 856000 bytes counts 100 records.
  page +=
      "The Cindral Ground software is used to process the captured infrared data from the "
      "aircraft and provided to the ground via a Mission CD-ROM. "
      "Each row of the table on the options page is one log file, named "
      "<b>yymodd_hhmi_MsnName_RunNum</b>: <b>yy</b> is the year, <b>mo</b> the month, "
      "<b>dd</b> the day, <b>hh</b> the hour and <b>mi</b> the minute the run was recorded, "
      "<b>MsnName</b> is the name of the mission and <b>RunNum</b> the number of the run, "
      "which is also the number of the strip chart printed for it on the aircraft. "
      "The number in parentheses after each name is the number of records in the log file; "
      "it also gives a relative idea of how long the log will take to process. "
      "<font color=red><b><i>There may not be a log file for every strip chart, so the run "
      "numbers might not be consecutive.</i></b></font>\n";

  page += "<p>  \n";
  // Worked from the pattern above: 030722 is yy, mo and dd, 2104 is hh and mi, VadavirEzovo is
  // MsnName and the last 1 is RunNum. A change to the pattern needs the same change here.
  page +=
      "For example, the log file <b>030722_2104_VadavirEzovo_1</b> was created in 20<b>03</b>, "
      "on <b>07</b> (July) <b>22</b>, at 9:04pm (<b>21:04</b>).\n";
  page += "<p>  \n";
  page += "The processing options available are as follows:\n";

  page += "<h3 align=\"Left\">Input Path</h3>\n";
  page +=
      "Specifies the directory where the Cindral log files can be found that are to be "
      "processed. Press its Browse button to choose another directory.\n";

  page += "<h3 align=\"Left\">Output Path</h3>\n";
  page +=
      "Specifies the directory that receives the image files made from the logs. Press its "
      "Browse button to choose another directory; the choice is remembered.\n";

  page += "<h3 align=\"Left\">Clean</h3>\n";
  page +=
      "Each log file will be re-processed as a single strip chart image that is automatically "
      "corrected for IR signal stabilization, image brightness, and image contrast. "
      "It usually looks better than the strip chart printed on the aircraft, because the "
      "corrections are worked out from the data of the whole run instead of only the lines "
      "seen so far.\n";

  page += "<h3 align=\"Left\">Ortho</h3>\n";
  page +=
      "Each log file will be rectified and projected orthographically, removing all distortion "
      "caused by aircraft position and attitude, the geometry of wide-angle line scanners, and "
      "terrain variations. "
      "The result is a map-accurate image, and this processing is required before the VRML "
      "and Include In Mosaic options can be used.\n";

  page += "<h3 align=\"Left\">VRML</h3> \n";
  page +=
      "Makes a three-dimensional model of the ortho image that can be viewed and flown "
      "around in a web browser with a VRML plug-in. The image is cut into tiles of 256x256 "
      "pixels, which are draped over the terrain elevations of the National Elevation Dataset "
      "(NED).\n";

  page += "<h3 align=\"Left\">Include In Mosaic</h3>\n";
  page +=
      "Adds the ortho image to a larger mosaic image that joins the runs of the mission and "
      "covers a larger area. Unless there is a reason to leave a run out, it is best to "
      "include every ortho image.\n";

  page += "<h3 align=\"Left\">Datum</h3>\n";
  page +=
      "The selected option specifies the horizontal datum used for all image products "
      "created.\n";

  page += "<h3 align=\"Left\">Projection</h3>\n";
  // With an average longitude of 113.6 west the TM central meridian is 114 west. UTM zones are 6
  // degrees wide and two of them meet at 114 west, so an image from 113.9 to 114.1 west lies in
  // both and has no single UTM meridian.
  page +=
      "TM is the Transverse Mercator projection: a grid in meters centred on a central "
      "meridian. The Central Meridian is calculated as the nearest whole-number longitude "
      "closest to the average longitude of the image area. "
      "Geo is a grid of latitude and longitude. "
      "UTM is Transverse Mercator with the central meridian of the UTM zone the image lies in. "
      "<font color=red><b>If the image area crosses a UTM zone boundary, then the UTM option "
      "will not be available.</b></font>\n";

  AppendPackageHelp(page);

  // The form has no action, so it posts to the page's own address. The posted data carries
  // ReturnFromHelp=Back, and that name is what tells this button from another one.
  page += "<form method=post><input name=\"ReturnFromHelp\" type=submit value=\"Back\"></form>\n";
  page += "</body>\n";
  page += "</html>\n";
  return page;
}

}  // namespace cg
