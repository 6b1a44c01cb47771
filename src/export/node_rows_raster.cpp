/*
 * Reads node values back from the rows' working file by node number, and describes the rows' grid
 * to GDAL as a dataset without bands. After Open, Gather sorts a tile's cells by block of rows and
 * fetches the blocks through BlockBytes, which keeps recently used ones in memory. slot_ maps a
 * file block to its place in kept_, and clock_ orders the kept blocks by last use. This state
 * changes on reads too, and the record layout must match what NodeRowsFile writes.
 */
#include "export/node_rows_raster.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "export/gdal_session.h"

namespace cg {
namespace {

std::int16_t GetInt16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

// Reads exactly `bytes` bytes or fails: pread may deliver less than asked, so the loop goes on
// from where it stopped, and an end of file counts as failure.
bool ReadAt(int fd, std::uint8_t* into, std::size_t bytes, std::uint64_t offset) {
  while (bytes > 0) {
    const ssize_t n = ::pread(fd, into, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    bytes -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

GdalDataset RowsGridDataset(std::int64_t rows, const Geotransform& geotransform,
                            const std::string& wkt, std::string& error) {
  EnsureGdalRegistered();
  GdalErrorTrap trap;
  GDALDriverH mem = GDALGetDriverByName("MEM");
  // A row count outside 1..kMaxExportRows leaves the dataset null and ends in the error below; the
  // limit also keeps the cast within int.
  GdalDataset grid(
      rows > 0 && rows <= kMaxExportRows && mem != nullptr
          ? GDALCreate(mem, "", kRowNodes, static_cast<int>(rows), 0, GDT_Byte, nullptr)
          : nullptr);
  double gt[6];
  std::copy(geotransform.begin(), geotransform.end(), gt);
  if (grid == nullptr || GDALSetGeoTransform(grid.get(), gt) != CE_None ||
      GDALSetProjection(grid.get(), wkt.c_str()) != CE_None) {
    error = trap.Text("cannot place the ortho's " + std::to_string(rows) + " rows");
    return nullptr;
  }
  return grid;
}

NodeRowsCells::~NodeRowsCells() {
  if (fd_ >= 0) ::close(fd_);
}

bool NodeRowsCells::Open(const std::string& path, std::int64_t rows, std::string& error) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot read the ortho's rows back from " + path + ": " + std::strerror(errno);
    return false;
  }
  rows_ = rows;
  // Rounded up so that a partly filled last block gets an entry: 33 rows give 3 blocks, the last
  // with one row.
  slot_.assign(static_cast<std::size_t>((rows + kBlockRows - 1) / kBlockRows), -1);
  return true;
}

// The pointer holds only until the next call, which may reuse the block's buffer for other rows.
const std::uint8_t* NodeRowsCells::BlockBytes(std::int64_t block, std::string& error) {
  int& slot = slot_[static_cast<std::size_t>(block)];
  if (slot < 0) {
    // The least recently used block makes room.
    if (kept_.size() < kKeptBlocks) {
      kept_.emplace_back();
      slot = static_cast<int>(kept_.size() - 1);
    } else {
      const auto oldest =
          std::min_element(kept_.begin(), kept_.end(),
                           [](const Block& p, const Block& q) { return p.used < q.used; });
      slot_[static_cast<std::size_t>(oldest->index)] = -1;
      slot = static_cast<int>(oldest - kept_.begin());
    }
    Block& b = kept_[static_cast<std::size_t>(slot)];
    const std::int64_t first = block * kBlockRows;
    const std::int64_t rows = std::min<std::int64_t>(kBlockRows, rows_ - first);
    b.index = block;
    b.bytes.resize(static_cast<std::size_t>(rows * kRowRecordBytes));
    // Reaching the end of the file does not set errno, so a zero left here tells a short file from
    // a read error.
    errno = 0;
    if (!ReadAt(fd_, b.bytes.data(), b.bytes.size(),
                static_cast<std::uint64_t>(first * kRowRecordBytes))) {
      error = "cannot read the ortho's rows back from " + path_ + ": " +
              (errno != 0 ? std::strerror(errno) : "the file is short");
      slot_[static_cast<std::size_t>(block)] = -1;
      b.index = -1;
      return nullptr;
    }
  }
  Block& b = kept_[static_cast<std::size_t>(slot)];
  // Stamped on hits as well as on fresh reads, which is what makes the smallest stamp the least
  // recently used block.
  b.used = ++clock_;
  return b.bytes.data();
}

bool NodeRowsCells::Gather(std::span<const std::uint32_t> numbers, TileCells& tile,
                           std::string& error) {
  // The cells sorted by the block of rows their node lies in, so that each block is looked up
  // once per tile (an overview's cells lie far apart in the rows).
  constexpr std::uint32_t kBlockNodes = kRowNodes * kBlockRows;
  std::uint32_t first = UINT32_MAX, highest = 0;
  for (const std::uint32_t n : numbers) {
    if (n == 0) continue;
    first = std::min(first, (n - 1) / kBlockNodes);
    highest = std::max(highest, n);
  }
  // With no source cell under the tile there is nothing to read, and the tile stays as it was
  // cleared.
  if (first == UINT32_MAX) return true;
  // Checked by node, not by block: the last block may hold fewer rows than a whole one.
  if (static_cast<std::int64_t>(highest - 1) / kRowNodes >= rows_) {
    // With 20 rows, node 32001 lies in block 1, which exists, but in row index 20, which does not;
    // the message counts rows from 1 and names row 21.
    error = "the ortho's rows end before row " +
            std::to_string(static_cast<std::int64_t>(highest - 1) / kRowNodes + 1);
    return false;
  }
  const std::uint32_t last = (highest - 1) / kBlockNodes;
  // A counting sort: counts go one place to the right, so that the running sum turns starts_[b]
  // into the first position of block first + b. Two cells in the first block and three in the next
  // give 0, 2, 5, and after the placing below 2, 5, 5.
  starts_.assign(last - first + 2, 0);
  for (const std::uint32_t n : numbers) {
    if (n != 0) ++starts_[(n - 1) / kBlockNodes - first + 1];
  }
  for (std::size_t k = 1; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
  order_.resize(starts_.back());
  for (std::uint32_t k = 0; k < numbers.size(); ++k) {
    if (numbers[k] != 0) order_[starts_[(numbers[k] - 1) / kBlockNodes - first]++] = k;
  }
  // starts_[b] is now where block first + b's cells end.
  std::uint32_t from = 0;
  for (std::size_t b = 0; b + 1 < starts_.size(); ++b) {
    const std::uint32_t to = starts_[b];
    if (from == to) continue;
    const std::uint8_t* bytes = BlockBytes(first + static_cast<std::int64_t>(b), error);
    if (bytes == nullptr) return false;
    // The number, less one, of the block's first node: node 25601 lies in block 1 with base 25600,
    // so its values start at byte 0 of the block.
    const std::uint32_t base = static_cast<std::uint32_t>(first + b) * kBlockNodes;
    for (std::uint32_t j = from; j < to; ++j) {
      const std::uint32_t k = order_[j];
      const std::uint8_t* v =
          bytes + static_cast<std::size_t>(numbers[k] - 1 - base) * kNodeValueBytes;
      tile.grey[k] = v[0];
      tile.scan_a[k] = GetInt16(v + 1);
      tile.scan_b[k] = GetInt16(v + 3);
      // Testing scan A is enough, as the writer marks both scans without data together and clamps
      // real means above that value.
      tile.valid[k] = tile.scan_a[k] != kCountsNoData ? 255 : 0;
    }
    from = to;
  }
  return true;
}

}  // namespace cg
