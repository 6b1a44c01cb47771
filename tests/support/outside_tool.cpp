#include "support/outside_tool.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "support/run_command.h"

namespace cg::test {

bool ToolInstalled(const std::string& tool) {
  if (tool.find('/') != std::string::npos) {
    std::error_code ec;
    return std::filesystem::is_regular_file(tool, ec);
  }
  // Only plain program names reach the shell.
  if (tool.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.+-") !=
      std::string::npos) {
    return false;
  }
  return RunShellCommand("command -v " + tool).exit_code == 0;
}

bool RunningInCi() {
  const char* value = std::getenv("CI");
  if (value == nullptr) return false;
  const std::string_view text(value);
  return !text.empty() && text != "0" && text != "false";
}

bool ToolForCheck(const std::string& tool) {
  if (ToolInstalled(tool)) return true;
  if (RunningInCi()) {
    ADD_FAILURE() << tool << " is not installed, and CI is set: install it (scripts/setup.sh)";
  } else {
    std::printf("note: %s is not installed; its check is left out\n", tool.c_str());
  }
  return false;
}

}  // namespace cg::test
