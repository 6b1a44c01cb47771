// cindral-ground scan: the job table of an input directory, with the products found in the
// output directory, as the options page would show it.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "app/inventory.h"
#include "app/job_table_text.h"
#include "app/settings.h"
#include "cli/commands.h"
#include "platform/ini_settings.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg::cli {
namespace {

struct ScanOptions {
  std::string input_dir;   // empty: the program's drive + "data/"
  std::string output_dir;  // empty: the stored output directory
};

// Empty when the directory can be listed; otherwise why not.
std::string DirectoryProblem(std::string_view directory) {
  // Without its trailing separator, a plain file is reported as such, not as missing.
  const std::string dir = WithoutTrailingSeparator(directory);
  if (!Exists(dir)) return "does not exist";
  if (!IsDirectory(dir)) return "is not a directory";
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return std::strerror(errno);
  ::closedir(handle);
  return {};
}

// Empty when the output directory can be listed or may still be made; otherwise why not.
std::string OutputDirectoryProblem(std::string_view directory) {
  const std::string dir = WithoutTrailingSeparator(directory);
  struct stat status {};
  if (::stat(dir.c_str(), &status) == 0) return DirectoryProblem(directory);
  if (errno == ENOENT) return {};  // made by the first product
  // A plain file on the way ("/etc/hostname/out") is no place for products either.
  return errno == ENOTDIR ? "a part of the path is not a directory" : std::strerror(errno);
}

int RunScan(const ScanOptions& options) {
  const IniSettingsStore profile(IniSettingsStore::DefaultPath());
  if (const std::string problem = profile.Problem(); !problem.empty()) {
    std::cerr << PrintableText(problem) << "\n";
  }
  const StoredSettings settings = ReadStoredSettings(profile);
  const std::string input_dir =
      options.input_dir.empty() ? DefaultInputDir() : WithTrailingSeparator(options.input_dir);
  const std::string output_dir =
      options.output_dir.empty() ? settings.OutputDir : WithTrailingSeparator(options.output_dir);

  if (const std::string problem = DirectoryProblem(input_dir); !problem.empty()) {
    std::cerr << "Input directory " << PrintableText(input_dir) << ": " << problem << "\n";
    return 1;
  }
  const std::string output_problem = OutputDirectoryProblem(output_dir);
  if (!output_problem.empty()) {
    std::cerr << "Output directory " << PrintableText(output_dir) << ": " << output_problem << "\n";
    return 1;
  }

  std::cout << "Input directory:  " << PrintableText(input_dir) << "\n"
            << "Output directory: " << PrintableText(output_dir)
            << (Exists(output_dir) ? "" : " (not made yet; no products)") << "\n\n";
  const std::vector<LogJob> jobs = ScanJobTable(input_dir, output_dir);
  std::cout << JobTableText(jobs) << std::flush;

  int exit_code = 0;
  for (const LogJob& job : jobs) {
    const std::string path = input_dir + job.FileName;
    if (const std::string problem = LogReadProblem(path); !problem.empty()) {
      std::cerr << "Cannot read log file " << PrintableText(path) << ": " << problem << "\n";
      exit_code = 1;
    }
  }
  return exit_code;
}

}  // namespace

void AddDirectoryOptions(CLI::App& command, std::string& input_dir, std::string& output_dir) {
  command.add_option("--input", input_dir,
                     "Directory holding the *.plf logs (default: /data/ on the program's drive)");
  command.add_option("--output", output_dir,
                     "Directory of the products (default: the last one chosen, first "
                     "~/CindralData/)");
}

void AddScanCommand(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<ScanOptions>();
  CLI::App* scan = app.add_subcommand(
      "scan",
      "List the logs of the input directory with their record counts, companion files "
      "and the products already in the output directory");
  AddDirectoryOptions(*scan, options->input_dir, options->output_dir);
  scan->callback([options, &exit_code] { exit_code = RunScan(*options); });
}

}  // namespace cg::cli
