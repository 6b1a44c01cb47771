/*
 * Maps a regular file for reading and guards the bytes with a shared flock. MapFile opens, checks
 * and maps without locking; GetData takes the lock on first use and keeps it until ReleaseLock or
 * Close. The descriptor stays open beside the map because the lock is taken and dropped through
 * it.
 */
#include "platform/mem_map_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace cg {

namespace {

void Report(MessageSink* messages, std::string_view text) {
  if (messages != nullptr) messages->ShowMessage(text);
}

// Shared flock on the file, retried when a signal interrupts the wait.
bool TakeSharedLock(int fd, int timeout_ms) {
  if (timeout_ms < 0) {
    while (::flock(fd, LOCK_SH) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  // flock has no timeout of its own, so a limited wait polls about every millisecond. The deadline
  // is checked after an attempt, so a timeout of 0 still tries once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

CMemMapFile::~CMemMapFile() { Close(); }

bool CMemMapFile::MapFile(const std::string& path, std::uint64_t size) {
  // Done before any check, so a failed call leaves nothing mapped rather than the earlier file.
  Close();
  // Non-blocking, so a named pipe in the file's place is refused below instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool status_read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Zero also stands for a failed fstat or a non-regular file, so the test below refuses these
  // along with empty files. For a file of 100 bytes, size 0 maps 100 and size 101 is refused.
  const auto file_size = status_read ? static_cast<std::uint64_t>(st.st_size) : 0;
  const std::uint64_t map_size = size != 0 ? size : file_size;
  if (file_size == 0 || file_size >= kMaxFileBytes || map_size > file_size) {
    ::close(fd);
    return false;
  }
  void* const address = ::mmap(nullptr, map_size, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  address_ = address;
  mapped_size_ = map_size;
  read_only_ = true;
  path_ = path;
  return true;
}

const std::uint8_t* CMemMapFile::GetData(int timeout_ms) {
  if (address_ == nullptr) return nullptr;
  if (!locked_) {
    if (!TakeSharedLock(fd_, timeout_ms)) return nullptr;
    locked_ = true;
  }
  return static_cast<const std::uint8_t*>(address_);
}

void CMemMapFile::ReleaseLock() {
  if (locked_) {
    ::flock(fd_, LOCK_UN);
    locked_ = false;
  }
}

bool CMemMapFile::Flush() const { return address_ != nullptr; }

// Each step runs only for what is still held and then resets its field, so a second call, such as
// the destructor's, does nothing. A failed step is reported but does not stop the later ones.
void CMemMapFile::Close(MessageSink* messages) {
  if (locked_) {
    if (::flock(fd_, LOCK_UN) != 0) Report(messages, "Error closing handle for m_hMutex");
    locked_ = false;
  }
  if (address_ != nullptr) {
    if (::munmap(address_, mapped_size_) != 0) {
      Report(messages, "Error closing handle for m_hMapping");
    }
    address_ = nullptr;
  }
  if (fd_ >= 0) {
    if (::close(fd_) != 0) Report(messages, "Error closing handle for m_hFile");
    fd_ = -1;
  }
  mapped_size_ = 0;
  path_.clear();
}

}  // namespace cg
