// Large working buffers (rasters of tens or hundreds of megabytes), zero-filled, that the kernel
// may back with huge pages. Memory is otherwise touched into existence 4 KiB at a time, one
// page fault each; on virtual machines a page fault can cost tens of microseconds, so that
// merely filling a fresh 100 MB buffer took longer than the work done in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cg {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // `bytes` zero bytes; empty (data() null) when the memory cannot be had.
  explicit LargeBuffer(std::size_t bytes);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

 private:
  void Release();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  void* base_ = nullptr;  // the mapping, which starts before data_
};

// Reads `count` pieces of `piece` bytes from a file, the first at `offset` and each next one
// `stride` bytes further, one after the other into `buffer` (which must hold count x piece
// bytes). False with `error` naming the file and the problem.
bool ReadStridedPieces(const std::string& path, std::uint64_t offset, std::uint64_t stride,
                       std::size_t piece, std::size_t count, LargeBuffer& buffer,
                       std::string& error);

// Hands the heap's free pages back to the system. The C library keeps what a finished product
// freed (in every thread's arena) for later allocations, so without this each product's peak
// would sit on top of what the products before it left behind.
void ReturnFreedMemory();

}  // namespace cg
