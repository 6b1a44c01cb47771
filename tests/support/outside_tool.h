// Tests that need a program from outside this project (gdalinfo, cs2cs, tiffinfo, GDAL's COG
// validator...). On a developer's machine without it such a test is skipped and says which
// program is missing; when the environment variable CI is set it fails instead, so that a
// missing install step never turns a test into a pass.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace cg::test {

// True when `tool` can be run: a program on the PATH, or, for a path, an existing file.
bool ToolInstalled(const std::string& tool);
// True when the environment variable CI is set to anything but "" or "0" / "false".
bool RunningInCi();
// For one check inside a larger test: true when `tool` is installed; otherwise false, and the
// check is left out with a note (a failure when CI is set) while the rest of the test runs.
bool ToolForCheck(const std::string& tool);

}  // namespace cg::test

// Skips the test (fails it under CI) when `tool` is not installed.
#define CG_REQUIRE_TOOL(tool)                                       \
  do {                                                              \
    if (!::cg::test::ToolInstalled(tool)) CG_TOOL_IS_MISSING(tool); \
  } while (false)

// The test found `tool` missing by itself (it failed to start it): skips, or fails under CI.
#define CG_TOOL_IS_MISSING(tool)                                                             \
  do {                                                                                       \
    if (::cg::test::RunningInCi()) {                                                         \
      FAIL() << (tool) << " is not installed, and CI is set: install it (scripts/setup.sh)"; \
    }                                                                                        \
    GTEST_SKIP() << (tool) << " is not installed (scripts/setup.sh installs it)";            \
  } while (false)
