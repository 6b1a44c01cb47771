/*
 * Checks how settings are read from an INI profile and which directories are used when it says
 * nothing. Each test builds its own profile in a temporary directory, reads it through
 * IniSettingsStore and compares the resulting struct. Only the store test writes through the
 * settings code, and it reads the value back through a second store. The directory defaults are
 * compared with HOME and with the path of the program.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ini_settings.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

using test::TempDir;

TEST(AppSettings, EmptyProfileGivesDefaults) {
  TempDir tmp;
  const IniSettingsStore store(tmp / "p.ini");
  const StoredSettings s = ReadStoredSettings(store);
  EXPECT_EQ(s.Datum, 0);
  EXPECT_EQ(s.Projection, 0);
  EXPECT_EQ(s.OutputDir, DefaultOutputDir());
  const char* home = std::getenv("HOME");
  // The literal path is compared only when HOME is set, not empty and without a final slash,
  // because plain joining would otherwise expect a missing or doubled separator.
  if (home != nullptr && home[0] != '\0' && std::string(home).back() != '/') {
    EXPECT_EQ(DefaultOutputDir(), std::string(home) + "/CindralData/");
  }
}

TEST(AppSettings, StoredValuesAreRead) {
  TempDir tmp;
  const struct {
    const char* stored_output;
    std::string expected_output;
  } cases[] = {
      {"/mnt/products/", "/mnt/products/"},
      {"/mnt/products", "/mnt/products/"},  // directory texts end with a separator
      {"", DefaultOutputDir()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_output);
    // The empty case still writes "OutputDir=", so it covers a key that is present without a
    // value, which also falls back to the default.
    const std::string path = tmp.WriteFile(
        "p.ini", std::string("[LastUsed]\nDatum=2\nProjection=1\nOutputDir=") + c.stored_output);
    const StoredSettings s = ReadStoredSettings(IniSettingsStore(path));
    EXPECT_EQ(s.Datum, 2);
    EXPECT_EQ(s.Projection, 1);
    EXPECT_EQ(s.OutputDir, c.expected_output);
  }
}

TEST(AppSettings, ChangedOutputDirIsRememberedAtTheNextStart) {
  TempDir tmp;
  {
    // The inner scope ends this store before the next one opens the profile, so the value can only
    // come back through the file.
    IniSettingsStore store(tmp / "cfg/p.ini");
    ASSERT_TRUE(StoreOutputDir(store, "/srv/out/"));
  }
  const IniSettingsStore next_start(tmp / "cfg/p.ini");
  EXPECT_EQ(ReadStoredSettings(next_start).OutputDir, "/srv/out/");
}

// What counts is the text before the first slash, not the parent of "bin":
// "/usr/local/bin/cindral-ground" has nothing before it and gives "/data/", while
// "disc/bin/cindral-ground" gives "disc/data/".
TEST(AppSettings, InputDirIsTheProgramsLeadingPartAndData) {
  const struct {
    const char* program;
    const char* input;
  } cases[] = {
      {"/usr/local/bin/cindral-ground", "/data/"},
      {"/cindral-ground", "/data/"},
      {"disc/bin/cindral-ground", "disc/data/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(InputDirForProgram(c.program), c.input);
  }
  EXPECT_EQ(DefaultInputDir(), "/data/");
}

// How products are made: [Processing] Geometry, [Export] Gis and Heat, written by hand in the
// profile. The heat map follows the GIS exports unless it is set itself.
TEST(AppSettings, ProductSettingsComeFromTheirSections) {
  // Geometry ignores case, and an unknown word falls back to kClassic. The same keys under
  // [LastUsed] have no effect.
  const struct {
    const char* profile;
    bool gis;
    GeometryMode geometry;
    bool heat;
  } cases[] = {
      {"", true, GeometryMode::kClassic, true},
      {"[Export]\nGis=0\n", false, GeometryMode::kClassic, false},
      {"[Export]\nGis=1\n[Processing]\nGeometry=Exact\n", true, GeometryMode::kExact, true},
      {"[Processing]\nGeometry=exact\n", true, GeometryMode::kExact, true},
      {"[Processing]\nGeometry=precise\n", true, GeometryMode::kClassic, true},     // unknown
      {"[LastUsed]\nGis=0\nGeometry=exact\n", true, GeometryMode::kClassic, true},  // elsewhere
      {"[Export]\nGis=0\nHeat=1\n", false, GeometryMode::kClassic, true},
      {"[Export]\nHeat=0\n", true, GeometryMode::kClassic, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    TempDir tmp;
    const ProductSettings s =
        ReadProductSettings(IniSettingsStore(tmp.WriteFile("p.ini", c.profile)));
    EXPECT_EQ(s.gis, c.gis);
    EXPECT_EQ(s.geometry, c.geometry);
    EXPECT_EQ(s.heat, c.heat);
  }
}

}  // namespace
}  // namespace cg
