// Opening a file below a directory without being led out of it: what a server needs to send a
// file named by a request from one descriptor, with no window between checking a path and
// opening it in which a folder could be swapped for a link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cg {

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// How links below the directory are treated.
enum class BeneathResolution {
  kKernel,   // the kernel's own rule (openat2 RESOLVE_BENEATH) where it has it, else kNoLinks
  kNoLinks,  // every component opened without following a link (openat O_NOFOLLOW)
};

// What an open below a directory found.
struct BeneathFile {
  UniqueFd fd;              // open for reading
  bool regular = false;     // a regular file (not a folder, device or pipe)
  std::uint64_t bytes = 0;  // its size when regular
  std::string real_path;    // its path with every link resolved, as the system names it
};

// Opens `relative` (components separated by '/', none of them "..") below the directory `dir`
// for reading. Links below `dir` are followed only while they stay below it (kKernel) or not at
// all; `dir` itself may be a link. The open never blocks on a pipe. Nothing, with the reason in
// `error`, when the file does not exist, cannot be opened or lies outside `dir`.
std::optional<BeneathFile> OpenBeneath(const std::string& dir, std::string_view relative,
                                       std::string& error,
                                       BeneathResolution resolution = BeneathResolution::kKernel);

}  // namespace cg
