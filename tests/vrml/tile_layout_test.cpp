#include "vrml/tile_layout.h"

#include <gtest/gtest.h>

namespace cg {
namespace {

struct AxisCase {
  int size;
  int adjusted, leading, trailing, full_tiles, last_size, points_in_last;
};

TEST(TileLayout, PadsTheRemainderToAnEvenNumberOfGridSteps) {
  const AxisCase cases[] = {
      // 1728 = 6 x 255 + 198, padded to 204: three white columns on each side.
      {1728, 1734, 3, 3, 6, 204, 24},
      // 1000 = 3 x 255 + 235, padded to 238: the odd padding puts the extra row at the bottom.
      {1000, 1003, 1, 2, 3, 238, 28},
      // Whole strides: no padding, and the last stride becomes the last column.
      {255, 255, 0, 0, 0, 255, 30},
      {510, 510, 0, 0, 1, 255, 30},
      // One pixel: a last column of 17 pixels (two grid points) with 8 white pixels each side.
      {1, 17, 8, 8, 0, 17, 2},
      // A remainder of 254 rounds up to a whole stride.
      {254, 255, 0, 1, 0, 255, 30},
      {256, 272, 8, 8, 1, 17, 2},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.size);
    const TileAxis axis = LayoutTileAxis(c.size);
    EXPECT_EQ(axis.adjusted, c.adjusted);
    EXPECT_EQ(axis.leading_padding, c.leading);
    EXPECT_EQ(axis.trailing_padding, c.trailing);
    EXPECT_EQ(axis.full_tiles, c.full_tiles);
    EXPECT_EQ(axis.last_size, c.last_size);
    EXPECT_EQ(GridPoints(axis.last_size), c.points_in_last);
    // The last tile ends on a grid point: its points span it less at most one grid step.
    EXPECT_EQ(axis.full_tiles * kTileStride + axis.last_size, axis.adjusted);
  }
  EXPECT_EQ(GridPoints(kFullTileSize), kPointsPerFullTile);
}

TEST(TileLayout, TileNamesBelongOnlyToTheirOwnWorld) {
  EXPECT_EQ(TileFileName("A_ortho", 2, 7), "A_ortho_r2c7.jpg");
  EXPECT_TRUE(IsTileFileName("A_1_ortho_r12c3.jpg", "A_1_ortho"));
  const char* others[] = {"A_1_ortho2_r1c1.jpg", "A_1_ortho_r1c1.jpeg",    "A_1_ortho_rc1.jpg",
                          "A_1_ortho_r1c.jpg",   "A_1_ortho_r1c1.jpg.tmp", "A_1_ortho.wrl",
                          "Varn_Logo.png"};
  for (const char* name : others) EXPECT_FALSE(IsTileFileName(name, "A_1_ortho")) << name;
}

}  // namespace
}  // namespace cg
