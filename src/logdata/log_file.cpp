#include "logdata/log_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "logdata/log_codec.h"
#include "util/files.h"

namespace cg {

namespace {
constexpr std::size_t kStreamBufferBytes = 1 << 20;
// Records that must all be plausible for a size that no record size divides to be taken as
// whole records of that size followed by a partial one.
constexpr std::uint64_t kRecordsToRecognise = 4;
}  // namespace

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

int VersionOfWholeRecords(const std::string& path) {
  const UniqueFile file = OpenFile(path, "rb");
  if (file == nullptr) return 0;
  const std::uint64_t size = FileSize(path);
  std::array<std::uint8_t, kMaxRecordBytes> bytes;
  for (const int version : {1, 2, 3}) {
    const std::size_t record_bytes = LogRecordSize(version);
    const std::uint64_t whole = std::min<std::uint64_t>(size / record_bytes, kRecordsToRecognise);
    if (whole == 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) continue;
    bool plausible = true;
    for (std::uint64_t k = 0; k < whole && plausible; ++k) {
      LogRec record{};
      plausible = std::fread(bytes.data(), 1, record_bytes, file.get()) == record_bytes &&
                  DecodeLogRec(std::span(bytes.data(), record_bytes), version, record) &&
                  IsPlausible(record);
    }
    if (plausible) return version;
  }
  return 0;
}

LogVersion TestLogVersion(const std::string& path, MessageSink& messages) {
  LogVersion result;
  const std::uint64_t size = FileSize(path);
  result.FileVersion = FileVersionForSize(size);
  if (result.FileVersion == 0) {
    // A log cut short (a copy interrupted, a disc full in flight) keeps its whole records.
    result.FileVersion = VersionOfWholeRecords(path);
    if (result.FileVersion == 0) {
      messages.ShowMessage(std::string(kUnsupportedRecordSizeMessage) + "\n" + path + ": " +
                           std::to_string(size) +
                           " bytes, no whole number of records of 8560, 8552 or 8544 bytes, "
                           "and its first records are not those of any of these sizes");
      return result;
    }
    const std::size_t record_bytes = LogRecordSize(result.FileVersion);
    messages.ShowMessage(
        "The last record of " + path + " is partial (" + std::to_string(size % record_bytes) +
        " of " + std::to_string(record_bytes) + " bytes) and is left out; the " +
        std::to_string(size / record_bytes) + " whole records before it are read.");
  }
  if (result.FileVersion == 1) {
    // CreationTime gives 0 for an unreadable status: the earliest time, so an early log.
    result.EarlyLogFlag = IsEarlyLogTime(CreationTime(path));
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
