#include "logdata/log_file.h"

#include <sys/stat.h>

#include <array>

#include "logdata/log_codec.h"
#include "util/files.h"

namespace cg {

namespace {
constexpr std::size_t kStreamBufferBytes = 1 << 20;
}

int FileVersionForSize(std::uint64_t size) {
  if (size % kRecordBytesV1 == 0) return 1;
  if (size % kRecordBytesV2 == 0) return 2;
  if (size % kRecordBytesV3 == 0) return 3;
  return 0;
}

std::time_t EarlyLogThreshold() {
  std::tm when{};
  when.tm_year = 2003 - 1900;
  when.tm_mon = 9 - 1;
  when.tm_mday = 22;
  when.tm_hour = 12;
  when.tm_isdst = -1;  // daylight saving as the system decides
  return std::mktime(&when);
}

bool IsEarlyLogTime(std::time_t creation_time) { return creation_time < EarlyLogThreshold(); }

LogVersion TestLogVersion(const std::string& path, MessageSink& messages) {
  LogVersion result;
  result.FileVersion = FileVersionForSize(FileSize(path));
  if (result.FileVersion == 1) {
    // CreationTime gives 0 for an unreadable status: the earliest time, so an early log.
    result.EarlyLogFlag = IsEarlyLogTime(CreationTime(path));
  } else if (result.FileVersion == 0) {
    messages.ShowMessage(kUnsupportedRecordSizeMessage);
  }
  return result;
}

bool LogFile::Open(const std::string& path) {
  Close();
  // A named pipe, device or directory is no log, and must not hold the run up.
  std::string error;
  UniqueFile file = OpenRegularFile(path, error);
  if (file == nullptr) return false;
  buffer_.resize(kStreamBufferBytes);
  std::setvbuf(file.get(), buffer_.data(), _IOFBF, buffer_.size());
  file_ = std::move(file);
  return true;
}

void LogFile::Close() { file_.reset(); }

bool LogFile::SeekToStart() {
  if (file_ == nullptr) return false;
  std::clearerr(file_.get());
  return std::fseek(file_.get(), 0, SEEK_SET) == 0;
}

bool LogFile::ReadExactly(std::span<std::uint8_t> out) {
  if (file_ == nullptr) return false;
  return std::fread(out.data(), 1, out.size(), file_.get()) == out.size();
}

bool ReadLogRec(LogRec& record, LogFile& file, int file_version) {
  const std::size_t size = LogRecordSize(file_version);
  if (size == 0) return false;
  std::array<std::uint8_t, kMaxRecordBytes> bytes;
  const std::span<std::uint8_t> disk(bytes.data(), size);
  if (!file.ReadExactly(disk)) return false;
  DecodeLogRec(disk, file_version, record);
  ApplyPlausibilityCheck(record);
  return true;
}

}  // namespace cg
