#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "util/paths.h"

namespace cg {
namespace {

constexpr std::string_view kPartSuffix = ".part";
constexpr int kRandomChars = 6;

// ---- the registry of temporaries a hard quit removes ----
//
// Fixed slots, so that the signal handler reads them without allocating or locking. Each slot
// is guarded by a sequence number (odd while it is being changed): the handler copies a slot's
// path and uses the copy only when the number was even and unchanged around the copy.
constexpr int kSlots = 64;
constexpr std::size_t kPathBytes = 4096;

struct Slot {
  std::atomic<int> claimed{0};
  std::atomic<unsigned> sequence{0};
  std::atomic<bool> active{false};
  std::array<std::atomic<char>, kPathBytes> path{};
};

std::array<Slot, kSlots>& Slots() {
  static std::array<Slot, kSlots> slots;
  return slots;
}

int RegisterPath(const std::string& path) {
  if (path.empty() || path.size() >= kPathBytes) return -1;
  auto& slots = Slots();
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slots[i].claimed.compare_exchange_strong(expected, 1)) continue;
    Slot& slot = slots[i];
    slot.sequence.fetch_add(1);  // odd: changing
    for (std::size_t k = 0; k < path.size(); ++k) slot.path[k].store(path[k]);
    slot.path[path.size()].store('\0');
    slot.active.store(true);
    slot.sequence.fetch_add(1);  // even: stable
    return i;
  }
  return -1;  // all slots busy: the file is then only removed by its owner
}

void UnregisterPath(int index) {
  if (index < 0 || index >= kSlots) return;
  Slot& slot = Slots()[index];
  slot.sequence.fetch_add(1);
  slot.active.store(false);
  slot.sequence.fetch_add(1);
  slot.claimed.store(0);
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, kRandomChars> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    // No entropy at hand: the exclusive create below still keeps names unique.
    static std::atomic<unsigned> counter{0};
    unsigned v = counter.fetch_add(1) * 2654435761u ^ static_cast<unsigned>(::getpid());
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(v);
      v = v * 1103515245u + 12345u;
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

// A descriptor holding a shared lock on the file at `path`; -1 when it cannot be had (the file
// is then only unprotected against another program's clean-up, never lost to this one).
int LockInUse(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool IsPartialFileName(std::string_view name) {
  // "." + at least one character + "." + six characters + ".part"
  const std::size_t min = 1 + 1 + 1 + kRandomChars + kPartSuffix.size();
  if (name.size() < min || name.front() != '.') return false;
  if (name.substr(name.size() - kPartSuffix.size()) != kPartSuffix) return false;
  return name[name.size() - kPartSuffix.size() - kRandomChars - 1] == '.';
}

AtomicFile::AtomicFile(std::string final_path) : final_path_(std::move(final_path)) {
  const std::string dir = DirectoryPart(final_path_);
  const std::string name = FileNamePart(final_path_);
  if (name.empty()) {
    error_ = "No file name in " + final_path_;
    return;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path_ = (dir.empty() && final_path_.front() != '/' ? std::string() : dir + "/") + "." +
                 name + "." + RandomSuffix() + std::string(kPartSuffix);
    // Created with the mode every new file gets (0666 less the umask), like fopen would.
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      registration_ = TemporaryRegistration(temp_path_);
      return;
    }
    if (errno != EEXIST) break;
  }
  const int saved = errno;
  error_ = "Unable to create " + temp_path_ + " (for " + final_path_ + "): " + ErrnoText(saved);
  temp_path_.clear();
}

AtomicFile::~AtomicFile() {
  if (!done_) Abandon();
}

std::FILE* AtomicFile::Stream() {
  if (stream_ == nullptr && fd_ >= 0 && !done_) {
    stream_ = ::fdopen(fd_, "wb");
    if (stream_ != nullptr) fd_ = -1;  // the stream owns the descriptor now
  }
  return stream_;
}

bool AtomicFile::CloseTemporary() {
  bool ok = true;
  if (stream_ != nullptr) {
    ok = std::ferror(stream_) == 0;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
  }
  if (fd_ >= 0) {
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
  }
  return ok;
}

void AtomicFile::Fail(const std::string& what, int error_number) {
  error_ = what + " " + final_path_ + (error_number != 0 ? ": " + ErrnoText(error_number) : "");
}

bool AtomicFile::Commit() {
  if (done_ || temp_path_.empty()) {
    if (error_.empty()) error_ = "Nothing to commit for " + final_path_;
    return false;
  }
  errno = 0;
  if (!CloseTemporary()) {
    Fail("Unable to write", errno);
    Abandon();
    return false;
  }
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    Fail("Unable to put in place", errno);
    Abandon();
    return false;
  }
  // Only now: a hard quit between the rename and here would look for a name that is gone.
  registration_ = TemporaryRegistration();
  done_ = true;
  return true;
}

void AtomicFile::Abandon() {
  if (done_) return;
  CloseTemporary();
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  registration_ = TemporaryRegistration();
  done_ = true;
}

TemporaryRegistration::TemporaryRegistration(const std::string& path)
    : slot_(RegisterPath(path)), lock_fd_(LockInUse(path)) {}

TemporaryRegistration::~TemporaryRegistration() { Release(); }

void TemporaryRegistration::Release() {
  UnregisterPath(slot_);
  slot_ = -1;
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

TemporaryRegistration::TemporaryRegistration(TemporaryRegistration&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)), lock_fd_(std::exchange(other.lock_fd_, -1)) {}

TemporaryRegistration& TemporaryRegistration::operator=(TemporaryRegistration&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = std::exchange(other.slot_, -1);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
  }
  return *this;
}

bool RemoveUnusedTemporary(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  struct stat named {};
  // The exclusive lock is had only when no program holds the file; kept over the unlink, so
  // that the name still leads to the file that was checked.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

int RemoveRegisteredTemporaries() {
  int removed = 0;
  auto& slots = Slots();
  for (Slot& slot : slots) {
    const unsigned before = slot.sequence.load();
    if ((before & 1u) != 0 || !slot.active.load()) continue;
    char path[kPathBytes];
    std::size_t k = 0;
    for (; k + 1 < kPathBytes; ++k) {
      path[k] = slot.path[k].load();
      if (path[k] == '\0') break;
    }
    path[k] = '\0';
    if (slot.sequence.load() != before) continue;  // changed while copied: not trustworthy
    if (::unlink(path) == 0) ++removed;
  }
  return removed;
}

}  // namespace cg
