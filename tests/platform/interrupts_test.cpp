#include "platform/interrupts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The hard quit in a real process: the second interrupt removes every registered temporary and
// ends the program with the quit status; the final names keep what they had.
TEST(Interrupts, ASecondInterruptRemovesTheTemporariesAndQuits) {
  TempDir tmp;
  const std::string final_path = tmp.WriteFile("X_1_clean.tif", "old");
  const std::string work_path = tmp / "X_1_clean.tmp";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CatchInterrupts(nullptr, 130);
    AtomicFile file(final_path);
    std::FILE* work = std::fopen(work_path.c_str(), "wb");
    TemporaryRegistration registration(work_path);
    if (!file.ok() || work == nullptr) ::_exit(2);
    std::fputs("partial", file.Stream());
    std::fflush(file.Stream());
    std::raise(SIGHUP);  // a closed terminal: a stop request only
    if (!InterruptRequested()) ::_exit(3);
    std::raise(SIGTERM);  // the hard quit
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"X_1_clean.tif"});
  EXPECT_EQ(ReadFileBytes(final_path), "old");
}

}  // namespace
}  // namespace cg
