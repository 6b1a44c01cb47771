/*
 * Exercises the file helpers on real files in a fresh TempDir, so results depend on the file
 * system and the user's rights. The first tests take single paths: the program's place, existence,
 * size, time and directory making. The UtilFilesPattern tests share one set of files with mixed
 * letter case and a directory that matches *.plf, and run matching, deletion and copying over it.
 */
#include "util/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// MatchingFiles is not held to an order, so both sides are sorted before comparing.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(UtilFiles, ProgramDirectoryIsWhereTheTestBinaryLies) {
  const std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '/');
  // Both sides are made canonical, so a build tree reached through a symbolic link still compares
  // equal.
  EXPECT_EQ(fs::canonical(dir), fs::canonical(CG_BINARY_DIR));
  EXPECT_EQ(ProgramPath().substr(0, dir.size() + 1), dir + "/");
}

// The build tree and a self-contained copy keep resources/ beside the program; an installed
// program finds them under ../share/cindral-ground.
TEST(UtilFiles, ProgramDataDirectoryBesideOrInstalled) {
  TempDir tmp;
  fs::create_directories(tmp / "build/resources");
  fs::create_directories(tmp / "usr/bin");
  fs::create_directories(tmp / "usr/share/cindral-ground/resources");
  fs::create_directories(tmp / "bare/bin");
  // With resources in both places the directory beside the program wins. With neither, as in bare
  // and missing, the program's own directory comes back.
  fs::create_directories(tmp / "both/bin/resources");
  fs::create_directories(tmp / "both/share/cindral-ground/resources");
  const struct {
    std::string program_dir;
    std::string data_dir;
  } cases[] = {
      {tmp / "build", tmp / "build"},
      {tmp / "usr/bin", tmp / "usr/share/cindral-ground"},
      {tmp / "bare/bin", tmp / "bare/bin"},
      {tmp / "both/bin", tmp / "both/bin"},
      {tmp / "missing/bin", tmp / "missing/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramDataDirectory(c.program_dir), c.data_dir);
}

TEST(UtilFiles, ExistenceSizeAndKind) {
  TempDir tmp;
  const std::string log = tmp.WriteSizedFile("a.plf", 85600);
  fs::create_directory(tmp / "dir.plf");
  // The link itself is there but its target is not: the checks follow links, so it counts as
  // absent.
  fs::create_symlink(tmp / "missing", tmp / "dangling.plf");
  const struct {
    std::string path;
    bool exists;
    bool regular;
    bool directory;
    // 0 for whatever is not a regular file, even for a directory, to which the system may give a
    // size of its own.
    std::uint64_t size;
  } cases[] = {
      {log, true, true, false, 85600},
      {tmp / "dir.plf", true, false, true, 0},
      {tmp / "dangling.plf", false, false, false, 0},
      {tmp / "nothing.plf", false, false, false, 0},
      {tmp.path() + "/", true, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Exists(c.path), c.exists);
    EXPECT_EQ(IsRegularFile(c.path), c.regular);
    EXPECT_EQ(IsDirectory(c.path), c.directory);
    EXPECT_EQ(FileSize(c.path), c.size);
  }
}

TEST(UtilFiles, UnreadableFileHasSizeZero) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir tmp;
  const std::string log = tmp.WriteSizedFile("locked.plf", 85600);
  // The mode bars opening the file, not asking for its size: a plain stat would still give 85600.
  // The file can still be removed, as that takes rights on the directory only.
  fs::permissions(log, fs::perms::none);
  EXPECT_EQ(FileSize(log), 0u);
}

TEST(UtilFiles, CreationTimeOfExistingAndMissingFiles) {
  TempDir tmp;
  // Taken before the file is made, so the file's time lies between this and the later clock
  // reading. The 2 seconds either way allow for file times coarser than the clock.
  const std::time_t before = std::time(nullptr);
  const std::string file = tmp.WriteFile("x.tif", "x");
  const std::time_t t = CreationTime(file);
  // Either the birth time or, where none is recorded, the modification time: both are now.
  EXPECT_GE(t, before - 2);
  EXPECT_LE(t, std::time(nullptr) + 2);
  EXPECT_EQ(CreationTime(tmp / "missing.tif"), 0);
}

TEST(UtilFiles, MakeDirectoryMakesOneLevelOnly) {
  TempDir tmp;
  EXPECT_TRUE(MakeDirectory(tmp / "jpeg"));
  EXPECT_TRUE(IsDirectory(tmp / "jpeg"));
  EXPECT_TRUE(MakeDirectory(tmp / "jpeg"));   // already there
  EXPECT_TRUE(MakeDirectory(tmp / "vrml/"));  // trailing separator as directory texts have
  EXPECT_TRUE(IsDirectory(tmp / "vrml"));

  EXPECT_FALSE(MakeDirectory(tmp / "no/such/parent"));
  // Not even the first missing level may be left behind by the failed call.
  EXPECT_FALSE(Exists(tmp / "no"));

  const std::string file = tmp.WriteFile("plain", "");
  EXPECT_TRUE(MakeDirectory(file));  // something of that name exists
}

// Each file holds its own name as content, so a copy can be traced to its source.
class UtilFilesPattern : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"a_1.plf", "B_1.PLF", "c_2.Plf", "run[1].tif", "x.plfx", "notes.txt"}) {
      tmp_.WriteFile(name, name);
    }
    // A directory whose name matches *.plf: matching lists it, deletion passes over it and copying
    // fails on it.
    fs::create_directory(tmp_ / "sub.plf");
  }
  TempDir tmp_;
};

