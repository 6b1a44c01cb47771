/*
 * Provides page-mapped buffers and fills them from evenly spaced pieces of a file. A buffer owns
 * one anonymous mapping: base_ and mapped_ describe what must be unmapped, data_ and size_ the
 * aligned part that callers use. Moving hands over all four fields, so a single object unmaps the
 * memory.
 */
#include "platform/large_buffer.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace cg {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

LargeBuffer::LargeBuffer(std::size_t bytes) {
  if (bytes == 0) return;
  // A huge page more than asked for, so that the buffer can start on a huge page boundary.
  const std::size_t mapped = bytes + kHugePage;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  // Rounds up to the next multiple of 2 MiB: a start of 0x201000 becomes 0x400000, while an
  // aligned start stays. The shift is always less than kHugePage, so the extra page mapped above
  // leaves room for all the bytes.
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  data_ = reinterpret_cast<std::uint8_t*>(aligned);
  size_ = bytes;
  mapped_ = mapped;
  // Only advice: without huge pages the buffer works the same, more slowly.
  ::madvise(data_, bytes, MADV_HUGEPAGE);
  base_ = p;
}

LargeBuffer::~LargeBuffer() { Release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      base_(std::exchange(other.base_, nullptr)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    // The old mapping must go first, since overwriting base_ would leak it.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    base_ = std::exchange(other.base_, nullptr);
  }
  return *this;
}

void LargeBuffer::Release() {
  if (base_ != nullptr) ::munmap(base_, mapped_);
  data_ = nullptr;
  base_ = nullptr;
  size_ = mapped_ = 0;
}

bool ReadStridedPieces(const std::string& path, std::uint64_t offset, std::uint64_t stride,
                       std::size_t piece, std::size_t count, LargeBuffer& buffer,
                       std::string& error) {
  // Dividing avoids the overflow that count * piece could have. With 100 bytes and pieces of 30
  // the quotient is 3, so a count of 3 passes and 4 is refused.
  if (buffer.size() / (piece == 0 ? 1 : piece) < count) {
    error = "the buffer is too small for " + path;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (std::size_t i = 0; i < count && ok; ++i) {
    std::uint8_t* to = buffer.data() + i * piece;
    auto at = static_cast<off_t>(offset + i * stride);
    std::size_t left = piece;
    while (left > 0) {
      // pread may return fewer bytes than asked, so the loop goes on from where it stopped; 0
      // means the file ended inside the piece.
      const ssize_t n = ::pread(fd, to, left, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = "cannot read " + path +
                (n < 0 ? ": " + std::string(std::strerror(errno))
                       : std::string(": the file ends early"));
        ok = false;
        break;
      }
      to += n;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

void ReturnFreedMemory() { ::malloc_trim(0); }

}  // namespace cg
