// Interrupting `cindral-ground process` with real signals at chosen phases of a Clean product:
// whatever arrives when, no partial file is left under a product's name and no temporary stays
// behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/mission.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

namespace fs = std::filesystem;

class ProcessInterrupt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mission_ = new test::TempDir;
    sim::MissionOptions options;
    options.runs = 1;
    options.lines = 12000;  // a Finishing phase long enough to be hit
    sim::MissionSummary summary;
    std::string error;
    ASSERT_TRUE(sim::SimulateMission(mission_->path(), options, {}, summary, error)) << error;
  }
  static void TearDownTestSuite() {
    delete mission_;
    mission_ = nullptr;
  }

  // Starts a Clean run, waits until its progress shows `phase`, sends the signals and returns
  // the exit status and what the program printed.
  test::CommandResult InterruptAt(const std::string& phase, const std::string& signals) {
    const std::string log = output_ / "run.log";
    // The log is emptied before the program starts: its own redirection happens in the child,
    // after this shell may already be looking for the phase, which an earlier run's log shows.
    const std::string script =
        ": >'" + log + "'\n'" + std::string(CG_PROGRAM) + "' process --clean --input '" +
        mission_->path() + "' --output '" + Out() + "' >'" + log + "' 2>&1 & pid=$!\n" +
        "i=0; while ! grep -q '" + phase + "' '" + log +
        "' && [ $i -lt 6000 ]; do i=$((i+1)); sleep 0.005; done\n" + "for s in " + signals +
        "; do kill -$s $pid; done\n" + "wait $pid; status=$?; cat '" + log + "'; exit $status";
    return test::RunShellCommand(script);
  }

  std::string Out() const { return output_ / "products"; }

  // Names left in the output directory and its jpeg directory.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const std::string& dir : {Out(), Out() + "/jpeg"}) {
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename());
      }
    }
    return names;
  }

  static test::TempDir* mission_;
  test::TempDir output_;
};

test::TempDir* ProcessInterrupt::mission_ = nullptr;

TEST_F(ProcessInterrupt, OneInterruptStopsTheRunAndLeavesNothing) {
  for (const char* signal : {"HUP", "TERM"}) {
    SCOPED_TRACE(signal);
    const test::CommandResult result = InterruptAt("Reading", signal);
    EXPECT_EQ(result.exit_code, 130) << result.out;
    EXPECT_NE(result.out.find("Stopping"), std::string::npos) << result.out;
    EXPECT_TRUE(Left().empty());
    EXPECT_FALSE(fs::exists(Out())) << "the run made nothing in it";
  }
}

TEST_F(ProcessInterrupt, ASecondInterruptWhileFinishingLeavesOnlyWholeFiles) {
  const test::CommandResult result = InterruptAt("Finishing", "INT TERM");
  EXPECT_EQ(result.exit_code, 130) << result.out;
  for (const std::string& name : Left()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsPartialFileName(name));
    EXPECT_FALSE(name.ends_with(".tmp"));
    const std::string path = (name.ends_with(".jpg") ? Out() + "/jpeg/" : Out() + "/") + name;
    const std::string bytes = test::ReadFileBytes(path);
    if (name.ends_with(".jpg")) {
      EXPECT_TRUE(bytes.ends_with("\xFF\xD9")) << "a JPEG ends with its end-of-image marker";
    } else {
      const test::CommandResult dump = test::RunShellCommand("tiffinfo '" + path + "'");
      EXPECT_EQ(dump.out.find("rror"), std::string::npos) << dump.out;
    }
  }
}

}  // namespace
}  // namespace cg

#endif  // CG_PROGRAM
