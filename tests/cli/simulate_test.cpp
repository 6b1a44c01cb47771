// The simulate command, run as the program itself: a small mission disc that the input scan and
// the info command read back as the truth file describes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/truth_file.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::RunProgram;
using test::TempDir;

// The disc is written once, then read back by two other commands. Names, counts and line numbers
// must agree along the whole way, with the truth file as the reference for each run.
TEST(CliSimulate, MissionDiscIsScannedAndReplayedAsSimulated) {
  TempDir tmp;
  const std::string disc = tmp / "disc";
  const CommandResult sim =
      RunProgram(tmp, "simulate '" + disc +
                          "' --runs 2 --lines 150 --version 3 --seed 4 --name "
                          "240101_0930_Tryout");
  ASSERT_EQ(sim.exit_code, 0) << sim.out;
  EXPECT_NE(sim.out.find("240101_0930_Tryout_2.plf"), std::string::npos) << sim.out;

  const CommandResult scan =
      RunProgram(tmp, "scan --input '" + disc + "' --output '" + (tmp / "out") + "'");
  ASSERT_EQ(scan.exit_code, 0) << scan.out;
  EXPECT_NE(scan.out.find("240101_0930_Tryout (2 logs)"), std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find("1 mission group"), std::string::npos) << scan.out;

  const std::string truth = test::ReadFileBytes(disc + "/truth.json");
  // Each entry is the pair of positions where a run's object begins and ends in the truth text.
  const auto runs = test::TruthObjects(truth, "runs");
  ASSERT_EQ(runs.size(), 2u);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const auto [at, end] = runs[static_cast<std::size_t>(run - 1)];
    // The search is limited to this run's part of the text, as every run has the same keys. The
    // cast to a whole number matters because to_string of a double would give "150.000000".
    const auto number = [&](const char* key) {
      return std::to_string(static_cast<long>(test::TruthNumber(truth, key, at, end)));
    };
    const CommandResult info =
        RunProgram(tmp, "info '" + disc + "/240101_0930_Tryout_" + std::to_string(run) + ".plf'");
    ASSERT_EQ(info.exit_code, 0) << info.out;
    // The plain literals are wrapped in std::string because a braced list in a range-for needs
    // elements of one type.
    for (const std::string& line :
         {std::string("version: 3"), "records: " + number("records"),
          std::string("image lines: 150"),
          "line index: " + number("first_line_index") + " .. " + number("last_line_index"),
          "missing data lines: " + number("missing_data_lines")}) {
      EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    }
  }
}

// The cases cover values out of range, names whose slash would lead to another directory, and
// positions that lack a part, are not numbers, or lie beyond the pole (latitude 95).
TEST(CliSimulate, BadOptionsAreRefusedBeforeAnythingIsWritten) {
  TempDir tmp;
  for (const char* options :
       {"--version 4", "--runs 0", "--name ../250101_0930_x", "--name 250101_0930_a/b", "--at 45",
        "--at north,west", "--at 95,10"}) {
    SCOPED_TRACE(options);
    const CommandResult r = RunProgram(tmp, "simulate '" + (tmp / "disc") + "' " + options);
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("simulate: "), std::string::npos) << r.out;
    // All cases share one target path, so anything written by one of them would also fail those
    // after it.
    EXPECT_FALSE(fs::exists(tmp / "disc"));
  }
}

}  // namespace
}  // namespace cg

#endif  // CG_PROGRAM
