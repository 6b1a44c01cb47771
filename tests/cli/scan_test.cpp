// The scan command, run as the program itself.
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

// The arguments travel as one string, so the quotes keep a path with spaces together. A path that
// itself holds a single quote would end the quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The two logs differ by one byte at a whole multiple: 10 times 8560 is 85600, shown as 10, while
// 85599 is rounded down to 9.
TEST(CliScan, PrintsTheJobTable) {
  TempDir tmp;
  fs::create_directories(tmp / "in");
  fs::create_directories(tmp / "out");
  tmp.WriteSizedFile("in/030722_2104_VadavirEzovo_1.plf", 85600);
  tmp.WriteSizedFile("in/030722_2104_VadavirEzovo_2.plf", 85599);
  tmp.WriteFile("out/030722_2104_VadavirEzovo_1_clean.tif", "");
  const CommandResult r =
      RunProgram(tmp, "scan --input " + Quoted(tmp / "in") + " --output " + Quoted(tmp / "out"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The spaces are part of the check: the number is right-aligned in nine characters, so a change
  // of column width fails here.
  EXPECT_NE(r.out.find("030722_2104_VadavirEzovo_1.plf       10"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("030722_2104_VadavirEzovo_2.plf        9"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("030722_2104_VadavirEzovo (2 logs)"), std::string::npos) << r.out;
}

// No output option is given, so the directory can only come from the stored settings. This relies
// on RunProgram making the temporary directory the place where the program looks for them.
TEST(CliScan, OutputDirectoryComesFromTheProfile) {
  TempDir tmp;
  fs::create_directories(tmp / "in");
  fs::create_directories(tmp / "CindralDsp");
  tmp.WriteFile("CindralDsp/CindralGroundHtml.ini",
                "[LastUsed]\nOutputDir=" + (tmp / "stored") + "\n");
  const CommandResult r = RunProgram(tmp, "scan --input " + Quoted(tmp / "in"));
  // The stored path has no final slash but the printed one does, and the directory does not exist.
  // Only the printed line is checked, not the exit code.
  EXPECT_NE(r.out.find("Output directory: " + (tmp / "stored/")), std::string::npos) << r.out;
}

TEST(CliScan, EmptyAndFaultyInputs) {
  TempDir tmp;
  fs::create_directories(tmp / "empty");
  // A directory with a log's name. The scan must fail on it even though a readable log lies beside
  // it.
  fs::create_directories(tmp / "bad/dir_1.plf");
  tmp.WriteSizedFile("bad/good_1.plf", 8560);
  tmp.WriteFile("plain", "");

  const CommandResult empty = RunProgram(tmp, "scan --input " + Quoted(tmp / "empty"));
  // An input directory without logs is a normal result, not an error.
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_NE(empty.out.find("There are no log files in input directory.\n"), std::string::npos);

  // The expected paths end in a slash even for the plain file, because the message shows the path
  // in its directory form.
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {tmp / "missing", "Input directory " + (tmp / "missing/") + ": does not exist\n"},
      {tmp / "plain", "Input directory " + (tmp / "plain/") + ": is not a directory\n"},
      {tmp / "bad",
       "Cannot read log file " + (tmp / "bad/dir_1.plf") + ": is a directory, not a log file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const CommandResult r = RunProgram(tmp, "scan --input " + Quoted(c.input));
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }

  // A plain file given as the output directory, or on the way to it, is no place for products.
  const struct {
    std::string output;
    std::string message;
  } outputs[] = {
      {tmp / "plain", "Output directory " + (tmp / "plain/") + ": is not a directory\n"},
      {tmp / "plain/out",
       "Output directory " + (tmp / "plain/out/") + ": a part of the path is not a directory\n"},
  };
  for (const auto& c : outputs) {
    SCOPED_TRACE(c.output);
    // The empty input directory alone exits with 0 above, so the 1 expected here comes from the
    // output directory.
    const CommandResult r =
        RunProgram(tmp, "scan --input " + Quoted(tmp / "empty") + " --output " + Quoted(c.output));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // The refusal must not come with wording that suggests the directory could still be created.
    EXPECT_EQ(r.out.find("not made yet"), std::string::npos) << r.out;
  }
}

TEST(CliScan, VersionText) {
  TempDir tmp;
  const CommandResult r = RunProgram(tmp, "--version");
  EXPECT_EQ(r.exit_code, 0);
  // The whole output is compared, so an extra line fails too, and a new version number must be
  // entered here.
  EXPECT_EQ(r.out, "v2.9\n");
}

}  // namespace
}  // namespace cg

#endif  // CG_PROGRAM
