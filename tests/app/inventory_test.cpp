/*
 * Checks how the job table is built from what lies on disk. ScanJobTable lists the logs of the
 * input directory in sorted order, takes the record count of each from its size, and sets flags
 * for the companion files beside it and the products in the output directory. GroupJobs then
 * relies on that order, since it puts the size of a mission group on the group's first row. The
 * fixture gives each test two fresh directories to fill before it scans them.
 */
#include "app/inventory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// An input and an output directory, as the program holds them (trailing separator).
class AppInventory : public ::testing::Test {
 protected:
  std::string In() const { return in_.path() + "/"; }
  std::string Out() const { return out_.path() + "/"; }
  // The size defaults to 0 for tests in which only the name matters; such a log still gets a row,
  // with no records.
  void Log(const std::string& name, std::uint64_t bytes = 0) { in_.WriteSizedFile(name, bytes); }
  void Input(const std::string& name) { in_.WriteFile(name, ""); }
  // The parent directory is created first, so that names such as jpeg/x.jpg can be written without
  // further setup.
  void Output(const std::string& rel) {
    fs::create_directories(fs::path(out_ / rel).parent_path());
    out_.WriteFile(rel, "");
  }
  // The pointer leads into the caller's vector, so it is good only while that vector lives
  // unchanged. A name that is not in the table gives null.
  const LogJob* Row(const std::vector<LogJob>& jobs, const std::string& name) const {
    const auto it =
        std::find_if(jobs.begin(), jobs.end(), [&](const LogJob& j) { return j.FileName == name; });
    return it == jobs.end() ? nullptr : &*it;
  }
  TempDir in_;
  TempDir out_;
};

// The expected counts are the size divided by 8560, rounded down: 85600 bytes give 10 records,
// while 85599 give 9 with 8559 bytes left over. A log one byte short of its first record counts 0.
TEST_F(AppInventory, RecordCountsDropTheRemainder) {
  const struct {
    const char* name;
    std::uint64_t bytes;
    int records;
  } cases[] = {
      {"a_1.plf", 85600, 10},
      {"a_2.plf", 85599, 9},
      {"a_3.plf", 0, 0},
      {"a_4.plf", 8559, 0},
      {"a_5.plf", 8560ull * 100000, 100000},  // sparse: no disk space used
  };
  for (const auto& c : cases) Log(c.name, c.bytes);
  const std::vector<LogJob> jobs = ScanJobTable(In(), Out());
  ASSERT_EQ(jobs.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Row(jobs, c.name), nullptr);
    EXPECT_EQ(Row(jobs, c.name)->NumRecords, c.records);
  }
}

// The ending is matched without regard to case, but it must be the last one, so .plf.bak is not a
// log. The name is listed with the case it has on disk.
TEST_F(AppInventory, OnlyPlfFilesAreListedWhateverTheirCase) {
  Log("030722_2104_M_1.plf", 8560);
  Log("030722_2104_M_2.PLF", 8560);
  Log("030722_2104_M_3.log", 8560);
  Log("030722_2104_M_4.plf.bak", 8560);
  std::vector<std::string> names;
  for (const LogJob& j : ScanJobTable(In(), Out())) names.push_back(j.FileName);
  EXPECT_EQ(names, (std::vector<std::string>{"030722_2104_M_1.plf", "030722_2104_M_2.PLF"}));
}

