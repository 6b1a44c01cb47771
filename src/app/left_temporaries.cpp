#include "app/left_temporaries.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "util/atomic_file.h"
#include "util/paths.h"

namespace cg {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPart = ".part";
constexpr std::size_t kRandomChars = 6;  // of an AtomicFile's and a mkstemp name

bool AllAlphanumeric(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// For ".<name>.<6>.part" and the files beside it (".<name>.<6>.part.ovr.tmp", "...part-journal"):
// the length of the ".part" name itself; 0 for any other name.
std::size_t PartialFileLength(std::string_view name) {
  for (std::size_t at = name.find(kPart); at != std::string_view::npos;
       at = name.find(kPart, at + 1)) {
    const std::size_t end = at + kPart.size();
    const bool tail_ok = end == name.size() || name[end] == '.' || name[end] == '-';
    if (tail_ok && IsPartialFileName(name.substr(0, end)) &&
        AllAlphanumeric(name.substr(at - kRandomChars, kRandomChars))) {
      return end;
    }
  }
  return 0;
}

// ".<title>_gis_rows.<6>": the rows the GIS exports keep while the ortho runs.
bool IsExportRowsName(std::string_view name) {
  constexpr std::string_view kRows = "_gis_rows.";
  const std::size_t at = name.rfind(kRows);
  return name.starts_with('.') && at != std::string_view::npos && at > 1 &&
         name.size() == at + kRows.size() + kRandomChars &&
         AllAlphanumeric(name.substr(at + kRows.size()));
}

// ".colour-rows-<number>.tmp": the colour picture's rows (unlinked at once; a kill can come
// first).
bool IsColourRowsName(std::string_view name) {
  constexpr std::string_view kPrefix = ".colour-rows-";
  constexpr std::string_view kSuffix = ".tmp";
  return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
         name.ends_with(kSuffix) &&
         AllDigits(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
}

// The working files the Ortho and the Clean write beside their products.
bool IsProductWorkingName(std::string_view name) {
  for (const std::string_view suffix : {"_ortho.tmp", "_clean.tmp"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
  }
  return false;
}

bool IsPlainDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Removes the file at `path` when it is a left temporary. A file a library wrote beside an
// AtomicFile temporary holds no lock of its own: it stays while that temporary is held.
void RemoveIfLeft(const fs::path& path, bool in_output_root, std::vector<std::string>& removed) {
  const std::string name = path.filename().string();
  if (!IsLeftTemporaryName(name, in_output_root)) return;
  const std::size_t part = PartialFileLength(name);
  if (part != 0 && part < name.size()) {
    const std::string base = (path.parent_path() / name.substr(0, part)).string();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(base, ec))) {
      if (!RemoveUnusedTemporary(base)) return;
      removed.push_back(base);
    }
  }
  if (RemoveUnusedTemporary(path.string())) removed.push_back(path.string());
}

void RemoveInFolder(const fs::path& folder, std::vector<std::string>& removed) {
  if (!IsPlainDirectory(folder)) return;
  std::error_code ec;
  // Links are not followed: only what lies in the output directory itself is looked at.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) RemoveIfLeft(it->path(), false, removed);
  }
}

}  // namespace

bool IsLeftTemporaryName(std::string_view name, bool in_output_root) {
  return PartialFileLength(name) != 0 || IsExportRowsName(name) || IsColourRowsName(name) ||
         (in_output_root && IsProductWorkingName(name));
}

std::vector<std::string> RemoveLeftTemporaries(const std::string& output_dir) {
  std::vector<std::string> removed;
  const fs::path root(WithoutTrailingSeparator(output_dir));
  if (output_dir.empty() || !IsPlainDirectory(root)) return removed;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec) && it->is_regular_file(ec)) RemoveIfLeft(it->path(), true, removed);
  }
  for (const char* folder : {"jpeg", "vrml", "gis"}) RemoveInFolder(root / folder, removed);
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace cg
