/*
 * Opens a file named relative to a directory and returns its descriptor with what the system says
 * about it. The directory is opened first and the lookup starts from that descriptor, through one
 * kernel call or, where that is unavailable or not wanted, a walk over the components. Type, size
 * and path are then read from the opened descriptor and not from the name, so they describe the
 * very file the caller will read.
 */
#include "platform/beneath_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace cg {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

// The descriptor held so far is closed before the new one is taken over; the self-test keeps an
// object assigned to itself from closing its own descriptor.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

namespace {

// O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// openat2 with RESOLVE_BENEATH: the kernel refuses any step (a link, "..") that leaves the
// directory, and magic links such as /proc/self/fd/N. -1 with errno; ENOSYS where the kernel
// (or a sandbox's filter, which says EPERM) does not have the call.
int OpenKernelBeneath(int dir_fd, const std::string& relative) {
#ifdef SYS_openat2
  // Zeroed because the kernel rejects a non-zero mode when no file is being created.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kReadFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, dir_fd, relative.c_str(), &how, sizeof(how)));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// One component after the other, none of them followed if it is a link. -1 with errno.
int OpenWithoutLinks(int dir_fd, std::string_view relative) {
  // A duplicate, since the walk closes each directory as it moves on and dir_fd still belongs to
  // the caller. `relative` must name at least one component, or the loop would not end.
  UniqueFd current(fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  while (current.Valid()) {
    const std::size_t slash = relative.find('/');
    const std::string part(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    // Doubled slashes give empty parts: "a//b" opens a, then b.
    if (part.empty()) continue;
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    // Trailing slashes do not count as a further component.
    const bool last = relative.find_first_not_of('/') == std::string_view::npos;
    const int flags =
        last ? kReadFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(openat(current.Get(), part.c_str(), flags));
    if (!next.Valid() || last) return next.Release();
    current = std::move(next);
  }
  return -1;
}

std::optional<std::string> PathOfDescriptor(int fd) {
  std::array<char, 4096> buffer{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long path without saying so, so a completely filled buffer counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::optional<BeneathFile> OpenBeneath(const std::string& dir, std::string_view relative,
                                       std::string& error, BeneathResolution resolution) {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  if (relative.empty()) {
    error = "no file named below " + dir;
    return std::nullopt;
  }
  const UniqueFd dir_fd(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.Valid()) {
    error = dir + ": " + std::strerror(errno);
    return std::nullopt;
  }
  int fd = -1;
  if (resolution == BeneathResolution::kKernel) {
    fd = OpenKernelBeneath(dir_fd.Get(), std::string(relative));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) resolution = BeneathResolution::kNoLinks;
  }
  if (resolution == BeneathResolution::kNoLinks) fd = OpenWithoutLinks(dir_fd.Get(), relative);
  BeneathFile file;
  file.fd = UniqueFd(fd);
  if (!file.fd.Valid()) {
    error = dir + "/" + std::string(relative) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  const std::optional<std::string> real = PathOfDescriptor(file.fd.Get());
  if (fstat(file.fd.Get(), &status) != 0 || !real) {
    error = dir + "/" + std::string(relative) + ": cannot tell what was opened";
    return std::nullopt;
  }
  file.regular = S_ISREG(status.st_mode);
  file.bytes = file.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
  file.real_path = *real;
  return file;
}

}  // namespace cg
