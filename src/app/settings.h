// The settings kept from one start of the program to the next, and the directories derived at
// start-up. All keys live in section "LastUsed" of the per-user profile.
#pragma once

#include <string>
#include <string_view>

#include "platform/settings_store.h"

namespace cg {

inline constexpr std::string_view kSettingsSection = "LastUsed";
inline constexpr std::string_view kOutputDirKey = "OutputDir";
inline constexpr std::string_view kDatumKey = "Datum";
inline constexpr std::string_view kProjectionKey = "Projection";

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
// The directory text with exactly one trailing separator added when it has none.
std::string WithTrailingSeparator(std::string_view dir);

// Datum, Projection, then OutputDir, each falling back to its default when absent. A stored
// output directory without a trailing separator gets one; an empty one means the default.
StoredSettings ReadStoredSettings(const SettingsStore& store);
// Remembers the output directory chosen with its "Browse ..." button; false when it could not
// be stored.
bool StoreOutputDir(SettingsStore& store, std::string_view output_dir);

}  // namespace cg
