// `cindral-ground process` writes the GIS exports of the orthos and the mosaic into gis/ unless
// told not to, in the geometry it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/mission.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/files.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

// Runs the program on one simulated two-run mission with a table of option sets, and judges each
// run by its exit status, by what lies in gis/ and by the geometry that gdalinfo reads back from
// the first ortho's export. A last run with an unknown geometry must fail and leave no output
// directory.
TEST(ProcessGis, ExportsFollowTheGisAndGeometryOptions) {
  test::TempDir dir;
  sim::MissionOptions options;
  options.runs = 2;
  options.lines = 600;
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(dir / "disc", options, {}, summary, error)) << error;
  const std::string g = options.name;
  const std::vector<std::string> all_files = {
      g + "_1_ortho.tif",  g + "_1_counts.tif", g + "_1_ortho.kmz", g + "_2_ortho.tif",
      g + "_2_counts.tif", g + "_2_ortho.kmz",  g + "_mosaic.tif",  g + "_mosaic.kmz"};
  const struct {
    const char* options;
    std::vector<std::string> files;  // in gis/; none: no gis folder
    const char* geometry;            // of the first ortho's export
  } cases[] = {
      {"--all", all_files, "classic"},
      {"--ortho --mosaic --no-gis", {}, ""},
      {"--ortho --geometry EXACT", {g + "_1_ortho.tif", g + "_2_counts.tif"}, "exact"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // Each case writes to a folder of its own, out1 to out3, so an export of an earlier case
    // cannot pass for one of this case.
    const std::string out = dir / ("out" + std::to_string(++n));
    const test::CommandResult run =
        test::RunProgram(dir, std::string("process ") + c.options + " --input '" + dir / "disc" +
                                  "' --output '" + out + "'");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(IsRegularFile(out + "/" + g + "_1_ortho.tif")) << run.out;
    // An empty list demands that gis/ is absent, not merely empty.
    EXPECT_EQ(IsDirectory(out + "/gis"), !c.files.empty());
    for (const std::string& name : c.files) {
      EXPECT_TRUE(IsRegularFile(out + "/gis/" + name)) << name << "\n" << run.out;
    }
    // Without exports there is no TIFF for gdalinfo to open.
    if (c.files.empty()) continue;
    const test::CommandResult info =
        test::RunShellCommand("gdalinfo '" + out + "/gis/" + g + "_1_ortho.tif'");
    // The option given as EXACT has to come back as "exact", so its case must not matter.
    EXPECT_NE(info.out.find(std::string("CINDRAL_GEOMETRY=") + c.geometry), std::string::npos)
        << info.out;
  }

  const test::CommandResult bad =
      test::RunProgram(dir, "process --ortho --geometry precise --input '" + dir / "disc" +
                                "' --output '" + dir / "out9" + "'");
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE(bad.out.find("--geometry"), std::string::npos) << bad.out;
  EXPECT_FALSE(IsDirectory(dir / "out9"));
}

}  // namespace
}  // namespace cg

#endif
