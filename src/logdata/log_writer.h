// Writes scanner logs: records of one file version appended to a new file. Used by the
// mission simulator and by test fixtures; the ground processing itself only reads logs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "logdata/log_rec.h"
#include "util/unique_file.h"

namespace cg {

class LogFileWriter {
 public:
  LogFileWriter() = default;
  // Creates (truncates) the file; false when it cannot be created or the version is not 1..3.
  bool Open(const std::string& path, int version);
  // Appends one record; false on a write error.
  bool Append(const LogRec& rec);
  // Flushes and closes; false when any write failed. Also done by the destructor.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::vector<char> buffer_;  // the stream's buffer: declared first so it outlives the stream
  UniqueFile file_;
  int version_ = 0;
  bool ok_ = true;
  std::vector<std::uint8_t> record_;
};

}  // namespace cg
