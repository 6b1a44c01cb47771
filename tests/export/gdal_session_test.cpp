#include "export/gdal_session.h"

#include <cpl_error.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace cg {
namespace {

// A product file written through GDAL is whole or absent: a failed write leaves the older
// file as it was, and no temporary beside it.
TEST(WriteThroughGdal, ReplacesTheFileOnlyWhenTheWriteSucceeded) {
  test::TempDir dir;
  const std::string path = dir / "a_heat.kmz";
  dir.WriteFile("a_heat.kmz", "old");
  const auto write = [](const char* text, bool ok, bool gdal_error) {
    return [=](const std::string& temp_path) {
      std::ofstream(temp_path) << text;
      if (gdal_error) CPLError(CE_Failure, CPLE_AppDefined, "disk full");
      return ok;
    };
  };
  std::string error;
  EXPECT_FALSE(WriteThroughGdal(path, "zip error", write("half", false, false), error));
  EXPECT_EQ(error, "zip error");
  EXPECT_FALSE(WriteThroughGdal(path, "zip error", write("half", true, true), error));
  EXPECT_EQ(error, "disk full");
  EXPECT_EQ(test::ReadFileBytes(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  EXPECT_TRUE(WriteThroughGdal(path, "zip error", write("new", true, false), error));
  EXPECT_EQ(test::ReadFileBytes(path), "new");
  EXPECT_FALSE(
      WriteThroughGdal(dir / "missing/a.kmz", "zip error", write("x", true, false), error));
  EXPECT_NE(error.find(dir / "missing/a.kmz"), std::string::npos) << error;
}

}  // namespace
}  // namespace cg
