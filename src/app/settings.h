// The settings kept from one start of the program to the next, and the directories derived at
// start-up. The remembered choices live in section "LastUsed" of the per-user profile; how
// products are made is set by hand in sections "Processing" and "Export".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "heat/incident_package.h"
#include "ortho/exact_geometry.h"
#include "platform/settings_store.h"

namespace cg {

inline constexpr std::string_view kSettingsSection = "LastUsed";
inline constexpr std::string_view kOutputDirKey = "OutputDir";
inline constexpr std::string_view kDatumKey = "Datum";
inline constexpr std::string_view kProjectionKey = "Projection";

inline constexpr std::string_view kProcessingSection = "Processing";
inline constexpr std::string_view kGeometryKey = "Geometry";  // "classic" (default) or "exact"
inline constexpr std::string_view kExportSection = "Export";
inline constexpr std::string_view kGisKey = "Gis";    // 0: no GIS exports; default 1
inline constexpr std::string_view kHeatKey = "Heat";  // 0: no heat map; default that of Gis
// The output CRS of every GIS file, "EPSG:n"; empty or absent: WGS 84 / UTM of the strip.
inline constexpr std::string_view kCrsKey = "Crs";
inline constexpr std::string_view kIncidentSection = "Incident";
inline constexpr std::string_view kIncidentNameKey = "Name";
inline constexpr std::string_view kIncidentNumberKey = "Number";
inline constexpr std::string_view kInterpreterKey = "Interpreter";
inline constexpr std::string_view kPaperKey = "Paper";  // auto (default), letter or a4
inline constexpr std::string_view kMissionSection = "Mission";
// The IANA zone whose clocks the logs' names read; empty or absent: the machine's.
inline constexpr std::string_view kTimeZoneKey = "TimeZone";

// How the products are made.
struct ProductSettings {
  bool gis = true;  // the GIS exports beside each ortho and mosaic
  // The heat map of each ortho and mosaic group in gis/; it is found in the exports' counts
  // raster, so it makes the GIS exports of the ortho too.
  bool heat = true;
  GeometryMode geometry = GeometryMode::kClassic;
  // "EPSG:n" of the GIS files; empty: WGS 84 / UTM of each strip's zone.
  std::string crs;
  IncidentSettings incident;
};
// "classic" or "exact" (any letter case); nullopt for another text.
std::optional<GeometryMode> ParseGeometryMode(std::string_view text);
// [Processing] Geometry, [Export] Gis, Heat (default on when Gis is) and Crs, and [Incident]
// Name, Number, Interpreter and Paper; an unknown geometry or paper text keeps the default.
ProductSettings ReadProductSettings(const SettingsStore& store);
// "classic" or "exact"; "auto", "letter" or "a4": the profile's words.
std::string_view GeometryWord(GeometryMode mode);
std::string_view PaperWord(Paper paper);
// Remembers what the window's options page sets: the keys ReadProductSettings reads (the
// previous night's package aside, which is chosen per run). False when a value could not be
// stored.
bool StoreProductSettings(SettingsStore& store, const ProductSettings& settings);

// What the processing control reads from the profile when it is created.
struct StoredSettings {
  int Datum = 0;          // 0 WGS-84, 1 NAD-83, 2 NAD-27 (shown on the page only)
  int Projection = 0;     // 0 TM, 1 Geo, 2 UTM (shown on the page only)
  std::string OutputDir;  // ends with '/'
};

// $HOME/CindralData/ (the home directory from the password database when HOME is unset).
std::string DefaultOutputDir();
// The program path's text before its first separator, followed by "/data/"; "/data/" for
// every absolute program path.
std::string InputDirForProgram(std::string_view program_path);
// InputDirForProgram of the running executable.
std::string DefaultInputDir();

// Datum, Projection, then OutputDir, each falling back to its default when absent. A stored
// output directory without a trailing separator gets one; an empty one means the default.
StoredSettings ReadStoredSettings(const SettingsStore& store);
// [Mission] TimeZone, blanks trimmed; empty when absent.
std::string ReadMissionTimeZone(const SettingsStore& store);
// Remembers the mission's time zone (empty: the machine's); false when it could not be stored.
bool StoreMissionTimeZone(SettingsStore& store, std::string_view time_zone);

// Remembers the output directory chosen with its "Browse ..." button; false when it could not
// be stored.
bool StoreOutputDir(SettingsStore& store, std::string_view output_dir);

}  // namespace cg
