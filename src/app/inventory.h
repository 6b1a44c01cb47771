// The input scan and product inventory: the job table rebuilt from the disk. This is the one
// place that fixes the names of the companion files of a log; the product table names its
// product files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/log_job.h"

namespace cg {

// Bytes of one record of a current (version 1) log; the table's record count divides by it.
inline constexpr std::uint64_t kTableRecordBytes = 8560;

// The companion files the input scan looks for beside a log named `file_name` (with extension,
// no directory); the product files are named by ProductFilePath. The directory ends with '/'.
struct CompanionPaths {
  std::string OrigStrip;  // input + title + ".tif" (case as the file system has it may differ)
  std::string NedBil;     // input + group + ".bil"
  std::string NedHdr;     // input + group + ".hdr"
  std::string NedBlw;     // input + group + ".blw"
};
CompanionPaths CompanionPathsFor(std::string_view file_name, std::string_view input_dir);

// Rows for the "*.plf" files of the input directory (letter case ignored), in listing order,
// with record counts and the companion-file flags. A log that cannot be read, is a directory
// or a dangling link gives a row with 0 records. A missing directory gives no rows.
std::vector<LogJob> ScanInputDirectory(const std::string& input_dir);
// Sets the product file flags of every row from the files found, by exact name, in the output
// directory; flags of files not found are left as they are.
void TakeProductInventory(std::span<LogJob> jobs, const std::string& output_dir);
// Ascending byte-wise order of FileName (so "B_1.plf" comes before "a_1.plf").
void SortJobsByFileName(std::span<LogJob> jobs);
// Sets MosaicGroupSize on the first row of each run of rows with equal group names; leading
// rows with an empty group name belong to no group.
void GroupJobs(std::span<LogJob> jobs);

// The whole rebuild: scan, inventory, sort and grouping. The caller resets Busy and CurrentJob.
std::vector<LogJob> ScanJobTable(const std::string& input_dir, const std::string& output_dir);

// A product file another log's products would have too.
struct NameClash {
  std::string other_log;  // that log's file name
  std::string file;       // the file's name in the output directory ("gis/a_heat.gpkg")
};
// Whether a file `product` writes for the row named `file_name` has the name of a file of
// another row's products (the rows of one mosaic group share the group's files), letter case
// ignored: output directories are handed over to systems that ignore it. `extra`: the files
// the makers write beside the products. Logs whose titles differ only in case, or a log named
// as another's mission group ("a_1.plf" and "a.plf" both have "gis/a_heat.gpkg"), clash.
std::optional<NameClash> FindNameClash(std::span<const LogJob> jobs, std::string_view file_name,
                                       Product product, const ExtraFiles& extra);

// Why the log at `path` cannot be read as a file of records; empty when it can.
std::string LogReadProblem(const std::string& path);

}  // namespace cg
