// The colour picture kept in a scratch file: encoded newest row on top, and as a viewing copy
// when it is taller than a JPEG can be.
#include "ortho/colour_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

// Row i of the picture file is one colour: red i % 250, green 250 - i % 250.
void AddRows(ColourRows& rows, int n) {
  for (int i = 0; i < n; ++i) {
    std::vector<std::uint8_t> rgb(kColourRowBytes, 0);
    for (int c = 0; c < kColourWidth; ++c) {
      rgb[3 * c] = static_cast<std::uint8_t>(i % 250);
      rgb[3 * c + 1] = static_cast<std::uint8_t>(250 - i % 250);
    }
    rows.AddRow(rgb);
  }
}

// Red and green of a JPEG pixel, as GDAL decodes it.
std::vector<int> Pixel(const std::string& jpeg, int x, int y) {
  const test::CommandResult r = test::RunShellCommand("gdallocationinfo -valonly '" + jpeg + "' " +
                                                      std::to_string(x) + " " + std::to_string(y));
  std::istringstream in(r.out);
  std::vector<int> values;
  int v = 0;
  while (in >> v) values.push_back(v);
  return values;
}

TEST(ColourRows, NewestRowOnTopAndNothingLeftInTheDirectory) {
  test::TempDir tmp;
  ColourRows rows;
  ASSERT_TRUE(rows.Open(tmp.path(), 200));
  AddRows(rows, 150);
  rows.AddBlackRows(100);  // only 50 fit the picture of 200 rows
  EXPECT_EQ(rows.RowsHeld(), 200);
  const std::string jpeg = tmp / "A_1_color.jpg";
  const ColourJpegSaved saved = rows.SaveJpeg(jpeg);
  ASSERT_TRUE(saved.ok);
  EXPECT_TRUE(saved.notice.empty());
  // The scratch file was never visible; only the JPEG is there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                          std::filesystem::directory_iterator()),
            1);
  const std::vector<int> top = Pixel(jpeg, 800, 0);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_LE(top[0] + top[1], 6);  // a black row
  const std::vector<int> bottom = Pixel(jpeg, 800, 199);
  EXPECT_NEAR(bottom[0], 0, 4);  // the first row added
  EXPECT_NEAR(bottom[1], 250, 4);
  const std::vector<int> middle = Pixel(jpeg, 800, 199 - 120);
  EXPECT_NEAR(middle[0], 120, 4);
}

TEST(ColourRows, ATallPictureGetsAViewingCopyOfEveryNthRow) {
  test::TempDir tmp;
  ColourRows rows;
  ASSERT_TRUE(rows.Open(tmp.path(), 2000));
  AddRows(rows, 2000);
  const std::string jpeg = tmp / "A_1_color.jpg";
  const ColourJpegSaved saved = rows.SaveJpeg(jpeg, 700);
  ASSERT_TRUE(saved.ok);
  const std::string& notice = saved.notice;
  EXPECT_FALSE(Exists(jpeg));
  const std::string view = tmp / "A_1_color_view.jpg";
  ASSERT_TRUE(Exists(view));
  EXPECT_NE(notice.find("every 3th row and column"), std::string::npos) << notice;
  EXPECT_NE(notice.find(view), std::string::npos) << notice;
  // Picture rows 0, 3, 6 ...: file rows 1999, 1996, ...
  const test::CommandResult info = test::RunShellCommand("gdalinfo '" + view + "'");
  EXPECT_NE(info.out.find("Size is 534, 667"), std::string::npos) << info.out;
  EXPECT_NEAR(Pixel(view, 100, 0)[0], 249, 4);
  EXPECT_NEAR(Pixel(view, 100, 10)[0], 219, 4);
  EXPECT_NEAR(Pixel(view, 100, 666)[0], 1, 4);
}

}  // namespace
}  // namespace cg
