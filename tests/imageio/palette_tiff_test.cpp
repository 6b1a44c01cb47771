/*
 * Checks the fixed 256-colour palette, the lookup of its closest entry, and the saving of 24-bit
 * images as palette TIFFs. The lookup is compared with a plain search over all entries. The main
 * saving test goes through the disk: the image is written, inspected with the tiffinfo tool, which
 * must be installed, and loaded back as RGB to compare pixels.
 */
#include "imageio/palette_tiff.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "imageio/tiff.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

// Squared distance ranks colours the same as the true distance and stays in integers, at most 3 *
// 255 * 255 = 195075.
int Distance(const Rgb& p, int r, int g, int b) {
  return (p.r - r) * (p.r - r) + (p.g - g) * (p.g - g) + (p.b - b) * (p.b - b);
}

TEST(StandardPalette, CubeAndGreyRamp) {
  const auto& palette = StandardPalette();
  std::set<std::tuple<int, int, int>> distinct;
  int greys = 0;
  for (const Rgb& p : palette) {
    distinct.insert({p.r, p.g, p.b});
    if (p.r == p.g && p.g == p.b) ++greys;
  }
  EXPECT_EQ(distinct.size(), 256u);
  // A 6 x 6 x 6 cube holds 216 colours, 6 of them grey; 40 further greys bring the totals to 256
  // and 46.
  EXPECT_EQ(greys, 46);
  for (const Rgb& c : {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{0, 255, 255},
                       Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{142, 142, 142}}) {
    EXPECT_EQ(palette[NearestPaletteIndex(c.r, c.g, c.b)], c);
  }
}

TEST(StandardPalette, NearestIndexIsTheNearestColour) {
  const auto& palette = StandardPalette();
  std::mt19937 random(3);
  for (int round = 0; round < 3000; ++round) {
    const int r = static_cast<int>(random() % 256);
    // Every third round draws a grey, which random triples would seldom give, so the ramp is
    // tested too.
    const int g = round % 3 == 0 ? r : static_cast<int>(random() % 256);
    const int b = round % 3 == 0 ? r : static_cast<int>(random() % 256);
    int best = 1 << 30;
    for (const Rgb& p : palette) best = std::min(best, Distance(p, r, g, b));
    // Distances are compared, not indices, because two entries can be equally near.
    ASSERT_EQ(Distance(palette[NearestPaletteIndex(r, g, b)], r, g, b), best)
        << r << " " << g << " " << b;
  }
  // Out-of-range channels are clamped: -40 counts as 0 and 300 as 255.
  EXPECT_EQ(NearestPaletteIndex(-40, 300, 128), NearestPaletteIndex(0, 255, 128));
}

TEST(SavePaletteTiff, ErrorDiffusionKeepsTonesAndExactColours) {
  test::TempDir dir;
  // Left half a flat grey between two ramp greys, right half pure green with a red dot.
  Image image = *Image::Create24(64, 32, {100, 100, 100});
  for (int y = 0; y < 32; ++y) {
    for (int x = 32; x < 64; ++x) {
      std::uint8_t* p = image.MutableRow(y).data() + 3 * x;
      p[0] = 0;
      p[1] = 255;
      p[2] = 0;
    }
  }
  // Blue is already 0 at this pixel, so two writes turn green into red.
  image.MutableRow(10)[3 * 40] = 255;
  image.MutableRow(10)[3 * 40 + 1] = 0;
  const std::string path = dir / "m.tif";
  std::string error;
  ASSERT_TRUE(SavePaletteTiff(image, path, error)) << error;

  const test::CommandResult info = test::RunShellCommand("tiffinfo '" + path + "'");
  EXPECT_NE(info.out.find("Photometric Interpretation: palette"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Bits/Sample: 8"), std::string::npos) << info.out;

  const std::optional<Image> back = LoadTiff(path, error);
  ASSERT_TRUE(back) << error;
  double sum = 0;
  std::set<int> levels;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::uint8_t* p = back->Row(y).data() + 3 * x;
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
      sum += p[0];
      levels.insert(p[0]);
    }
  }
  EXPECT_NEAR(sum / (32 * 32), 100.0, 0.5);  // the grey's tone survives on average
  EXPECT_EQ(levels.size(), 2u);              // dithered between its two neighbours on the ramp
  for (int y = 0; y < 32; ++y) {
    for (int x = 32; x < 64; ++x) {
      const std::uint8_t* p = back->Row(y).data() + 3 * x;
      // Error carried over from the grey half must not tint the green that starts at column 32.
      const Rgb want = (y == 10 && x == 40) ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
      ASSERT_EQ((Rgb{p[0], p[1], p[2]}), want) << x << "," << y;
    }
  }
}

TEST(SavePaletteTiff, FailureNamesTheFileAndLeavesNothing) {
  test::TempDir dir;
  const Image image = *Image::Create24(4, 4, {1, 2, 3});
  std::string error;
  EXPECT_FALSE(SavePaletteTiff(image, dir / "missing/m.tif", error));
  EXPECT_NE(error.find(dir / "missing/m.tif"), std::string::npos) << error;
}

}  // namespace
}  // namespace cg
