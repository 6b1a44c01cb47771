// The scan command, run as the program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct RunResult {
  int exit_code = -1;
  std::string out;  // stdout and stderr together
};

// Runs the program with a private configuration directory; arguments are single-quoted.
RunResult RunProgram(const TempDir& home, const std::string& args) {
  const std::string command = "XDG_CONFIG_HOME='" + home.path() + "' HOME='" + home.path() + "' '" +
                              std::string(CG_PROGRAM) + "' " + args + " 2>&1";
  RunResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    result.out.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(CliScan, PrintsTheJobTable) {
  TempDir tmp;
  fs::create_directories(tmp / "in");
  fs::create_directories(tmp / "out");
  tmp.WriteSizedFile("in/030722_2104_VadavirEzovo_1.plf", 85600);
  tmp.WriteSizedFile("in/030722_2104_VadavirEzovo_2.plf", 85599);
  tmp.WriteFile("out/030722_2104_VadavirEzovo_1_clean.tif", "");
  const RunResult r =
      RunProgram(tmp, "scan --input " + Quoted(tmp / "in") + " --output " + Quoted(tmp / "out"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("030722_2104_VadavirEzovo_1.plf       10"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("030722_2104_VadavirEzovo_2.plf        9"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("030722_2104_VadavirEzovo (2 logs)"), std::string::npos) << r.out;
}

TEST(CliScan, OutputDirectoryComesFromTheProfile) {
  TempDir tmp;
  fs::create_directories(tmp / "in");
  fs::create_directories(tmp / "CindralDsp");
  tmp.WriteFile("CindralDsp/CindralGroundHtml.ini",
                "[LastUsed]\nOutputDir=" + (tmp / "stored") + "\n");
  const RunResult r = RunProgram(tmp, "scan --input " + Quoted(tmp / "in"));
  EXPECT_NE(r.out.find("Output directory: " + (tmp / "stored/")), std::string::npos) << r.out;
}

TEST(CliScan, EmptyAndFaultyInputs) {
  TempDir tmp;
  fs::create_directories(tmp / "empty");
  fs::create_directories(tmp / "bad/dir_1.plf");
  tmp.WriteSizedFile("bad/good_1.plf", 8560);
  tmp.WriteFile("plain", "");

  const RunResult empty = RunProgram(tmp, "scan --input " + Quoted(tmp / "empty"));
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_NE(empty.out.find("There are no log files in input directory.\n"), std::string::npos);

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
    const RunResult r = RunProgram(tmp, "scan --input " + Quoted(c.input));
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

TEST(CliScan, VersionText) {
  TempDir tmp;
  const RunResult r = RunProgram(tmp, "--version");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "v2.9\n");
}

}  // namespace
}  // namespace cg

#endif  // CG_PROGRAM
