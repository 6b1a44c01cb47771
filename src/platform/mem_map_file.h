// CMemMapFile: a read-only memory map of an existing file, RAII. The map is guarded by a shared
// advisory lock (flock) on the file, taken when the data address is first asked for and
// released with the map: any number of readers map the same file at once, while a program
// that rewrites the file under an exclusive lock waits until they are done (and they for it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/message_sink.h"

namespace cg {

class CMemMapFile {
 public:
  // Files of this size or larger are refused.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 32;
  static constexpr int kWaitForever = -1;

  CMemMapFile() = default;
  virtual ~CMemMapFile();
  CMemMapFile(const CMemMapFile&) = delete;
  CMemMapFile& operator=(const CMemMapFile&) = delete;

  // Maps `size` bytes from the start of the file (the whole file when size is 0), read-only.
  // Any earlier map of this object is closed first. Fails when the file cannot be opened, is
  // empty, is kMaxFileBytes or larger, or is shorter than `size`: a map never reaches past the
  // end of its file, where a read would kill the process.
  bool MapFile(const std::string& path, std::uint64_t size = 0);

  // The mapped bytes, after taking the shared lock (waiting at most timeout_ms milliseconds,
  // or without limit for kWaitForever). Null when nothing is mapped or the lock was not had.
  const std::uint8_t* GetData(int timeout_ms = kWaitForever);
  void ReleaseLock();
  // Nothing to write back for a read-only map; true when mapped.
  bool Flush() const;
  // Releases the lock and unmaps and closes the file. Failures are reported to `messages`
  // when given ("Error closing handle for m_hMapping", "... m_hFile", "... m_hMutex").
  void Close(MessageSink* messages = nullptr);

  bool IsMapped() const { return address_ != nullptr; }
  bool IsLocked() const { return locked_; }
  bool IsReadOnly() const { return read_only_; }
  std::uint64_t MappedSize() const { return mapped_size_; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  void* address_ = nullptr;
  std::uint64_t mapped_size_ = 0;
  bool read_only_ = true;
  bool locked_ = false;
  std::string path_;
};

}  // namespace cg
