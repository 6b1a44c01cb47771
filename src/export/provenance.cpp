#include "export/provenance.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "logdata/base_doc.h"
#include "logdata/cindral_dsp_log.h"
#include "util/paths.h"

namespace cg {
namespace {

std::string LocalTimeText(std::time_t t, const char* format) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return "";
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

std::string Metres(double m) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f m", m);
  return text;
}

}  // namespace

MeasuredAccuracy MeasuredAccuracyOf(GeometryMode geometry) {
  // Measured by the accuracy test of the exports: a simulated mission of three runs over
  // central Oregon, every seen spot fire's hot blob in the ortho COG against the truth.
  if (geometry == GeometryMode::kExact) return {1.2, 3.4, 3.6};
  return {5.4, 9.1, 9.7};
}

const char* GeometryName(GeometryMode geometry) {
  return geometry == GeometryMode::kExact ? "exact" : "classic";
}

std::string AccuracyText(GeometryMode geometry) {
  const MeasuredAccuracy a = MeasuredAccuracyOf(geometry);
  return "95% of simulated spot fires within " + Metres(a.p95_m) + " (median " +
         Metres(a.median_m) + ", largest " + Metres(a.max_m) + ")";
}

std::string LogTimesText(const std::string& log_path) {
  std::string text;
  // Mission logs are named yymodd_hhmi_...: the time recording started.
  const std::string title = FileTitle(log_path);
  const auto digits = [&](std::size_t from, std::size_t n) {
    if (title.size() < from + n) return false;
    for (std::size_t i = from; i < from + n; ++i) {
      if (title[i] < '0' || title[i] > '9') return false;
    }
    return true;
  };
  if (digits(0, 6) && title.size() > 6 && title[6] == '_' && digits(7, 4)) {
    text = "recorded " + LocalTimeText(LogStartTimeFromName(log_path), "%Y-%m-%d %H:%M");
  }
  struct stat st {};
  if (::stat(log_path.c_str(), &st) == 0) {
    text += (text.empty() ? "" : ", ") + std::string("written ") +
            LocalTimeText(st.st_mtim.tv_sec, "%Y-%m-%d %H:%M:%S");
  }
  return text;
}

std::string NowText() { return LocalTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

std::string ProgramText() {
  return "Cindral Ground " + std::string(CCindralBaseDoc::VersionText());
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
      {"CINDRAL_GRID", p.grid},
      {"TIFFTAG_SOFTWARE", p.program},
      {"TIFFTAG_DATETIME", p.made},
      {"TIFFTAG_IMAGEDESCRIPTION", p.product + " from " + p.source_files},
  };
}

std::string DescriptionText(const Provenance& p) {
  return p.product + "\nSource: " + p.source_files + " (" + p.source_times + ")\nMade: " + p.made +
         " by " + p.program + "\nGeometry: " + GeometryName(p.geometry) + "; " +
         AccuracyText(p.geometry) + (p.placement.empty() ? "" : "; " + p.placement) +
         "\nComputed in: " + p.grid;
}

}  // namespace cg
