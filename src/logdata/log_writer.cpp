/*
 * Encodes records into one reused buffer and writes them through a large stream buffer; a failed
 * write sticks in ok_, so later appends are refused and Close reports it.
 */
#include "logdata/log_writer.h"

#include <span>

#include "logdata/log_codec.h"

namespace cg {

namespace {
constexpr std::size_t kStreamBufferBytes = 1 << 20;
}

bool LogFileWriter::Open(const std::string& path, int version) {
  Close();
  if (LogRecordSize(version) == 0) return false;
  buffer_.resize(kStreamBufferBytes);
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (file_ == nullptr) return false;
  // Must come before the first write, as setvbuf needs a stream that is still untouched.
  std::setvbuf(file_.get(), buffer_.data(), _IOFBF, buffer_.size());
  version_ = version;
  ok_ = true;
  record_.assign(LogRecordSize(version), 0);
  return true;
}

bool LogFileWriter::Append(const LogRec& rec) {
  if (file_ == nullptr || !ok_) return false;
  EncodeLogRec(rec, version_, std::span<std::uint8_t>(record_));
  ok_ = std::fwrite(record_.data(), 1, record_.size(), file_.get()) == record_.size();
  return ok_;
}

bool LogFileWriter::Close() {
  if (file_ == nullptr) return false;
  const bool closed = CloseFile(file_);
  return ok_ && closed;
}

}  // namespace cg
