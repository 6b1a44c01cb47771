#include "util/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace cg {
namespace {

struct PathCase {
  const char* path;
  const char* directory;
  const char* name;
  const char* extension;
  const char* title;
  const char* without_extension;
  const char* group;
};

// Paths as the system holds them, and the quirks of period and separator order.
const PathCase kPathCases[] = {
    {"/logs/030722_2104_x_1.plf", "/logs", "030722_2104_x_1.plf", ".plf", "030722_2104_x_1",
     "/logs/030722_2104_x_1", "030722_2104_x"},
    {"name.plf", "", "name.plf", ".plf", "name", "name", ""},
    {"/dir/name.plf", "/dir", "name.plf", ".plf", "name", "/dir/name", ""},
    // A separator but no period: the title is empty.
    {"/dir/name", "/dir", "name", "", "", "/dir/", ""},
    // The last period comes before the last separator: nothing lies between them in order.
    {"/a.b/c", "/a.b", "c", "", "", "/a.b/", ""},
    // Neither a separator nor a period: the title is all of the path.
    {"plain", "", "plain", "", "plain", "plain", ""},
    {"/x/a.tar.gz", "/x", "a.tar.gz", ".gz", "a.tar", "/x/a.tar", ""},
    {"/x/B_1.PLF", "/x", "B_1.PLF", ".PLF", "B_1", "/x/B_1", "B"},
    {"/x/a_b_c_.plf", "/x", "a_b_c_.plf", ".plf", "a_b_c_", "/x/a_b_c_", "a_b_c"},
    {"/x/_1.plf", "/x", "_1.plf", ".plf", "_1", "/x/_1", ""},
    {"/x/", "/x", "", "", "", "/x/", ""},
    {"", "", "", "", "", "", ""},
};

TEST(UtilPaths, SplitsPathsIntoTheirParts) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryPart(c.path), c.directory);
    EXPECT_EQ(FileNamePart(c.path), c.name);
    EXPECT_EQ(ExtensionPart(c.path), c.extension);
    EXPECT_EQ(FileTitle(c.path), c.title);
    EXPECT_EQ(PathWithoutExtension(c.path), c.without_extension);
    EXPECT_EQ(GroupName(c.path), c.group);
  }
}

TEST(UtilPaths, LeadingPartIsTextBeforeTheFirstSeparator) {
  const struct {
    const char* path;
    const char* leading;
  } cases[] = {
      {"/usr/bin/cindral-ground", ""},
      {"relative/dir/prog", "relative"},
      {"prog", "prog"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LeadingPart(c.path), c.leading);
  }
}

TEST(UtilPaths, TrailingSeparatorAddedOnceOrRemoved) {
  const struct {
    const char* dir;
    const char* with;
    const char* without;
  } cases[] = {
      {"/data", "/data/", "/data"},
      {"/data/", "/data/", "/data"},
      {"/data//", "/data//", "/data"},
      {"/", "/", "/"},
      {"//", "//", "/"},
      {"rel/dir", "rel/dir/", "rel/dir"},
      {"", "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(WithTrailingSeparator(c.dir), c.with);
    EXPECT_EQ(WithoutTrailingSeparator(c.dir), c.without);
  }
}

}  // namespace
}  // namespace cg
