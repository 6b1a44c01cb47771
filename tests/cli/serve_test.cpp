// The serve command's refusals; the window itself is tested in a browser (tests/e2e).
#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"
#include "support/temp_dir.h"

#ifdef CG_PROGRAM
namespace cg {
namespace {

using test::RunProgram;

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

}  // namespace
}  // namespace cg
#endif  // CG_PROGRAM