TEST_F(UtilFilesPattern, MatchesWildcardsAndExactNames) {
  const std::string d = tmp_.path() + "/";
  const struct {
    std::string pattern;
    bool ignore_case;
    std::vector<std::string> expected;
  } cases[] = {
      {d + "*.plf", false, {d + "a_1.plf", d + "sub.plf"}},
      {d + "*.plf", true, {d + "B_1.PLF", d + "a_1.plf", d + "c_2.Plf", d + "sub.plf"}},
      {d + "?_1.*", false, {d + "B_1.PLF", d + "a_1.plf"}},
      // '[' is no wildcard: an exact name with brackets finds its file.
      {d + "run[1].tif", false, {d + "run[1].tif"}},
      {d + "RUN[1].TIF", false, {}},
      {d + "RUN[1].TIF", true, {d + "run[1].tif"}},
      {d + "*.bil", false, {}},
      {tmp_ / "missing-dir/*.plf", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Sorted(MatchingFiles(c.pattern, c.ignore_case)), Sorted(c.expected));
  }
  // The caller's directory text is kept as given, doubled separators included.
  EXPECT_EQ(MatchingFiles(d + "/notes.txt"), std::vector<std::string>{d + "/notes.txt"});
}

TEST_F(UtilFilesPattern, FindIgnoringCaseKeepsTheNameAsFound) {
  EXPECT_EQ(FindIgnoringCase(tmp_ / "a_1.plf"), tmp_ / "a_1.plf");
  EXPECT_EQ(FindIgnoringCase(tmp_ / "b_1.plf"), tmp_ / "B_1.PLF");
  EXPECT_EQ(FindIgnoringCase(tmp_ / "NOTES.TXT"), tmp_ / "notes.txt");
  EXPECT_EQ(FindIgnoringCase(tmp_ / "notes.tx"), "");
  EXPECT_EQ(FindIgnoringCase(tmp_ / "*.txt"), "");  // a name, not a pattern
}

TEST_F(UtilFilesPattern, DeleteMatchingDeletesFilesOnly) {
  EXPECT_FALSE(DeleteMatching(tmp_ / "*.bil"));
  EXPECT_FALSE(DeleteMatching(tmp_ / "sub.plf"));  // a directory is not deleted
  EXPECT_TRUE(IsDirectory(tmp_ / "sub.plf"));
  // True although sub.plf matches too and stays: one deleted file is enough.
  EXPECT_TRUE(DeleteMatching(tmp_ / "*.plf"));
  EXPECT_FALSE(Exists(tmp_ / "a_1.plf"));
  EXPECT_TRUE(Exists(tmp_ / "B_1.PLF"));  // deletion matches case exactly
  EXPECT_TRUE(Exists(tmp_ / "x.plfx"));
}

TEST_F(UtilFilesPattern, CopyMatchingOverwritesAndStopsAtFailure) {
  TempDir dest;
  // 22 characters against the 9 that replace them, so a copy that failed to truncate would leave a
  // tail.
  dest.WriteFile("notes.txt", "old and longer content");
  EXPECT_FALSE(CopyMatching(tmp_ / "*.bil", dest.path()));
  EXPECT_TRUE(CopyMatching(tmp_ / "*.txt", dest.path()));
  EXPECT_EQ(ReadFileBytes(dest / "notes.txt"), "notes.txt");
  // Here the destination ends in a separator and above it does not; both forms must work.
  EXPECT_TRUE(CopyMatching(tmp_ / "?_1.*", dest.path() + "/"));
  EXPECT_EQ(ReadFileBytes(dest / "B_1.PLF"), "B_1.PLF");
  EXPECT_EQ(ReadFileBytes(dest / "a_1.plf"), "a_1.plf");
  EXPECT_FALSE(CopyMatching(tmp_ / "*.txt", dest / "missing"));
  EXPECT_FALSE(CopyMatching(tmp_ / "*.plf", dest.path()));  // the directory cannot be copied
}

}  // namespace
}  // namespace cg
