// `cindral-ground process --all` on a simulated mission disc makes the mission's mosaic with the
// rest: its TIFF and world file, its JPEG, its VRML world, shown once for the group.
#include <gtest/gtest.h>

#include <string>

#include "sim/mission.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/files.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

TEST(ProcessMosaic, AllProductsOfASmallMissionIncludeItsMosaic) {
  test::TempDir dir;
  sim::MissionOptions options;
  options.runs = 2;
  options.lines = 700;
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(dir / "disc", options, {}, summary, error)) << error;

  const test::CommandResult run = test::RunProgram(
      dir, "process --all --input '" + dir / "disc" + "' --output '" + dir / "out" + "'");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string group = options.name;
  for (const std::string& name :
       {group + "_mosaic.tif", group + "_mosaic.tfw", "jpeg/" + group + "_mosaic.jpg",
        "vrml/" + group + "_mosaic.wrl", "vrml/" + group + "_mosaic_r1c1.jpg"}) {
    EXPECT_TRUE(IsRegularFile(dir / ("out/" + name))) << name << "\n" << run.out;
  }
  // Both rows show the group's mosaic; it was made once, at the group's last log.
  EXPECT_NE(run.out.find(group + "_1.plf: Mosaic (nothing to do now"), std::string::npos)
      << run.out;
  std::size_t rows_with_mosaic = 0;
  for (std::size_t at = run.out.find("tif wrl jpg"); at != std::string::npos;
       at = run.out.find("tif wrl jpg", at + 1)) {
    ++rows_with_mosaic;
  }
  EXPECT_EQ(rows_with_mosaic, 2u) << run.out;
}

}  // namespace
}  // namespace cg

#endif