// The records of `name` as a user who may not read it sees them. Root reads every file, so as
// root the scan runs as "nobody" in a child process.
int RecordsOfUnreadableLog(const std::string& in, const std::string& out, const std::string& name) {
  // A negative result tells what went wrong: -1 the log is not listed, -2 no pipe, -3 the child
  // could not change its user, -4 no answer came from the child.
  if (::geteuid() != 0) {
    for (const LogJob& job : ScanJobTable(in, out)) {
      if (job.FileName == name) return job.NumRecords;
    }
    return -1;
  }
  // After the change of user the child is a stranger to the directory, and needs read and search
  // rights on it to list the logs.
  fs::permissions(in, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
  int fds[2];
  if (::pipe(fds) != 0) return -2;
  const pid_t child = ::fork();
  // The scan runs in a child because giving up root cannot be undone, and the tests that follow
  // still need the parent's rights.
  if (child == 0) {
    ::close(fds[0]);
    int records = -3;
    // The group has to go first: once the user is no longer root, the process may not change its
    // group any more.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      records = -1;
      for (const LogJob& job : ScanJobTable(in, out)) {
        if (job.FileName == name) records = job.NumRecords;
      }
    }
    // The count goes back as raw bytes, which is fine between two copies of one process. The child
    // then leaves with _exit, so it runs neither the remaining tests nor the exit handlers it
    // inherited.
    [[maybe_unused]] const auto n = ::write(fds[1], &records, sizeof records);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own write end, so a child that dies without writing makes the read
  // return at once and leaves -4 in place.
  int records = -4;
  [[maybe_unused]] const auto n = ::read(fds[0], &records, sizeof records);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return records;
}

// With no rights on the file its content cannot be read, so the 10 records can come only from its
// size, 85600 / 8560.
TEST_F(AppInventory, AnUnreadableLogShowsTheRecordsOfItsSize) {
  Log("locked_1.plf", 85600);
  fs::permissions(in_ / "locked_1.plf", fs::perms::none);
  EXPECT_EQ(RecordsOfUnreadableLog(In(), Out(), "locked_1.plf"), 10);
}

// A directory or a dead link named like a log keeps its row with 0 records instead of vanishing
// from the table, and LogReadProblem supplies the reason.
TEST_F(AppInventory, BadLogsGiveRowsWithNoRecords) {
  Log("good_1.plf", 85600);
  fs::create_directory(in_ / "dir_1.plf");
  fs::create_symlink(in_ / "gone", in_ / "dangling_1.plf");
  const std::vector<LogJob> jobs = ScanJobTable(In(), Out());
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(Row(jobs, "good_1.plf")->NumRecords, 10);
  EXPECT_EQ(Row(jobs, "dir_1.plf")->NumRecords, 0);
  EXPECT_EQ(Row(jobs, "dangling_1.plf")->NumRecords, 0);

  // An empty text means that the log can be read. For a path that does not exist at all, only some
  // text is required, not its wording.
  EXPECT_EQ(LogReadProblem(in_ / "good_1.plf"), "");
  EXPECT_EQ(LogReadProblem(in_ / "dir_1.plf"), "is a directory, not a log file");
  EXPECT_EQ(LogReadProblem(in_ / "dangling_1.plf"), "link to a missing file");
  EXPECT_NE(LogReadProblem(in_ / "missing_1.plf"), "");
}

// A missing directory and an existing one without logs give the same empty table; neither is an
// error.
TEST_F(AppInventory, MissingInputDirectoryGivesAnEmptyTable) {
  EXPECT_TRUE(ScanJobTable(in_ / "missing/", Out()).empty());
  EXPECT_TRUE(ScanJobTable(In(), Out()).empty());
}

// Byte order puts digits before capitals, capitals before the underscore and the underscore before
// small letters, whatever the locale. Hence B_1 comes before _x and a_1.
TEST_F(AppInventory, RowsAreSortedByteWise) {
  for (const char* name : {"a_1.plf", "b_1.plf", "B_1.plf", "A_2.plf", "_x.plf", "1_1.plf"}) {
    Log(name);
  }
  std::vector<std::string> names;
  for (const LogJob& j : ScanJobTable(In(), Out())) names.push_back(j.FileName);
  EXPECT_EQ(names, (std::vector<std::string>{"1_1.plf", "A_2.plf", "B_1.plf", "_x.plf", "a_1.plf",
                                             "b_1.plf"}));
}

// GroupJobs gets its names already sorted and compares neighbours. The first row of a group takes
// the number of its logs and the others 0; a row that belongs to no group also has 0.
TEST(AppInventoryGroups, GroupSizesOnFirstRows) {
  const struct {
    const char* label;
    std::vector<std::string> sorted_names;
    std::vector<int> sizes;
  } cases[] = {
      {"one mission, two runs",
       {"030722_2104_VadavirEzovo_1.plf", "030722_2104_VadavirEzovo_2.plf"},
       {2, 0}},
      {"two missions",
       {"030722_2104_VadavirEzovo_1.plf", "030722_2105_VadavirEzovo_1.plf"},
       {1, 1}},
      {"no underscore at the head belongs to no group",
       {"030722.plf", "030722_2104_M_1.plf", "030722_2104_M_2.plf", "030722_2104_M_3.plf"},
       {0, 3, 0, 0}},
      {"no underscore after a group starts a group of its own",
       {"030722_2104_M_1.plf", "zzz.plf", "zzz2.plf"},
       {1, 2, 0}},
      {"only names without underscore", {"a.plf", "b.plf"}, {0, 0}},
      {"empty table", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<LogJob> jobs;
    for (const std::string& name : c.sorted_names) jobs.push_back(LogJob{.FileName = name});
    GroupJobs(jobs);
    std::vector<int> sizes;
    for (const LogJob& j : jobs) sizes.push_back(j.MosaicGroupSize);
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST_F(AppInventory, CompanionFilesInTheInputDirectory) {
  Log("030722_2104_M_1.plf");
  Log("030722_2104_M_2.plf");
  Log("030722_2105_N_1.plf");
  Log("030722_2106_P_1.plf");
  Input("030722_2104_M_1.tif");
  Input("030722_2104_M_2.TIF");  // written on Windows
  Input("030722_2104_M.bil");
  Input("030722_2104_M.hdr");
  Input("030722_2104_M.BLW");
  Input("030722_2105_N.bil");  // no .blw: no elevation data
  Input("030722_2105_N.hdr");
  Input("030722_2106_P.hdr");
  Input("030722_2106_P.blw");
  fs::create_symlink(in_ / "gone", in_ / "030722_2106_P.bil");
  // This name only begins like the strip of N_1, so it must not set that row's flag.
  fs::create_directory(in_ / "030722_2105_N_1.tif.d");

  const std::vector<LogJob> jobs = ScanJobTable(In(), Out());
  const struct {
    const char* name;
    bool strip;
    bool ned;
  } cases[] = {
      {"030722_2104_M_1.plf", true, true},
      {"030722_2104_M_2.plf", true, true},
      {"030722_2105_N_1.plf", false, false},
      {"030722_2106_P_1.plf", false, false},  // the .bil is a dangling link
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LogJob* row = Row(jobs, c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->HasOrigStrip, c.strip);
    EXPECT_EQ(row->HasNed, c.ned);
  }
}

// Clean and ortho files count for their own log, while the mosaic files of group M count for both
// of its rows. Row N_1 has only near misses: other case, an extra ending and the wrong directory.
TEST_F(AppInventory, ProductsFoundInTheOutputDirectory) {
  Log("030722_2104_M_1.plf");
  Log("030722_2104_M_2.plf");
  Log("030722_2105_N_1.plf");
  Output("030722_2104_M_1_clean.tif");
  Output("jpeg/030722_2104_M_1_clean.jpg");
  Output("030722_2104_M_2_ortho.tif");
  Output("jpeg/030722_2104_M_2_color.jpg");
  Output("vrml/030722_2104_M_2_ortho.wrl");
  Output("030722_2104_M_mosaic.tif");
  Output("vrml/030722_2104_M_mosaic.wrl");
  Output("jpeg/030722_2104_M_mosaic.jpg");
  Output("030722_2105_N_1_CLEAN.TIF");  // products are tested by their exact names
  Output("030722_2105_N_1_ortho.tif.tmp");
  Output("jpeg/030722_2105_N_1_ortho.tif");  // in the wrong directory

  const std::vector<LogJob> jobs = ScanJobTable(In(), Out());
  ASSERT_EQ(jobs.size(), 3u);
  using enum ProductFile;
  // Whole rows are compared, so a flag set by mistake fails the test just as a missing one does.
  LogJob m1{.FileName = "030722_2104_M_1.plf",
            .Has = {kCleanTif, kCleanJpg, kMosaicTif, kMosaicWrl, kMosaicJpg},
            .MosaicGroupSize = 2};
  LogJob m2{.FileName = "030722_2104_M_2.plf",
            .Has = {kOrthoTif, kColorJpg, kOrthoWrl, kMosaicTif, kMosaicWrl, kMosaicJpg}};
  LogJob n1{.FileName = "030722_2105_N_1.plf", .MosaicGroupSize = 1};
  EXPECT_EQ(jobs[0], m1);
  EXPECT_EQ(jobs[1], m2);
  EXPECT_EQ(jobs[2], n1);

  // A missing output directory only leaves the flags false.
  for (const LogJob& j : ScanJobTable(In(), out_ / "missing/")) {
    EXPECT_FALSE(j.Has.Any()) << j.FileName;
  }
}

// A log's own files take its name without .plf, while group files also drop the last underscore
// and what follows it: 030722_2104_VadavirEzovo_1 gives the group 030722_2104_VadavirEzovo.
TEST(AppInventoryPaths, ProductNamesFromTitleAndGroup) {
  const std::string log = "030722_2104_VadavirEzovo_1.plf";
  const CompanionPaths p = CompanionPathsFor(log, "/in/");
  EXPECT_EQ(p.OrigStrip, "/in/030722_2104_VadavirEzovo_1.tif");
  EXPECT_EQ(p.NedBil, "/in/030722_2104_VadavirEzovo.bil");
  EXPECT_EQ(p.NedHdr, "/in/030722_2104_VadavirEzovo.hdr");
  EXPECT_EQ(p.NedBlw, "/in/030722_2104_VadavirEzovo.blw");
  using enum ProductFile;
  const std::pair<ProductFile, std::string> files[] = {
      {kCleanTif, "030722_2104_VadavirEzovo_1_clean.tif"},
      {kCleanJpg, "jpeg/030722_2104_VadavirEzovo_1_clean.jpg"},
      {kOrthoTif, "030722_2104_VadavirEzovo_1_ortho.tif"},
      {kColorJpg, "jpeg/030722_2104_VadavirEzovo_1_color.jpg"},
      {kOrthoWrl, "vrml/030722_2104_VadavirEzovo_1_ortho.wrl"},
      {kMosaicTif, "030722_2104_VadavirEzovo_mosaic.tif"},
      {kMosaicWrl, "vrml/030722_2104_VadavirEzovo_mosaic.wrl"},
      {kMosaicJpg, "jpeg/030722_2104_VadavirEzovo_mosaic.jpg"}};
  for (const auto& [file, name] : files)
    EXPECT_EQ(ProductFilePath(file, log, "/out/"), "/out/" + name);
}

}  // namespace
}  // namespace cg
