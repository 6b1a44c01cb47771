/*
 * Translates between the text and number entries of a SettingsStore and the settings structures
 * the program works with, and derives the default directories. Reading is tolerant: absent or
 * unknown values turn into defaults, so the readers have no failure result. Writing reports
 * failure through a bool. The words written by GeometryWord and PaperWord must remain ones the
 * readers accept, or a stored choice would fall back to its default at the next start.
 */
#include "app/settings.h"

#include <strings.h>

#include "platform/home_directory.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {

std::string DefaultOutputDir() { return WithTrailingSeparator(HomeDirectory()) + "CindralData/"; }

std::string InputDirForProgram(std::string_view program_path) {
  // The leading part of an absolute path is empty, which is why "/opt/x/prog" gives "/data/".
  return LeadingPart(program_path) + kSep + "data" + kSep;
}

std::string DefaultInputDir() { return InputDirForProgram(ProgramPath()); }

StoredSettings ReadStoredSettings(const SettingsStore& store) {
  StoredSettings settings;
  settings.Datum = store.ReadInt(kSettingsSection, kDatumKey, 0);
  settings.Projection = store.ReadInt(kSettingsSection, kProjectionKey, 0);
  const std::string default_output = DefaultOutputDir();
  const std::string output = store.ReadText(kSettingsSection, kOutputDirKey, default_output);
  settings.OutputDir = output.empty() ? default_output : WithTrailingSeparator(output);
  return settings;
}

std::optional<GeometryMode> ParseGeometryMode(std::string_view text) {
  // The copy supplies the terminating zero that strcasecmp needs and a string_view does not
  // promise. Blanks are not trimmed, so " exact" is an unknown text.
  const std::string t(text);
  if (::strcasecmp(t.c_str(), "classic") == 0) return GeometryMode::kClassic;
  if (::strcasecmp(t.c_str(), "exact") == 0) return GeometryMode::kExact;
  return std::nullopt;
}

ProductSettings ReadProductSettings(const SettingsStore& store) {
  ProductSettings settings;
  settings.gis = store.ReadInt(kExportSection, kGisKey, 1) != 0;
  // Gis has to be read first, as it supplies the default here. Gis=0 without a Heat entry turns
  // both off, while Gis=0 with Heat=1 keeps the heat map on.
  settings.heat = store.ReadInt(kExportSection, kHeatKey, settings.gis ? 1 : 0) != 0;
  if (const std::optional<GeometryMode> geometry =
          ParseGeometryMode(store.ReadText(kProcessingSection, kGeometryKey, "classic"))) {
    settings.geometry = *geometry;
  }
  settings.crs = store.ReadText(kExportSection, kCrsKey, "");
  IncidentSettings& incident = settings.incident;
  incident.name = store.ReadText(kIncidentSection, kIncidentNameKey, "");
  incident.number = store.ReadText(kIncidentSection, kIncidentNumberKey, "");
  incident.interpreter = store.ReadText(kIncidentSection, kInterpreterKey, "");
  incident.paper =
      ParsePaper(store.ReadText(kIncidentSection, kPaperKey, "auto")).value_or(Paper::kAuto);
  return settings;
}

std::string_view GeometryWord(GeometryMode mode) {
  // A mode other than kExact is written as "classic", matching the default used on reading.
  return mode == GeometryMode::kExact ? "exact" : "classic";
}

std::string_view PaperWord(Paper paper) {
  switch (paper) {
    case Paper::kLetter:
      return "letter";
    case Paper::kA4:
      return "a4";
    case Paper::kAuto:
      break;
  }
  return "auto";
}

bool StoreProductSettings(SettingsStore& store, const ProductSettings& settings) {
  const IncidentSettings& incident = settings.incident;
  // Every value is tried, so one that cannot be stored does not keep the others back.
  bool stored = store.WriteText(kProcessingSection, kGeometryKey, GeometryWord(settings.geometry));
  // The operator &= still makes the write when an earlier one failed, where && would skip it. Heat
  // is stored explicitly, so from then on it no longer follows Gis.
  stored &= store.WriteText(kExportSection, kGisKey, settings.gis ? "1" : "0");
  stored &= store.WriteText(kExportSection, kHeatKey, settings.heat ? "1" : "0");
  stored &= store.WriteText(kExportSection, kCrsKey, settings.crs);
  stored &= store.WriteText(kIncidentSection, kIncidentNameKey, incident.name);
  stored &= store.WriteText(kIncidentSection, kIncidentNumberKey, incident.number);
  stored &= store.WriteText(kIncidentSection, kInterpreterKey, incident.interpreter);
  stored &= store.WriteText(kIncidentSection, kPaperKey, PaperWord(incident.paper));
  return stored;
}

std::string ReadMissionTimeZone(const SettingsStore& store) {
  const std::string text = store.ReadText(kMissionSection, kTimeZoneKey, "");
  const std::size_t first = text.find_first_not_of(" \t");
  // Covers both an empty text and one of blanks only; past this line the search for the last
  // non-blank must succeed.
  if (first == std::string::npos) return "";
  // For "  Europe/Rome " the first kept index is 2 and the last 12, giving a length of 11.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool StoreMissionTimeZone(SettingsStore& store, std::string_view time_zone) {
  return store.WriteText(kMissionSection, kTimeZoneKey, time_zone);
}

bool StoreOutputDir(SettingsStore& store, std::string_view output_dir) {
  // Stored as given: a missing trailing separator is added by ReadStoredSettings when the entry is
  // read back.
  return store.WriteText(kSettingsSection, kOutputDirKey, output_dir);
}

}  // namespace cg
