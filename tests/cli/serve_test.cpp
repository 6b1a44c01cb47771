// The serve command's refusals; the window itself is tested in a browser (tests/e2e).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/temp_dir.h"

#ifdef CG_PROGRAM
namespace cg {
namespace {

using test::RunProgram;

// Each command must end by itself with an error. Port 70000 is above the limit of 65535, and the
// listen address belongs to a range reserved for documentation, so a machine is not expected to
// own it. In the strings, / binds tighter than +, so each path is joined before it is appended.
TEST(ServeCommand, RefusesWhatItCannotServe) {
  test::TempDir home;
  home.WriteFile("plain-file", "x");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"serve --no-browser --input " + home / "missing", "the input directory"},
      {"serve --no-browser --input " + home.path() + " --output " + home / "plain-file",
       "is not a directory"},
      {"serve --no-browser --port 70000", "--port"},
      {"serve --no-browser --listen 203.0.113.9 --port 1", "cannot listen on 203.0.113.9"},
  };
  for (const auto& c : cases) {
    const test::CommandResult r = RunProgram(home, c.args);
    EXPECT_NE(r.exit_code, 0) << c.args;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST(ServeCommand, OpensTheBrowserThroughAPrivateRedirectFile) {
  test::TempDir home;
  std::filesystem::create_directories(home / "bin");
  // This replacement for xdg-open records its arguments, the file's mode and its content first,
  // since the file is gone once the program ends. Then it interrupts its parent, which must be the
  // program itself: a shell in between would take the signal instead.
  home.WriteFile("bin/xdg-open",
                 "#!/bin/sh\n"
                 "printf '%s\\n' \"$@\" > \"$HOME/args\"\n"
                 "f=${1#file://}\n"
                 "stat -c %a \"$f\" > \"$HOME/mode\"\n"
                 "cat \"$f\" > \"$HOME/page\"\n"
                 "kill -INT $PPID\n");
  ASSERT_EQ(test::RunShellCommand("chmod +x '" + home / "bin/xdg-open" + "'").exit_code, 0);
  // The replacement's directory comes first in PATH so that it is found before a real xdg-open. If
  // the interrupt does not end the program, timeout does after 30 seconds, and the exit code is
  // then not 0.
  const test::CommandResult r = test::RunShellCommand(
      "HOME='" + home.path() + "' XDG_CONFIG_HOME='" + home.path() + "' XDG_RUNTIME_DIR='" +
      home / "run" + "' DISPLAY=:0 PATH='" + home / "bin" + "':\"$PATH\" timeout 30 '" +
      std::string(CG_PROGRAM) + "' serve --input '" + home.path() + "' --output '" + home / "out" +
      "'");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::size_t at = r.out.find("token=");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The token runs from after the 6 characters of "token=" to the end of its line.
  const std::string token = r.out.substr(at + 6, r.out.find('\n', at) - at - 6);
  ASSERT_FALSE(token.empty());

  const std::string args = test::ReadFileBytes(home / "args");
  EXPECT_TRUE(args.starts_with("file://" + home / "run/cindral-ground/")) << args;
  // Other users of a machine can usually list a process's arguments, so the token may stand only
  // in the page, which its owner alone can read (mode 600).
  EXPECT_EQ(args.find(token), std::string::npos) << "the token stays off the command line";
  EXPECT_EQ(test::ReadFileBytes(home / "mode"), "600\n");
  EXPECT_NE(test::ReadFileBytes(home / "page").find("?token=" + token + "\""), std::string::npos);
  // Gone when the program has ended.
  const std::string file = args.substr(7, args.find('\n') - 7);
  EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

}  // namespace
}  // namespace cg
#endif  // CG_PROGRAM
