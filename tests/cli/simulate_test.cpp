// The simulate command, run as the program itself: a small mission disc that the input scan and
// the info command read back as the truth file describes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/temp_dir.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::RunProgram;
using test::TempDir;

// The integer after "\"key\": " in the truth file, from position `from`.
long TruthInt(const std::string& truth, const std::string& key, std::size_t from) {
  const std::size_t at = truth.find("\"" + key + "\": ", from);
  return at == std::string::npos ? -1 : std::stol(truth.substr(at + key.size() + 4));
}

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
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const std::size_t at = truth.find("\"run\": " + std::to_string(run));
    ASSERT_NE(at, std::string::npos);
    const CommandResult info =
        RunProgram(tmp, "info '" + disc + "/240101_0930_Tryout_" + std::to_string(run) + ".plf'");
    ASSERT_EQ(info.exit_code, 0) << info.out;
    EXPECT_NE(info.out.find("version: 3"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("records: " + std::to_string(TruthInt(truth, "records", at))),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("image lines: 150"), std::string::npos) << info.out;
    EXPECT_NE(
        info.out.find("line index: " + std::to_string(TruthInt(truth, "first_line_index", at)) +
                      " .. " + std::to_string(TruthInt(truth, "last_line_index", at))),
        std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("missing data lines: " +
                            std::to_string(TruthInt(truth, "missing_data_lines", at))),
              std::string::npos)
        << info.out;
  }
}

TEST(CliSimulate, BadOptionsAreRefusedBeforeAnythingIsWritten) {
  TempDir tmp;
  for (const char* options :
       {"--version 4", "--runs 0", "--name ../250101_0930_x", "--name 250101_0930_a/b", "--at 45",
        "--at north,west", "--at 95,10"}) {
    SCOPED_TRACE(options);
    const CommandResult r = RunProgram(tmp, "simulate '" + (tmp / "disc") + "' " + options);
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("simulate: "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(tmp / "disc"));
  }
}

}  // namespace
}  // namespace cg

#endif  // CG_PROGRAM
