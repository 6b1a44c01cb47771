/*
 * Packs the rows of an ortho's output pass into fixed-size records and appends them to a temporary
 * file. GridRow and EmptyRows build a record in record_, ask Reserve for room and pass it to
 * Write, which counts it in rows_. The first failure stays in error_ and makes later rows be
 * ignored, so a caller can check Ok() once at the end. Flush must run before the file is read by
 * its path, as records may still sit in the stdio buffer.
 */
#include "export/node_rows_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace cg {
namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;

void PutInt16(std::uint8_t* at, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  at[0] = static_cast<std::uint8_t>(u & 0xFF);
  at[1] = static_cast<std::uint8_t>(u >> 8);
}

// The node's mean sample, as the picture's contrast tables take it: truncated toward zero.
std::int16_t MeanCount(double weighted_sum, double weight_sum) {
  // The clamp stops at -32767 so that a real mean can never equal kCountsNoData (-32768); a mean
  // of -3.7 becomes -3.
  const double mean = std::trunc(weighted_sum / weight_sum);
  return static_cast<std::int16_t>(std::clamp(mean, -32767.0, 32767.0));
}

}  // namespace

NodeRowsFile::NodeRowsFile(const std::string& directory, const std::string& title)
    : record_(static_cast<std::size_t>(kRowRecordBytes)) {
  std::string pattern = directory + "/." + title + "_gis_rows.XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    Fail("cannot create a working file in " + directory + ": " + std::strerror(errno));
    return;
  }
  // Set only once mkstemp has made the file, so the destructor never unlinks a path this object
  // did not create.
  path_ = pattern;
  registration_ = TemporaryRegistration(path_);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    Fail("cannot write " + path_ + ": " + std::strerror(errno));
    return;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kWriteBuffer);
}

NodeRowsFile::~NodeRowsFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

void NodeRowsFile::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
}

bool NodeRowsFile::Reserve(std::int64_t count) {
  if (!Ok()) return false;
  // Subtracting from the limit, rather than adding count to rows_, cannot overflow however large
  // count is.
  if (count > kMaxExportRows - rows_) {
    Fail("the ortho has more than " + std::to_string(kMaxExportRows) + " rows");
    return false;
  }
  return true;
}

void NodeRowsFile::Write(const std::uint8_t* record) {
  if (std::fwrite(record, 1, record_.size(), file_) != record_.size()) {
    Fail("cannot write " + path_ + ": " + std::strerror(errno));
    return;
  }
  ++rows_;
}

void NodeRowsFile::GridRow(std::span<const Node> nodes, std::span<const std::uint8_t> grey) {
  if (!Reserve(1)) return;
  std::uint8_t* values = record_.data();
  // Nodes past the shorter span are still written, as grey 0 without data, so that a record keeps
  // its full length and node numbers stay tied to file positions.
  const std::size_t n = std::min<std::size_t>({nodes.size(), grey.size(), kRowNodes});
  for (std::size_t c = 0; c < kRowNodes; ++c, values += kNodeValueBytes) {
    const bool valid = c < n && nodes[c].HitCount > 0 && nodes[c].NoDataMark == 0;
    values[0] = c < n ? grey[c] : 0;
    PutInt16(values + 1,
             valid ? MeanCount(nodes[c].WeightedSumA, nodes[c].WeightSum) : kCountsNoData);
    PutInt16(values + 3,
             valid ? MeanCount(nodes[c].WeightedSumB, nodes[c].WeightSum) : kCountsNoData);
  }
  Write(record_.data());
}

void NodeRowsFile::EmptyRows(std::int64_t count) {
  if (count <= 0 || !Reserve(count)) return;
  std::uint8_t* values = record_.data();
  for (int c = 0; c < kRowNodes; ++c, values += kNodeValueBytes) {
    values[0] = 0;
    PutInt16(values + 1, kCountsNoData);
    PutInt16(values + 3, kCountsNoData);
  }
  // The same record is written count times, ending at the first failed write.
  for (std::int64_t i = 0; i < count && Ok(); ++i) Write(record_.data());
}

void NodeRowsFile::RowsPlaced(const OrthoRowsPlacement& placement) { placement_ = placement; }

bool NodeRowsFile::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) {
    Fail("cannot write " + path_ + ": " + std::strerror(errno));
  }
  return Ok();
}

}  // namespace cg
