/*
 * Rebuilds the job table from what is on disk and answers questions about single logs.
 * ScanJobTable runs the steps in order: one row per log with its companion flags, then the product
 * flags, then sorting, then group sizes. The steps work on the same LogJob rows, and grouping
 * relies on the sorted order because it counts neighbouring rows. FindNameClash and LogReadProblem
 * stand apart: the first compares the output names of one product with those of other rows, the
 * second tries to open a log.
 */
#include "app/inventory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// The size as the directory reports it: a log the program may not read still shows how many
// records it holds.
int RecordCount(const std::string& log_path) {
  struct stat st {};
  if (::stat(log_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  // The division drops an incomplete record at the end: 20000 bytes / 8560 gives 2. The count is
  // compared while still 64 bits wide, so a huge file shows INT_MAX and cannot wrap to a negative
  // number.
  const std::uint64_t records = static_cast<std::uint64_t>(st.st_size) / kTableRecordBytes;
  return records > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(records);
}

// Companion files on a mission disc may carry any letter case (written on Windows).
bool FoundIgnoringCase(const std::string& path) { return !FindIgnoringCase(path).empty(); }

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Who a product file belongs to: a log, or the mission group whose rows share it.
std::string OwnerOf(const ProductInfo& info, std::string_view file_name) {
  // The prefix keeps a group and a log of the same name apart, so the comparison in FindNameClash
  // cannot take one for the other.
  return info.source == Source::kGroupOrthos ? "group " + GroupName(file_name)
                                             : "log " + std::string(file_name);
}

// The files a product writes for a row: all of its files but those its maker, set so, leaves
// out.
template <typename Visit>
void ForEachFileWritten(const ProductInfo& info, const ExtraFiles& extra, Visit visit) {
  for (const ProductFileInfo& file : info.files) {
    if (file.made == MadeWhen::kSometimes || file.made == MadeWhen::kAlways ||
        file.made == MadeWhen::kGroupHeatMap || AlwaysMade(file, extra)) {
      visit(file);
    }
  }
}

}  // namespace

CompanionPaths CompanionPathsFor(std::string_view file_name, std::string_view input_dir) {
  const std::string in(input_dir);
  const std::string group = GroupName(file_name);
  return {.OrigStrip = in + FileTitle(file_name) + ".tif",
          .NedBil = in + group + ".bil",
          .NedHdr = in + group + ".hdr",
          .NedBlw = in + group + ".blw"};
}

std::vector<LogJob> ScanInputDirectory(const std::string& input_dir) {
  std::vector<LogJob> jobs;
  for (const std::string& log_path : MatchingFiles(input_dir + "*.plf", /*ignore_case=*/true)) {
    LogJob job;
    job.FileName = FileNamePart(log_path);
    job.NumRecords = RecordCount(log_path);
    const CompanionPaths p = CompanionPathsFor(job.FileName, input_dir);
    job.HasOrigStrip = FoundIgnoringCase(p.OrigStrip);
    job.HasNed =
        FoundIgnoringCase(p.NedBil) && FoundIgnoringCase(p.NedHdr) && FoundIgnoringCase(p.NedBlw);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

void TakeProductInventory(std::span<LogJob> jobs, const std::string& output_dir) {
  for (LogJob& job : jobs) {
    for (const ProductInfo& info : Products()) {
      for (const ProductFileInfo& file : info.files) {
        if (Exists(ProductFilePath(file.file, job.FileName, output_dir))) job.Has[file.file] = true;
      }
    }
  }
}

void SortJobsByFileName(std::span<LogJob> jobs) {
  // An exchange sort: the tables are a few dozen rows. std::string compares bytes as unsigned
  // values, so upper case comes before lower case.
  for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
    for (std::size_t j = i + 1; j < jobs.size(); ++j) {
      if (jobs[i].FileName > jobs[j].FileName) std::swap(jobs[i], jobs[j]);
    }
  }
}

void GroupJobs(std::span<LogJob> jobs) {
  std::string current;
  LogJob* first = nullptr;
  int count = 0;
  for (LogJob& job : jobs) {
    const std::string group = GroupName(job.FileName);
    if (group != current) {
      // The size is known once the next group starts, so it is written back to the run's first
      // row: groups A, A, B give 2 on the first row and 1 on the third.
      if (first != nullptr) first->MosaicGroupSize = count;
      first = &job;
      count = 1;
      current = group;
    } else {
      ++count;
    }
  }
  if (first != nullptr) first->MosaicGroupSize = count;
}

std::vector<LogJob> ScanJobTable(const std::string& input_dir, const std::string& output_dir) {
  std::vector<LogJob> jobs = ScanInputDirectory(input_dir);
  TakeProductInventory(jobs, output_dir);
  if (!jobs.empty()) {
    SortJobsByFileName(jobs);
    GroupJobs(jobs);
  }
  return jobs;
}

std::optional<NameClash> FindNameClash(std::span<const LogJob> jobs, std::string_view file_name,
                                       Product product, const ExtraFiles& extra) {
  const ProductInfo& made = InfoOf(product);
  const std::string owner = OwnerOf(made, file_name);
  std::optional<NameClash> clash;
  ForEachFileWritten(made, extra, [&](const ProductFileInfo& file) {
    // With an empty directory the result is the name relative to the output directory, which is
    // what NameClash::file reports.
    const std::string name = ProductFilePath(file.file, file_name, "");
    const std::string key = LowerCase(name);
    for (const LogJob& job : jobs) {
      for (const ProductInfo& info : Products()) {
        // Rows of the same owner share the file by design. Once a clash is found the remaining
        // visits do nothing, so the first one found is reported.
        if (clash || OwnerOf(info, job.FileName) == owner) continue;
        ForEachFileWritten(info, extra, [&](const ProductFileInfo& other) {
          if (!clash && LowerCase(ProductFilePath(other.file, job.FileName, "")) == key) {
            clash = NameClash{job.FileName, name};
          }
        });
      }
    }
  });
  return clash;
}

std::string LogReadProblem(const std::string& path) {
  struct stat link_st {};
  // lstat looks at the path itself, so a failure here concerns the entry and not its target; when
  // stat then fails on a link, it is the target that cannot be reached.
  if (::lstat(path.c_str(), &link_st) != 0) return std::strerror(errno);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return S_ISLNK(link_st.st_mode) ? "link to a missing file" : std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return "is a directory, not a log file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // Opening comes after the type checks because opening a FIFO for reading would wait for a
  // writer. Nothing is read; the open just shows whether the system allows it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace cg
