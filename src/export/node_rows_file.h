// The output pass's rows kept for the GIS exports. The ortho's picture cannot tell an empty cell
// from a cell whose grey is 100, and holds no counts; so the exports take the rows straight from
// the pass. Per emitted row the working file holds, for each of its 1600 nodes, five bytes: the
// picture's grey, and the node means of scan A and of scan B (truncated toward zero as the
// picture's contrast tables take them; little-endian signed 16-bit, kCountsNoData where the node
// has no hits or is marked without data). A node's number (1-based: row in the file x 1600 +
// column + 1) is thus its place in the file. The rows go to a hidden working file beside the
// products as the pass emits them; it is removed with the object (and by a hard quit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortho/ortho_row_sink.h"
#include "util/atomic_file.h"

namespace cg {

inline constexpr int kRowNodes = 1600;
inline constexpr std::int16_t kCountsNoData = -32768;
inline constexpr std::int64_t kNodeValueBytes = 5;  // grey, scan A, scan B of one node
inline constexpr std::int64_t kRowRecordBytes = kNodeValueBytes * kRowNodes;
// Rows beyond this make the exports give up: about 4500 km of flight at 4.5 m cells (an 8 GB
// working file), far beyond any mission run, and runaway navigation must not fill the disc.
// (Node numbers, rows x 1600 + column + 1, then fit 32 bits.)
inline constexpr std::int64_t kMaxExportRows = 1000000;

class NodeRowsFile final : public OrthoRowSink {
 public:
  // Creates the working file in `directory` (which must exist), named after `title`.
  NodeRowsFile(const std::string& directory, const std::string& title);
  ~NodeRowsFile() override;
  NodeRowsFile(const NodeRowsFile&) = delete;
  NodeRowsFile& operator=(const NodeRowsFile&) = delete;

  // False once the file could not be made or written, or held too many rows; Error() says why.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }
  std::int64_t Rows() const { return rows_; }
  // Where the rows lie; empty until the pass has ended.
  const std::optional<OrthoRowsPlacement>& Placement() const { return placement_; }
  // Writes out what is buffered; false (and !Ok()) when that fails.
  bool Flush();

  void GridRow(std::span<const Node> nodes, std::span<const std::uint8_t> grey) override;
  void EmptyRows(std::int64_t count) override;
  void RowsPlaced(const OrthoRowsPlacement& placement) override;

 private:
  bool Reserve(std::int64_t count);
  void Write(const std::uint8_t* record);
  void Fail(const std::string& why);

  std::string path_;
  std::FILE* file_ = nullptr;
  TemporaryRegistration registration_;
  std::vector<std::uint8_t> record_;
  std::int64_t rows_ = 0;
  std::string error_;
  std::optional<OrthoRowsPlacement> placement_;
};

}  // namespace cg
