// Running a shell command, or the built program, and keeping what it printed.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace cg::test {

struct CommandResult {
  int exit_code = -1;  // -1 when the command could not start or did not exit normally
  std::string out;     // stdout and stderr together
};

// Runs `command` through the shell with its error stream joined to its output.
CommandResult RunShellCommand(const std::string& command);

#ifdef CG_PROGRAM
// Runs the built program with `args`, quoted for the shell by the caller.
inline CommandResult RunProgram(const std::string& args) {
  return RunShellCommand("'" + std::string(CG_PROGRAM) + "' " + args);
}

// The same with HOME and XDG_CONFIG_HOME in `home`, so the program's profile belongs to the test.
inline CommandResult RunProgram(const TempDir& home, const std::string& args) {
  return RunShellCommand("XDG_CONFIG_HOME='" + home.path() + "' HOME='" + home.path() + "' '" +
                         std::string(CG_PROGRAM) + "' " + args);
}
#endif

}  // namespace cg::test
