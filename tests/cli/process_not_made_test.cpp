// `cindral-ground process` counts every product and every file it was asked for as made only
// when it is on the disc whole: a run that leaves one out ends with status 3 and a line saying
// which and why, and what follows from a missing ortho names that ortho rather than guessing.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/mission.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/files.h"

#ifdef CG_PROGRAM

namespace cg {
namespace {

// Simulates a two-run disc, damages one input or one finished product, runs the program on it and
// looks for status 3 and for the lines that name what was left out. Disc carries the directory and
// the group name from SimulateDisc to the tests, while ReadAll and WriteAll do the damage.
constexpr std::size_t kRecordBytes = 8560;
// Counted from the start of a record, so the altitudes lie at bytes 120, 8680, 17240 and so on.
constexpr std::size_t kAltitudeOffset = 120;

// The group is empty until SimulateDisc has set it, so file names may be built only after that
// call.
struct Disc {
  test::TempDir dir;
  std::string group;
  std::string In() const { return dir / "disc"; }
  std::string Process(const std::string& options, const std::string& out) const {
    return "process " + options + " --input '" + In() + "' --output '" + (dir / out) + "'";
  }
};

// A fatal assertion returns from this function only, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void SimulateDisc(Disc& disc) {
  sim::MissionOptions options;
  options.runs = 2;
  options.lines = 300;
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(disc.In(), options, {}, summary, error)) << error;
  disc.group = options.name;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the next program run.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ProcessNotMade, FilesAskedForButMissingEndWithStatusThree) {
  Disc disc;
  ASSERT_NO_FATAL_FAILURE(SimulateDisc(disc));
  const std::string run1 = disc.group + "_1";

  {
    SCOPED_TRACE("an aircraft on the ground: the ortho is made, its exports and heat map not");
    const std::string log = disc.In() + "/" + run1 + ".plf";
    const std::string original = ReadAll(log);
    std::string grounded = original;
    // The bound skips a last record too short to hold the field. Four zero bytes mean zero in
    // either byte order.
    for (std::size_t at = kAltitudeOffset; at + 4 <= grounded.size(); at += kRecordBytes) {
      grounded.replace(at, 4, std::string(4, '\0'));
    }
    WriteAll(log, grounded);
    const test::CommandResult run =
        test::RunProgram(disc.dir, disc.Process("--heat", "grounded") + " " + run1);
    // The log is restored before the checks, because the next block makes orthos from the same
    // disc.
    WriteAll(log, original);
    EXPECT_EQ(run.exit_code, 3) << run.out;
    for (const char* file : {"_ortho.tif", "_counts.tif", "_ortho.kmz", "_heat.gpkg"}) {
      EXPECT_NE(run.out.find(run1 + ".plf: gis/" + run1 + file + " not made: "), std::string::npos)
          << file << "\n"
          << run.out;
    }
    EXPECT_NE(run.out.find("no extent"), std::string::npos) << run.out;
  }
  {
    SCOPED_TRACE("one ortho damaged after it was made: the mosaic is made without it");
    const test::CommandResult orthos =
        test::RunProgram(disc.dir, disc.Process("--ortho --no-gis", "damaged"));
    ASSERT_EQ(orthos.exit_code, 0) << orthos.out;
    const std::string ortho2 = disc.dir / ("damaged/" + disc.group + "_2_ortho.tif");
    WriteAll(ortho2, "II*\0 not the rest of an ortho");
    // Uses the same output folder without asking for orthos, so the mosaic has to deal with the
    // damaged file found there.
    const test::CommandResult run =
        test::RunProgram(disc.dir, disc.Process("--mosaic --no-gis", "damaged"));
    EXPECT_EQ(run.exit_code, 3) << run.out;
    EXPECT_TRUE(IsRegularFile(disc.dir / ("damaged/" + disc.group + "_mosaic.tif")));
    EXPECT_NE(run.out.find("Mosaic made without what it was asked to include: "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(ortho2), std::string::npos) << run.out;
  }
}

TEST(ProcessNotMade, DamagedElevationHeaderIsNamedWithItsReason) {
  Disc disc;
  ASSERT_NO_FATAL_FAILURE(SimulateDisc(disc));
  const std::string hdr = disc.In() + "/" + disc.group + ".hdr";
  // The header keeps its other lines, so the appended one is the only thing wrong with it.
  WriteAll(hdr, ReadAll(hdr) + "nbits 12\n");
  const test::CommandResult run = test::RunProgram(
      disc.dir, disc.Process("--ortho --vrml --mosaic --no-gis", "out") + " " + disc.group + "_1");
  EXPECT_EQ(run.exit_code, 3) << run.out;
  // The historic message, then the header file and what is wrong in it.
  EXPECT_NE(run.out.find("Unable to load NED data for rectification:\n" + disc.In() + "/" +
                         disc.group + "\ninvalid nbits=12 in file " + hdr),
            std::string::npos)
      << run.out;
  // What needed the ortho says so, and nothing opens the ortho that was not made.
  EXPECT_NE(run.out.find("VRML not made: no ortho of this log was made in this run"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Mosaic not made: the group's mosaic waits for the Ortho of every log "
                         "of the group that is to be included, and " +
                         disc.group + "_1.plf has none"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("without image data"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("unable to open file"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace cg

#endif
