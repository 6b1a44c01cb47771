/*
 * Checks how settings are read from and written back to a profile of sections and key=value lines,
 * using real files in a temporary directory. Reads take a fallback that is returned when the file,
 * the key or a usable number is absent. Writes edit the file as it stands on disk, keep unrelated
 * lines and report failure by returning false. One case changes XDG_CONFIG_HOME for the whole
 * process and puts it back at its end.
 */
#include "platform/ini_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace cg {
namespace {

using test::ReadFileBytes;
using test::TempDir;

TEST(IniSettings, MissingFileGivesDefaults) {
  TempDir tmp;
  const IniSettingsStore store(tmp / "none.ini");
  EXPECT_EQ(store.ReadText("LastUsed", "OutputDir", "/def/"), "/def/");
  EXPECT_EQ(store.ReadInt("LastUsed", "Datum", 7), 7);
}

TEST(IniSettings, ReadsValuesAndFallsBackPerKey) {
  TempDir tmp;
  // Three places compete for Datum: 9 stands before any header and 8 under [Other], so 2 is the
  // value in LastUsed. Names match in any case, and blanks around the value and the carriage
  // return are dropped.
  const std::string path = tmp.WriteFile("p.ini",
                                         "garbage without equals\n"
                                         "Datum=9\n"  // before any section: not in LastUsed
                                         "[Other]\n"
                                         "Datum=8\n"
                                         "[LastUsed]\r\n"
                                         "; a comment\n"
                                         "  outputdir =  /mnt/out/  \r\n"
                                         "Datum=2\n"
                                         "Projection=two\n"
                                         "=orphan value\n"
                                         "[[broken\n"
                                         "Big=99999999999\n");
  const IniSettingsStore store(path);
  // 99999999999 is above 2147483647, so Big must come back as the fallback 5, not as a clipped or
  // wrapped number.
  const struct {
    const char* key;
    int fallback;
    int expected;
  } ints[] = {{"Datum", 0, 2}, {"Projection", 0, 0}, {"Big", 5, 5}, {"Missing", 3, 3}};
  for (const auto& c : ints) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store.ReadInt("LastUsed", c.key, c.fallback), c.expected);
  }
  EXPECT_EQ(store.ReadText("LastUsed", "OutputDir", "/def/"), "/mnt/out/");
  EXPECT_EQ(store.ReadText("lastused", "OUTPUTDIR", "/def/"), "/mnt/out/");
  EXPECT_EQ(store.ReadInt("Other", "Datum", 0), 8);
}

TEST(IniSettings, WriteCreatesDirectoriesAndKeepsOtherLines) {
  TempDir tmp;
  const std::string path = tmp / "config/CindralDsp/CindralGroundHtml.ini";
  IniSettingsStore store(path);
  ASSERT_TRUE(store.WriteText("LastUsed", "OutputDir", "/first/"));
  EXPECT_EQ(ReadFileBytes(path), "[LastUsed]\nOutputDir=/first/\n");

  tmp.WriteFile("config/CindralDsp/CindralGroundHtml.ini",
                "# kept\n[LastUsed]\nDatum=1\noutputdir=/old/\nOutputDir=/dup/\n\n[Other]\nx=1\n");
  // The file was replaced behind the store's back, so the write has to start from the text on
  // disk. The first match is rewritten with the caller's spelling and the later duplicate is
  // dropped.
  ASSERT_TRUE(store.WriteText("LastUsed", "OutputDir", "/new dir/"));
  EXPECT_EQ(ReadFileBytes(path),
            "# kept\n[LastUsed]\nDatum=1\nOutputDir=/new dir/\n\n[Other]\nx=1\n");
  // A new key goes after the section's last entry and before the blank line; at the end of the
  // file it would belong to [Other].
  ASSERT_TRUE(store.WriteText("LastUsed", "Projection", "2"));
  EXPECT_EQ(ReadFileBytes(path),
            "# kept\n[LastUsed]\nDatum=1\nOutputDir=/new dir/\nProjection=2\n\n[Other]\nx=1\n");
  EXPECT_EQ(store.ReadInt("LastUsed", "Projection", 0), 2);

  // No temporary files are left beside the profile.
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(tmp / "config/CindralDsp")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(IniSettings, ProfileSavedWithAByteOrderMarkKeepsItsFirstSection) {
  TempDir tmp;
  // The mark comes before the bracket, so unless it is skipped the first line would not look like
  // a section header and both keys would be lost.
  const std::string path =
      tmp.WriteFile("p.ini", "\xEF\xBB\xBF[LastUsed]\r\nOutputDir=/mnt/out/\r\nDatum=2\r\n");
  IniSettingsStore store(path);
  EXPECT_EQ(store.ReadText("LastUsed", "OutputDir", "/def/"), "/mnt/out/");
  EXPECT_EQ(store.ReadInt("LastUsed", "Datum", 0), 2);
  // A write changes the key in place, without a second section, and keeps the mark.
  ASSERT_TRUE(store.WriteText("LastUsed", "OutputDir", "/new/"));
  EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF[LastUsed]\nOutputDir=/new/\nDatum=2\n");
}

TEST(IniSettings, RefusesValuesThatWouldForgeLines) {
  TempDir tmp;
  IniSettingsStore store(tmp / "p.ini");
  ASSERT_TRUE(store.WriteText("LastUsed", "OutputDir", "/a/"));
  // Written as given, this value would add a second section with Datum=2. In the next call, a key
  // holding an equals sign would read back as Out.
  EXPECT_FALSE(store.WriteText("LastUsed", "OutputDir", "/x/\n[LastUsed]\nDatum=2"));
  EXPECT_FALSE(store.WriteText("LastUsed", "Out=put", "/x/"));
  EXPECT_EQ(store.ReadText("LastUsed", "OutputDir", ""), "/a/");
  EXPECT_EQ(store.ReadInt("LastUsed", "Datum", 0), 0);
}

TEST(IniSettings, WriteFailsWhereTheFileCannotBeMade) {
  TempDir tmp;
  tmp.WriteFile("blocker", "a file where a directory should be");
  // A regular file stands where a directory is needed, so the path cannot be made even by a
  // privileged user.
  IniSettingsStore store(tmp / "blocker/CindralDsp/p.ini");
  EXPECT_FALSE(store.WriteText("LastUsed", "OutputDir", "/a/"));
}

TEST(IniSettings, DefaultPathFollowsXdgConfigHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied because the pointer from getenv may not survive the setenv calls below.
  const std::string saved = old_xdg ? old_xdg : "";
  const char* home = std::getenv("HOME");
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(IniSettingsStore::DefaultPath(), "/tmp/xdg/CindralDsp/CindralGroundHtml.ini");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
  if (home != nullptr) {
    EXPECT_EQ(IniSettingsStore::DefaultPath(),
              std::string(home) + "/.config/CindralDsp/CindralGroundHtml.ini");
  }
  if (old_xdg != nullptr) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(IniSettings, ANamedPipeIsNeitherReadNorWrittenNorWaitedOn) {
  test::TempDir dir;
  const std::string path = dir / "CindralGroundHtml.ini";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  IniSettingsStore store(path);
  EXPECT_NE(store.Problem().find(path + " is not a regular file"), std::string::npos);
  EXPECT_EQ(store.ReadText("LastUsed", "OutputDir", "default"), "default");
  EXPECT_FALSE(store.WriteText("LastUsed", "OutputDir", "/tmp/x"));
  EXPECT_TRUE(IniSettingsStore(dir / "missing.ini").Problem().empty());
}

}  // namespace
}  // namespace cg
