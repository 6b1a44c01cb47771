/*
 * Turns the facts of an export into the wording shipped with it: error figures chosen by geometry,
 * the log's times, the program and the CRS. MetadataItems and DescriptionText both start from a
 * filled Provenance and format it, one as key and value pairs, the other as lines of text. Both
 * get their error sentence from AccuracyText, so the two outputs cannot quote different numbers.
 * The functions keep no state; LogTimesText and NowText also depend on the file system, the clock
 * and the machine's zone.
 */
#include "export/provenance.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "logdata/base_doc.h"
#include "logdata/log_times.h"

namespace cg {
namespace {

std::string Metres(double m) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f m", m);
  return text;
}

std::string WholeMetres(double m) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f m", m);
  return text;
}

// The heat maps' isolated sources against the simulated spot fires, metres: the largest
// distance the heat tests measured (simulated two- and three-run missions of several seeds).
double MeasuredHeatLargestM(GeometryMode geometry) {
  return geometry == GeometryMode::kExact ? 3.9 : 12.6;
}

}  // namespace

MeasuredAccuracy MeasuredAccuracyOf(GeometryMode geometry) {
  // Measured by the GIS export accuracy test: a simulated mission of three runs over central
  // Oregon, every seen spot fire's hot blob in the ortho COG against the truth.
  if (geometry == GeometryMode::kExact) return {1.2, 3.4, 3.6};
  // The three numbers fill median_m, p95_m and max_m by position, so reordering the struct's
  // fields would silently mislabel them.
  return {5.4, 9.1, 9.7};
}

// Takes the worse of the two measurements and rounds up, so the promise is never below a measured
// error: exact gives max(3.6, 3.9) = 3.9, hence 4; classic gives max(9.7, 12.6) = 12.6, hence 13.
double ExpectedLargestErrorOf(GeometryMode geometry) {
  const double largest =
      std::max(MeasuredAccuracyOf(geometry).max_m, MeasuredHeatLargestM(geometry));
  return std::ceil(largest);
}

const char* GeometryName(GeometryMode geometry) {
  return geometry == GeometryMode::kExact ? "exact" : "classic";
}

// A datum code other than the two tested gets the GRS 80 text, so a new code needs its own branch
// here.
const char* EllipsoidText(DatumCode datum) {
  return datum == kDatumClarke1866 ? "Clarke 1866 ellipsoid, WGS 84 positions"
         : datum == kDatumWgs84    ? "WGS 84 ellipsoid"
                                   : "GRS 80 ellipsoid, WGS 84 positions";
}

std::string AccuracyText(GeometryMode geometry) {
  const MeasuredAccuracy a = MeasuredAccuracyOf(geometry);
  return "expected up to about " + WholeMetres(ExpectedLargestErrorOf(geometry)) +
         " (median about " + WholeMetres(a.median_m) + ") in the " + GeometryName(geometry) +
         " geometry; measured on simulated missions only, against the simulator's truth: spot "
         "fires in the ortho COGs of a three-run mission over central Oregon a median " +
         Metres(a.median_m) + ", 95% within " + Metres(a.p95_m) + ", largest " + Metres(a.max_m) +
         " (the GIS export accuracy test), isolated heat sources of the heat maps up to " +
         Metres(MeasuredHeatLargestM(geometry)) + " (the heat map tests)";
}

// Either part may be absent: a name without a start time drops the first, a failing stat the
// second, and with neither the text is empty. The name is read in the given zone, the modification
// time is shown in the machine's.
std::string LogTimesText(const std::string& log_path, const TimeZone& zone) {
  std::string text;
  if (NameHasStartTime(log_path)) {
    // The name's minute, yymodd_hhmi, as the clocks of the zone showed it.
    const std::time_t start = LogStartTimeFromName(log_path, zone);
    text = "recorded " + IsoLocalText(start, zone) + " = " + IsoUtcText(start) +
           ", the name read in " + zone.Description();
  }
  struct stat st {};
  if (::stat(log_path.c_str(), &st) == 0) {
    text += (text.empty() ? "" : ", ") + std::string("written ") +
            IsoLocalText(st.st_mtim.tv_sec, TimeZone::Machine());
  }
  return text;
}

std::string NowText() { return IsoLocalText(std::time(nullptr), TimeZone::Machine()); }

std::string ProgramText() {
  return "Cindral Ground " + std::string(CCindralBaseDoc::VersionText());
}

// Northern zones count up from 32600 and southern ones from 32700: 32610 gives zone 10N, 32733
// gives 33S. Codes outside the two UTM ranges are not rejected.
std::string UtmCrsText(int epsg) {
  const bool south = epsg >= 32700;
  const int zone = epsg - (south ? 32700 : 32600);
  char text[96];
  std::snprintf(text, sizeof text, "WGS 84 / UTM zone %d%c (EPSG:%d); horizontal datum WGS 84",
                zone, south ? 'S' : 'N', epsg);
  return text;
}

std::vector<std::pair<std::string, std::string>> MetadataItems(const Provenance& p) {
  const std::string accuracy =
      AccuracyText(p.geometry) + (p.placement.empty() ? "" : "; " + p.placement);
  return {
      {"CINDRAL_PRODUCT", p.product},
      {"CINDRAL_SOURCE", p.source_files},
      {"CINDRAL_SOURCE_TIMES", p.source_times},
      {"CINDRAL_MADE", p.made},
      {"CINDRAL_PROGRAM", p.program},
      {"CINDRAL_GEOMETRY", GeometryName(p.geometry)},
      {"CINDRAL_HORIZONTAL_ERROR", accuracy},
      {"CINDRAL_CRS", p.crs},
      {"CINDRAL_GRID", p.grid},
      {"TIFFTAG_SOFTWARE", p.program},
      {"TIFFTAG_IMAGEDESCRIPTION", p.product + " from " + p.source_files},
  };
}

std::string DescriptionText(const Provenance& p) {
  return p.product + "\nSource: " + p.source_files + " (" + p.source_times + ")\nMade: " + p.made +
         " by " + p.program + "\nCRS: " + p.crs +
         "\nHorizontal error: " + AccuracyText(p.geometry) +
         (p.placement.empty() ? "" : "; " + p.placement) + "\nComputed in: " + p.grid;
}

}  // namespace cg
