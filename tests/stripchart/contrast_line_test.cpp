/*
 * Feeds small hand-built arrays to the contrast, grid and label functions and compares single
 * bytes or texts, without a log or a picture file. Scan B samples and image bytes run in opposite
 * directions: pixel p is sample 1680 + p but image byte 1679 - p, so image byte k belongs to
 * sample 3359 - k. Byte 255 in an image line means no data, and greys end at 254. The later tests
 * follow a line onward, from 1680 image bytes to a 1600-column grid row and then to a 1728-byte
 * output line.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "stripchart/contrast.h"
#include "stripchart/strip_line.h"

namespace cg {
namespace {

using Samples = std::array<std::int32_t, 3360>;
using ImageLine = std::array<std::uint8_t, 1680>;

TEST(Contrast, StatisticsUseScanBPixelsWithDataOnly) {
  Samples samples{};
  ImageLine image{};
  for (int p = 0; p < 1680; ++p) {
    samples[p] = 100000;                   // scan A: must not count
    samples[1680 + p] = p % 2 ? 110 : 90;  // scan B: mean 100, deviation 10
  }
  samples[1680 + 5] = 5000;  // pixel 5 has no data (ImageLine byte 1674)
  image[1679 - 5] = 255;
  ScanBStatistics stats;
  stats.AddLine(samples, image, -118 * 3600000 - 1800000);  // -118.5 degrees
  stats.line_count += 1;
  ImageLine empty;
  empty.fill(255);
  stats.AddLine(samples, empty, -118 * 3600000 - 1800000);  // all missing: only longitude
  // The caller counts the lines, including the one without data, because its longitude is in the
  // sum too.
  stats.line_count += 1;
  EXPECT_DOUBLE_EQ(stats.count, 1679.0);
  ASSERT_TRUE(stats.HasData());
  // All 1680 samples would sum to 168000; without the 110 of pixel 5 that is 167890 / 1679 =
  // 99.994. Had the 5000 counted, the mean would be near 103.
  EXPECT_NEAR(stats.Mean(), 100.0 - 10.0 / 1679.0, 1e-9);  // pixel 5 (110) left out
  EXPECT_NEAR(stats.Deviation(), 10.0, 0.01);
  EXPECT_NEAR(stats.MeanLongitude(), -118.5, 1e-9);

  ScanBStatistics nothing;
  nothing.AddLine(samples, empty, 0);
  nothing.line_count = 1;
  EXPECT_FALSE(nothing.HasData());
}

TEST(Contrast, WindowMapsMeanAndThreeDeviations) {
  const ContrastMap map = MakeContrastMap(1000.0, 50.0);  // window 850..1150
  Samples samples{};
  ImageLine image{};
  // Sample 1000 lies 150 above the foot of the window: 254 * 150 / 300 + 0.5 = 127.5, cut to 127.
  // Samples outside the window are held at 0 or 254, so none can reach the no-data value 255.
  struct {
    std::int32_t sample;
    std::uint8_t grey;
  } const cases[] = {{1000, 127},  {1150, 254}, {850, 0},   {700, 0},
                     {30000, 254}, {-30000, 0}, {1060, 178}};  // 254 * 210 / 300 + 0.5 = 178.3
  for (std::size_t i = 0; i < std::size(cases); ++i) samples[3359 - i] = cases[i].sample;
  image[std::size(cases)] = 255;
  // This sample alone would give 127, so a 255 afterwards proves that the byte already in the
  // image decides, before any grey is written over it.
  samples[3359 - std::size(cases)] = 1000;
  ApplyLineContrast(map, samples, image);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(image[i], cases[i].grey) << "sample " << cases[i].sample;
  }
  EXPECT_EQ(image[std::size(cases)], 255) << "no-data pixel keeps 255";
  EXPECT_EQ(image[std::size(cases) + 1], 0) << "sample 0 far below the window";
}

TEST(Contrast, EqualSamplesGiveMidGrey) {
  // A deviation of 0 makes a window of no width, which cannot be scaled by division; mid-grey is
  // the agreed result.
  const ContrastMap map = MakeContrastMap(412.0, 0.0);
  Samples samples{};
  samples.fill(412);
  ImageLine image{};
  ApplyLineContrast(map, samples, image);
  for (std::uint8_t v : image) ASSERT_EQ(v, 127);
}

// Negative halves are the case to watch: floor(x + 0.5) would turn -118.5 into -118 instead of
// -119.
TEST(Contrast, MeridianRoundsHalvesAwayFromZero) {
  EXPECT_EQ(RoundMeridian(-118.5), -119);
  EXPECT_EQ(RoundMeridian(-118.49), -118);
  EXPECT_EQ(RoundMeridian(0.5), 1);
  EXPECT_EQ(RoundMeridian(0.49), 0);
}

std::vector<std::uint8_t> Grid() { return std::vector<std::uint8_t>(1600 * 1600, kGridFill); }

TEST(LayLine, EachGroupOf21LeavesOutTheEleventhOrTwelfthByte) {
  ImageLine image;
  // 1680 bytes are 80 groups of 21, and each group fills 20 columns. Numbering the bytes 0 to 20
  // within a group shows which one was dropped.
  for (int k = 0; k < 1680; ++k) image[k] = static_cast<std::uint8_t>(k % 21);
  std::vector<std::uint8_t> grid = Grid();
  LayLine(grid, 700, image, true);
  int eleventh = 0;
  int twelfth = 0;
  for (int g = 0; g < 80; ++g) {
    std::array<int, 21> used{};
    for (int x = 20 * g; x < 20 * g + 20; ++x) ++used[grid[700 * 1600 + x]];
    std::vector<int> missing;
    for (int k = 0; k < 21; ++k) {
      if (used[k] == 0) missing.push_back(k);
      EXPECT_LE(used[k], 1) << "group " << g << " byte " << k;
    }
    ASSERT_EQ(missing.size(), 1u) << "group " << g;
    if (missing[0] == 10) ++eleventh;
    if (missing[0] == 11) ++twelfth;
  }
  // 34 + 46 = 80, so together the two counts also prove that no group dropped a byte at another
  // position.
  EXPECT_EQ(eleventh, 34);
  EXPECT_EQ(twelfth, 46);
  EXPECT_EQ(grid[700 * 1600 + 0], 0) << "column 0 shows byte 0 (pixel 1679)";
  EXPECT_EQ(grid[699 * 1600 + 0], kGridFill) << "other rows untouched";
}

TEST(LayLine, MissingPixelBecomesPlusOfFive) {
  ImageLine plain;
  plain.fill(40);
  ImageLine gap = plain;
  gap[5] = 255;  // used by column 5
  std::vector<std::uint8_t> grid = Grid();
  // Rows are laid from high to low, as on the chart. The gap in row 500 must therefore mark row
  // 501, already laid, and also survive the laying of row 499 afterwards.
  LayLine(grid, 501, plain, true);
  LayLine(grid, 500, gap, true);
  LayLine(grid, 499, plain, true);
  const auto at = [&](int x, int row) { return grid[row * 1600 + x]; };
  int marked = 0;
  for (int row = 499; row <= 501; ++row) {
    for (int x = 0; x < 1600; ++x) marked += at(x, row) == 255;
  }
  EXPECT_EQ(marked, 5);
  EXPECT_EQ(at(5, 500), 255);
  EXPECT_EQ(at(4, 500), 255);
  EXPECT_EQ(at(6, 500), 255);
  EXPECT_EQ(at(5, 499), 255) << "the next line keeps the mark";
  EXPECT_EQ(at(5, 501), 255);

  std::vector<std::uint8_t> plain_grid = Grid();
  LayLine(plain_grid, 500, gap, false);
  EXPECT_EQ(plain_grid[500 * 1600 + 4], 40) << "no neighbour marking when off";

  std::vector<std::uint8_t> edge = Grid();
  ImageLine first_missing = plain;
  first_missing[0] = 255;
  LayLine(edge, 0, first_missing, true);
  EXPECT_EQ(edge[0], 255);
  EXPECT_EQ(edge[1], 40) << "no neighbours marked on the grid border";
}

TEST(OutputLine, MarkerBarsAndGridRow) {
  std::vector<std::uint8_t> row(1600, 7);
  // Columns 399 and 1200 are the last of quarter 1 and the first of quarter 4, so a quarter border
  // off by one changes the result. The quarters weigh 8, 4, 2 and 1 from the left: 8 + 1 = 9.
  row[399] = 255;   // quarter 1
  row[1200] = 255;  // quarter 4
  std::array<std::uint8_t, 1728> out;
  out.fill(9);
  FormOutputLine(row, out);
  EXPECT_EQ(MissingQuarters(row), 9);
  for (int c = 0; c < 1728; ++c) {
    std::uint8_t want = 0;
    if (c <= 12) want = 254;
    if (c >= 1653 && c <= 1665) want = 254;
    if (c >= 33 && c <= 1632) want = row[c - 33];
    ASSERT_EQ(out[c], want) << "column " << c;
  }
  std::vector<std::uint8_t> clean(1600, 3);
  // The same buffer is used again, so the bars of the line before must be overwritten with 0.
  FormOutputLine(clean, out);
  EXPECT_EQ(MissingQuarters(clean), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1640], 0);
  for (int q = 0; q < 4; ++q) {
    std::vector<std::uint8_t> one(1600, 3);
    one[q * 400 + 123] = 255;
    EXPECT_EQ(MissingQuarters(one), 8 >> q);
  }
}

TEST(EdgeLabels, PositionAndFlightTexts) {
  // Seconds are rounded without a carry, so 59.996 prints as 60; a latitude beyond the pole is
  // held at 90, and heading 359.6 becomes 360, not 0.
  struct {
    std::string got, want;
  } const cases[] = {
      {LatitudeText(-33.999999), "S 33\xB0 59' 60\""},
      {LatitudeText(34.5), "N 34\xB0 30' 00\""},
      {LatitudeText(95.0), "N 90\xB0 00' 00\""},
      {LongitudeText(-118.25), "W 118\xB0 15' 00\""},
      {LongitudeText(0.0), "E 0\xB0 00' 00\""},
      {HeadingText(359.6f), "Hdg 360"},
      {AltitudeText(3000.0f), "Alt 9842 (MSL)"},
      {ScaleText(3000.0f), "Scale 21.3 ft/pix"},  // 6.495 m x 3.2808
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(EdgeLabels, BannerDateOnTheClocksOfTheZone) {
  std::string error;
  // The Sydney case also moves the date and weekday: 21:04 plus 10 hours is 07:04 on the next day.
  const struct {
    const char* zone;
    const char* want;
  } cases[] = {{"UTC", "22-Jul-03 Tue 21:04:00 UTC"},
               {"America/Los_Angeles", "22-Jul-03 Tue 14:04:00 PDT"},
               {"Australia/Sydney", "23-Jul-03 Wed 07:04:00 AEST"}};
  for (const auto& c : cases) {
    const std::optional<TimeZone> zone = TimeZone::Named(c.zone, error);
    ASSERT_TRUE(zone) << error;
    EXPECT_EQ(BannerDateText(1058907840, *zone), c.want);
  }
}

}  // namespace
}  // namespace cg
