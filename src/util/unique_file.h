// A C stream that closes itself: for files written through fwrite/fprintf or handed to C
// libraries (libjpeg, libpng) that take a FILE*.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace cg {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen behind a UniqueFile; null (errno set) when the file cannot be opened.
inline UniqueFile OpenFile(const std::string& path, const char* mode) {
  return UniqueFile(std::fopen(path.c_str(), mode));
}

// Flushes and closes the stream; false when a write of it failed or the close did (the data
// may not all have reached the file). The stream is closed either way.
inline bool CloseFile(UniqueFile& file) {
  std::FILE* raw = file.release();
  if (raw == nullptr) return false;
  const bool flushed = std::fflush(raw) == 0 && std::ferror(raw) == 0;
  const bool closed = std::fclose(raw) == 0;
  return flushed && closed;
}

}  // namespace cg
