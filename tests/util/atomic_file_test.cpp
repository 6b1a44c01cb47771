/*
 * Checks that AtomicFile shows a new file under its final name only after Commit, and that no
 * temporary outlives an object that was not committed. The tests write through the stream or the
 * temporary's path, then look at the directory as another program would.
 */
#include "util/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// Directory order is unspecified, so the names are sorted before they are compared.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void Write(AtomicFile& file, const std::string& bytes) {
  ASSERT_NE(file.Stream(), nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()), bytes.size());
  // The stream stays open, so its buffer must be flushed before a test reads the temporary by its
  // path.
  ASSERT_EQ(std::fflush(file.Stream()), 0);
}

TEST(AtomicFile, TheFinalNameKeepsTheOldFileUntilCommit) {
  TempDir tmp;
  const std::string final_path = tmp.WriteFile("X_1_clean.jpg", "old");
  AtomicFile file(final_path);
  ASSERT_TRUE(file.ok()) << file.error();
  Write(file, "new picture");
  EXPECT_EQ(ReadFileBytes(final_path), "old");
  // A rename cannot cross file systems, so the temporary has to lie beside the final file.
  EXPECT_EQ(fs::path(file.TempPath()).parent_path(), fs::path(final_path).parent_path());
  EXPECT_TRUE(IsPartialFileName(fs::path(file.TempPath()).filename().string()));
  EXPECT_EQ(ReadFileBytes(file.TempPath()), "new picture");

  ASSERT_TRUE(file.Commit()) << file.error();
  EXPECT_EQ(ReadFileBytes(final_path), "new picture");
  EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"X_1_clean.jpg"});
}

TEST(AtomicFile, AFileNotCommittedLeavesNothingBehind) {
  TempDir tmp;
  const std::string kept = tmp.WriteFile("kept.tif", "old");
  {
    AtomicFile abandoned(kept);
    Write(abandoned, "half");
    abandoned.Abandon();
    EXPECT_FALSE(abandoned.Commit());
  }
  {
    AtomicFile dropped(tmp / "new.tif");
    Write(dropped, "half");
  }
  {
    // A writer that opens the temporary by its path (a library with its own file handling).
    AtomicFile by_path(tmp / "lib.tif");
    std::FILE* f = std::fopen(by_path.TempPath().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // Looked at after the three blocks have closed, since destructors must have run for the last two
  // files.
  EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"kept.tif"});
  EXPECT_EQ(ReadFileBytes(kept), "old");
}

TEST(AtomicFile, ATemporaryThatCannotBeMadeSaysWhere) {
  TempDir tmp;
  AtomicFile file(tmp / "no-such-dir/X.tif");
  EXPECT_FALSE(file.ok());
  EXPECT_NE(file.error().find("no-such-dir"), std::string::npos) << file.error();
  EXPECT_EQ(file.Stream(), nullptr);
  EXPECT_FALSE(file.Commit());
}

TEST(AtomicFile, PartialFileNames) {
  // Only the first name has all three marks: the leading period, a piece such as a1B2c3, and .part
  // at the very end. Each false case lacks at least one.
  const struct {
    const char* name;
    bool partial;
  } cases[] = {
      {".X_1_clean.tif.a1B2c3.part", true},
      {"X_1_clean.tif", false},
      {".X.part", false},
      {"X_1_clean.tmp", false},
      {".X.tif.a1B2c3.partial", false},
      {"X.tif.a1B2c3.part", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPartialFileName(c.name), c.partial) << c.name;
}

}  // namespace
}  // namespace cg
