// Reading scanner logs: the file version from the file size, the early-log test, and the
// buffered record reader ReadLogRec.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "logdata/log_rec.h"
#include "platform/message_sink.h"
#include "util/unique_file.h"

namespace cg {

inline constexpr char kUnsupportedRecordSizeMessage[] =
    "This file has a record size that Cindral no longer supports.";

struct LogVersion {
  int FileVersion = 0;  // 0 = unsupported, else 1, 2 or 3
  bool EarlyLogFlag = false;
};

// File version of a log of `size` bytes: exact remainder tests in the order 8560 (1),
// 8552 (2), 8544 (3); 0 when none divides it. An empty file is version 1.
int FileVersionForSize(std::uint64_t size);
// Logs recorded before 22 September 2003 12:00:00 local time are early logs.
std::time_t EarlyLogThreshold();
bool IsEarlyLogTime(std::time_t creation_time);
// The version of a log whose size no record size divides, recognised by its first whole
// records all being plausible in that version (tried in the order 1, 2, 3); 0 when none is.
int VersionOfWholeRecords(const std::string& path);
// Version test of the log at `path` (size 0 when it cannot be examined). A size that no record
// size divides is a log whose last record is partial when its first records are plausible in
// one version (said in a message; the whole records are read); otherwise it shows
// kUnsupportedRecordSizeMessage with the file and its size. Only version 1 logs can be early;
// a creation time that cannot be read counts as the earliest possible.
LogVersion TestLogVersion(const std::string& path, MessageSink& messages);

// A log file open for binary reading with a large stream buffer, so a replay costs one system
// call per megabyte rather than per record.
class LogFile {
 public:
  LogFile() = default;
  // False when the file cannot be opened or is not a regular file.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Back to the first byte; false when nothing is open or the seek fails.
  bool SeekToStart();
  // Reads exactly out.size() bytes; false at end of file, on a short read or a read error.
  bool ReadExactly(std::span<std::uint8_t> out);

 private:
  std::vector<char> buffer_;  // the stream's buffer: declared first so it outlives the stream
  UniqueFile file_;
};

// Reads the next record of file version `file_version` at the file's position into `record`,
// widened, plausibility-checked (an implausible record is shifted by one word). False without
// touching `record` at end of file, for a partial last record, or for version 0 (nothing read).
bool ReadLogRec(LogRec& record, LogFile& file, int file_version);

}  // namespace cg
