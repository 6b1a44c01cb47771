#include "util/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "util/atomic_file.h"
#include "util/paths.h"

namespace cg {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void Release() { fd_ = -1; }

 private:
  int fd_;
};

// The wildcards of a search pattern are '*' and '?' only; every other character, '[' and '\\'
// included, stands for itself, so it is escaped before fnmatch sees it.
std::string EscapeForFnmatch(std::string_view wildcard) {
  std::string out;
  out.reserve(wildcard.size() * 2);
  for (const char c : wildcard) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Calls on_entry(name) for every entry of `dir` (empty: the working directory) in listing order.
template <typename OnEntry>
void ForEachEntry(const std::string& dir, OnEntry on_entry) {
  const DirHandle handle(::opendir(dir.empty() ? "." : dir.c_str()));
  if (!handle) return;
  while (const dirent* entry = ::readdir(handle.get())) {
    if (IsDotEntry(entry->d_name)) continue;
    on_entry(entry->d_name);
  }
}

// The directory a path's file name is searched in. The results keep the caller's directory
// text exactly, separator included (`prefix`); `dir` is what is listed (empty: the working
// directory).
struct SearchDirectory {
  std::string prefix;
  std::string dir;
};

SearchDirectory SearchDirectoryOf(const std::string& path) {
  const std::size_t sep = path.rfind(kSep);
  if (sep == std::string::npos) return {};
  return {path.substr(0, sep + 1), sep == 0 ? std::string(1, kSep) : path.substr(0, sep)};
}

bool AsciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ProgramPath() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::string ProgramDirectory() { return DirectoryPart(ProgramPath()); }

std::string ProgramDataDirectory(const std::string& program_dir) {
  if (IsDirectory(program_dir + "/resources")) return program_dir;
  const std::string installed = DirectoryPart(program_dir) + "/share/cindral-ground";
  if (IsDirectory(installed + "/resources")) return installed;
  return program_dir;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::uint64_t FileSize(const std::string& path) {
  // Opened rather than only stat'ed, so a file that cannot be read counts as empty.
  // O_NONBLOCK keeps a FIFO from blocking the open.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

UniqueFile OpenRegularFile(const std::string& path, std::string& error) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "is not a regular file";
    return nullptr;
  }
  // Reads of a regular file never block; the flag is cleared so the stream behaves as usual.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  UniqueFile file(::fdopen(fd.get(), "rb"));
  if (file == nullptr) {
    error = std::strerror(errno);
    return nullptr;
  }
  fd.Release();
  return file;
}

std::time_t CreationTime(const std::string& path) {
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) return 0;
  // Not every file system records a birth time (older ext4 inodes, tmpfs on older kernels,
  // NFS); the modification time is the nearest the file has then.
  if ((stx.stx_mask & STATX_BTIME) != 0) return static_cast<std::time_t>(stx.stx_btime.tv_sec);
  return static_cast<std::time_t>(stx.stx_mtime.tv_sec);
}

bool MakeDirectory(const std::string& path) {
  if (Exists(path)) return true;
  return ::mkdir(path.c_str(), 0777) == 0;
}

std::vector<std::string> MatchingFiles(const std::string& pattern, bool ignore_case) {
  const SearchDirectory where = SearchDirectoryOf(pattern);
  const std::string wildcard = EscapeForFnmatch(FileNamePart(pattern));
  const int flags = ignore_case ? FNM_CASEFOLD : 0;
  std::vector<std::string> found;
  ForEachEntry(where.dir, [&](const char* name) {
    if (::fnmatch(wildcard.c_str(), name, flags) == 0) found.push_back(where.prefix + name);
  });
  return found;
}

std::string FindIgnoringCase(const std::string& path) {
  if (Exists(path)) return path;
  const SearchDirectory where = SearchDirectoryOf(path);
  const std::string wanted = FileNamePart(path);
  std::string found;
  ForEachEntry(where.dir, [&](const char* name) {
    if (found.empty() && AsciiEqualIgnoringCase(name, wanted) && Exists(where.prefix + name)) {
      found = where.prefix + name;
    }
  });
  return found;
}

bool DeleteMatching(const std::string& pattern) {
  bool deleted_any = false;
  for (const std::string& path : MatchingFiles(pattern)) {
    if (IsDirectory(path)) continue;
    if (::unlink(path.c_str()) == 0) deleted_any = true;
  }
  return deleted_any;
}

bool CopyMatching(const std::string& pattern, const std::string& dest_dir) {
  const std::vector<std::string> sources = MatchingFiles(pattern);
  if (sources.empty()) return false;
  const std::string dest_prefix = WithTrailingSeparator(dest_dir);
  for (const std::string& source : sources) {
    // Whole or not at all, like every file the products leave.
    AtomicFile copy(dest_prefix + FileNamePart(source));
    std::error_code ec;
    if (copy.ok()) {
      std::filesystem::copy_file(source, copy.TempPath(),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    if (!copy.ok() || ec || !copy.Commit()) return false;
  }
  return true;
}

}  // namespace cg
