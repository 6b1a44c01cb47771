// The log's signal statistics and the contrast tables made from them.
#include "ortho/ortho_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace cg {
namespace {

// A line whose pixel p has scan A sample a(p) and scan B sample b(p); pixels with
// missing(p) carry no data.
std::unique_ptr<LogRec> MakeLine(
    const std::function<int(int)>& a, const std::function<int(int)>& b,
    const std::function<bool(int)>& missing = [](int) { return false; }) {
  auto line = std::make_unique<LogRec>();
  for (int p = 0; p < kPixelsPerScan; ++p) {
    line->Samples[static_cast<std::size_t>(p)] = a(p);
    line->Samples[static_cast<std::size_t>(kPixelsPerScan + p)] = b(p);
    line->ImageLine[static_cast<std::size_t>(kPixelsPerScan - 1 - p)] = missing(p) ? 255 : 10;
  }
  return line;
}

TEST(OrthoStatistics, CountsOnlyPixelsWithData) {
  OrthoStatistics stats;
  // Pixel p's ImageLine byte is byte 1679 - p: the first 100 pixels carry none.
  const auto line = MakeLine([](int p) { return p; }, [](int p) { return p < 100 ? 5000 : 3; },
                             [](int p) { return p < 100; });
  stats.AddLine(*line);
  stats.AddLine(*line);
  EXPECT_EQ(stats.NumPts(), 2 * 1580);
  EXPECT_EQ(stats.SumB(), 2 * 1580 * 3.0);
  EXPECT_EQ(stats.SumSqB(), 2 * 1580 * 9.0);
  EXPECT_EQ(stats.A().lowest, 100);
  EXPECT_EQ(stats.A().highest, 1679);
  EXPECT_EQ(stats.B().highest, 3);
}

TEST(OrthoStatistics, TablesSpreadThreeDeviationsOverTheGreys) {
  // Half the samples 100, half 300: mean 200, deviation just over 100.
  OrthoStatistics stats;
  const auto line =
      MakeLine([](int p) { return p % 2 ? 300 : 100; }, [](int p) { return p % 2 ? 300 : 100; });
  for (int i = 0; i < 10; ++i) stats.AddLine(*line);
  stats.BuildContrastTables();
  // Scan A: the window starts at the lowest sample and ends at mean + 3 deviations (500):
  // 254 greys over 400 counts.
  EXPECT_EQ(stats.MapA(100), 0);
  EXPECT_EQ(stats.MapA(300), 127);
  // Scan B: the whole window moves up to start at the lowest sample, so it ends near 700.
  EXPECT_EQ(stats.MapB(100), 0);
  EXPECT_EQ(stats.MapB(300), 85);
  // Values beyond the samples seen keep their (zero) counts.
  EXPECT_EQ(stats.MapB(50), 0);
  EXPECT_EQ(stats.MapA(9000), 0);
}

TEST(OrthoStatistics, EdgeCasesOfTheWindow) {
  {
    SCOPED_TRACE("every sample the same: that value is white");
    OrthoStatistics stats;
    const auto line = MakeLine([](int) { return 40; }, [](int) { return -7; });
    stats.AddLine(*line);
    stats.BuildContrastTables();
    EXPECT_EQ(stats.MapB(-7), 0);
    EXPECT_EQ(stats.MapA(40), 0);
  }
  {
    SCOPED_TRACE("one pixel with data: no spread, no division by zero");
    OrthoStatistics stats;
    const auto line =
        MakeLine([](int) { return 1; }, [](int) { return 2; }, [](int p) { return p != 9; });
    stats.AddLine(*line);
    stats.BuildContrastTables();
    EXPECT_EQ(stats.NumPts(), 1);
    EXPECT_EQ(stats.MapB(2), 0);
  }
  {
    SCOPED_TRACE("no pixel with data: every table entry 0");
    OrthoStatistics stats;
    const auto line =
        MakeLine([](int) { return 1; }, [](int) { return 2; }, [](int) { return true; });
    stats.AddLine(*line);
    stats.BuildContrastTables();
    EXPECT_EQ(stats.MapB(2), 0);
    EXPECT_EQ(stats.MapA(1), 0);
  }
  {
    SCOPED_TRACE("samples beyond 16 bits (a record moved by the plausibility check)");
    OrthoStatistics stats;
    const auto line = MakeLine([](int p) { return p == 0 ? 2000000000 : p; },
                               [](int p) { return p == 0 ? -2000000000 : p; });
    stats.AddLine(*line);
    stats.BuildContrastTables();
    EXPECT_EQ(stats.B().lowest, -2000000000);
    for (int v = -9000; v <= 9000; v += 500) EXPECT_LE(stats.MapB(v), 254);
  }
}

}  // namespace
}  // namespace cg
