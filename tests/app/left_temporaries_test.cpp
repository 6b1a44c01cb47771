/*
 * Checks the removal of temporaries that a killed run left in the output directory.
 * RemoveLeftTemporaries must go by name and place, spare a file still being written, and return
 * the paths it deleted.
 */
#include "app/left_temporaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace cg {
namespace {

namespace fs = std::filesystem;

// Names are relative to the directory and sorted, because directory iteration has no fixed order.
// Directories themselves are not listed.
std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LeftTemporaries, ANextStartRemovesWhatAKilledProgramLeftAndNothingElse) {
  test::TempDir dir;
  fs::create_directories(dir / "gis");
  fs::create_directories(dir / "jpeg");
  fs::create_directories(dir / "vrml");
  const std::vector<std::string> left = {
      ".A_1_ortho.tif.x7Kq2P.part",
      "A_1_ortho.tmp",
      "A_1_clean.tmp",
      "gis/.A_1_heat.gpkg.abc123.part",
      "gis/.A_1_heat.gpkg.abc123.part-journal",
      "gis/.A_1_gis_rows.Zz9yY8",
      "jpeg/.colour-rows-4711.tmp",
      "vrml/.A_1_ortho_r1c1.jpg.q1w2e3.part",
  };
  // Each near miss lacks one mark of the names above: notes.part has no leading dot,
  // .A_1_ortho.tif.part no six-character piece, and colour-rows-x no number. A_1_ortho.tmp lies in
  // gis instead of at the top.
  const std::vector<std::string> kept = {
      // Products, files of other programs, and names only resembling a temporary.
      "A_1_ortho.tif",       "A_1.plf",           "notes.part",
      ".A_1_ortho.tif.part", "gis/A_1_ortho.tmp", "jpeg/.colour-rows-x.tmp",
      "gis/A_1_heat.gpkg",   ".hidden.abcdef",
  };
  for (const std::string& name : left) dir.WriteFile(name, "x");
  for (const std::string& name : kept) dir.WriteFile(name, "x");
  // A temporary another running program is writing stays.
  AtomicFile held(dir / "B_1_ortho.tif");
  ASSERT_TRUE(held.ok());

  const std::vector<std::string> removed = RemoveLeftTemporaries(dir.path() + "/");

  std::vector<std::string> expected_removed;
  // The result holds full paths in sorted order, not names relative to the directory.
  for (const std::string& name : left) expected_removed.push_back(dir / name);
  std::sort(expected_removed.begin(), expected_removed.end());
  EXPECT_EQ(removed, expected_removed);
  std::vector<std::string> expected_kept = kept;
  // The temporary's name is not known beforehand, so it is taken from the open AtomicFile.
  expected_kept.push_back(fs::path(held.TempPath()).filename().string());
  std::sort(expected_kept.begin(), expected_kept.end());
  EXPECT_EQ(FilesBelow(dir.path()), expected_kept);
}

// Both links would match by name or place: gis leads to a directory holding a leftover, and the
// other link is itself named like one. Neither may cause a removal.
TEST(LeftTemporaries, LinksAreNotFollowedOutOfTheOutputDirectory) {
  test::TempDir dir;
  fs::create_directories(dir / "elsewhere");
  dir.WriteFile("elsewhere/.X_1_ortho.tif.abcdef.part", "x");
  fs::create_directories(dir / "out");
  fs::create_directory_symlink(dir / "elsewhere", dir / "out/gis");
  fs::create_symlink(dir / "elsewhere/.X_1_ortho.tif.abcdef.part",
                     dir / "out/.Y_1_ortho.tif.abcdef.part");
  EXPECT_TRUE(RemoveLeftTemporaries(dir / "out").empty());
  EXPECT_TRUE(fs::exists(dir / "elsewhere/.X_1_ortho.tif.abcdef.part"));
}

}  // namespace
}  // namespace cg
