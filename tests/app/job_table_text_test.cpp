/*
 * Compares the plain text form of the job table with complete expected strings, so spacing,
 * headings and the closing totals are all fixed. The rows are built by hand and no files are
 * needed.
 */
#include "app/job_table_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cg {
namespace {

using enum ProductFile;

// The legend follows the rows after a blank line and comes before the totals whenever there are
// rows.
const std::string kLegend =
    "\nStrip: the aircraft's strip chart image <log>.tif is in the input directory.\n"
    "NED: the mission's elevation data <group>.bil, .hdr and .blw are in the input directory.\n";

TEST(AppJobTableText, EmptyTableSaysSo) {
  EXPECT_EQ(JobTableText({}), "There are no log files in input directory.\n");
}

// A column is as wide as its longest cell. The first row of a group shows the log count and later
// rows the name alone. 030722.plf has no underscore and so no group, which is why four logs make
// two groups. Nothing is selected, so that column is left out.
TEST(AppJobTableText, ShowsRowsFlagsAndGroups) {
  const std::vector<LogJob> jobs = {
      {.FileName = "030722.plf", .NumRecords = 3},
      {.FileName = "030722_2104_VadavirEzovo_1.plf",
       .NumRecords = 1234,
       .HasOrigStrip = true,
       .HasNed = true,
       .Has = {kCleanTif, kCleanJpg, kMosaicTif, kMosaicJpg},
       .MosaicGroupSize = 2},
      {.FileName = "030722_2104_VadavirEzovo_2.plf",
       .NumRecords = 98765,
       .HasNed = true,
       .Has = {kOrthoTif, kColorJpg, kOrthoWrl, kMosaicTif, kMosaicJpg}},
      {.FileName = "030722_2105_X_1.plf", .MosaicGroupSize = 1},
  };
  EXPECT_EQ(JobTableText(jobs),
            "Row  Log file                        Records  Strip  NED  Clean    Ortho      VRML  "
            "Mosaic   Package  Group\n"
            "  1  030722.plf                            3  no     no   -        -          -     "
            "-        -        -\n"
            "  2  030722_2104_VadavirEzovo_1.plf     1234  yes    yes  tif jpg  -          -     "
            "tif jpg  -        030722_2104_VadavirEzovo (2 logs)\n"
            "  3  030722_2104_VadavirEzovo_2.plf    98765  no     yes  -        tif color  wrl   "
            "tif jpg  -        030722_2104_VadavirEzovo\n"
            "  4  030722_2105_X_1.plf                   0  no     no   -        -          -     "
            "-        -        030722_2105_X (1 log)\n" +
                kLegend + "4 log files, 2 mission groups.\n");
}

// The escape byte in the name would act on a terminal, so it is printed as a question mark, in the
// group name too. A selected product brings in the Selected column, and totals of one use the
// singular.
TEST(AppJobTableText, SelectionsAndUnprintableNames) {
  const std::vector<LogJob> jobs = {
      {.FileName = "a\x1b[2J_1.plf",
       .Want = {Product::kClean, Product::kMosaic},
       .MosaicGroupSize = 1},
  };
  EXPECT_EQ(JobTableText(jobs),
            "Row  Log file     Records  Strip  NED  Clean  Ortho  VRML  Mosaic  Package  "
            "Selected      Group\n"
            "  1  a?[2J_1.plf        0  no     no   -      -      -     -       -        "
            "clean mosaic  "
            "a?[2J (1 log)\n" +
                kLegend + "1 log file, 1 mission group.\n");
}

}  // namespace
}  // namespace cg
