// The info command, run as the program itself.
#include <gtest/gtest.h>

#include <string>

#include "support/log_fixtures.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

using test::CommandResult;
using test::TempDir;

TEST(CliInfo, SummarisesEachLog) {
  TempDir dir;
  const std::vector<LogRec> lines = {test::MakeLine(1), test::MakeLine(2), test::MakeLine(4)};
  const std::string log = test::WriteLog(dir / "030722_2104_Test_1.plf", lines, 2);
  const CommandResult r = test::RunProgram("info '" + log + "'");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  for (const char* expected : {"030722_2104_Test_1.plf\n", "  version: 2 (8552-byte records)\n",
                               "  records: 3\n", "  image lines: 3\n", "  line index: 1 .. 4\n",
                               "  missing data lines: 2\n", "  start time: 2003-07-22 21:04:00 ",
                               "  altitude: 3000.00 .. 3000.00 m\n", "  mean track: 91.00 deg\n"}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
}

TEST(CliInfo, NamesTheFileThatCannotBeReadAndFails) {
  TempDir dir;
  const std::string good = test::WriteLog(dir / "a_1.plf", std::vector{test::MakeLine(1)}, 1);
  const std::string odd = dir.WriteSizedFile("odd_1.plf", 8553);
  const CommandResult r =
      test::RunProgram("info '" + good + "' '" + odd + "' '" + (dir / "none.plf") + "'");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // The message's second line follows on the same line, not as an escaped byte.
  EXPECT_NE(r.out.find(odd + ": This file has a record size that Cindral no longer supports. " +
                       odd + ": 8553 bytes"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(dir / "none.plf" + ": Error opening selected log file."), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  image lines: 1\n"), std::string::npos) << r.out;  // still reported
  // The files that are no logs get their error alone, no report of zeros.
  EXPECT_EQ(r.out.find("odd_1.plf\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("none.plf\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("  records: 0\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace cg

#endif  // CG_PROGRAM
