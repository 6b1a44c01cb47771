#include "ortho/colour_rows.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#include "imageio/jpeg.h"
#include "util/atomic_file.h"

namespace cg {

bool ColourRows::Open(const std::string& dir, std::int64_t max_rows) {
  file_.reset();
  rows_ = 0;
  write_failed_ = false;
  std::random_device random;
  for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
    const std::string path = dir + "/.colour-rows-" + std::to_string(random()) + ".tmp";
    // "x": never open a file that is already there.
    file_.reset(std::fopen(path.c_str(), "w+bx"));
    // Unlinked at once: the rows live as long as the open file, and no crash can leave them.
    if (file_) std::remove(path.c_str());
  }
  max_rows_ = std::max<std::int64_t>(max_rows, 0);
  return file_ != nullptr;
}

ColourRows::~ColourRows() = default;

void ColourRows::AddRow(std::span<const std::uint8_t> rgb) {
  if (rows_ >= max_rows_) return;
  if (!write_failed_ && std::fwrite(rgb.data(), 1, rgb.size(), file_.get()) != rgb.size()) {
    write_failed_ = true;
    write_errno_ = errno;
  }
  ++rows_;
}

void ColourRows::AddBlackRows(std::int64_t n) {
  static const std::vector<std::uint8_t> black(kColourRowBytes, 0);
  for (std::int64_t i = 0; i < n && rows_ < max_rows_; ++i) AddRow(black);
}

bool ColourRows::SaveJpeg(const std::string& path, int* error_number) {
  *error_number = 0;
  if (!write_failed_ && file_ && std::fflush(file_.get()) != 0) {
    write_failed_ = true;
    write_errno_ = errno;
  }
  if (!file_ || write_failed_ || rows_ <= 0 || rows_ > kMaxJpegSide) {
    *error_number = write_errno_;
    return false;
  }
  AtomicFile file(path);
  if (!file.ok()) {
    *error_number = errno;
    return false;
  }
  std::string reason;
  std::unique_ptr<JpegStreamWriter> jpeg = JpegStreamWriter::Open(
      file.TempPath(), kColourWidth, static_cast<int>(rows_), kColourJpegQuality, &reason);
  if (!jpeg) {
    *error_number = errno;
    return false;
  }
  // Newest row on top: read the rows back from the end of the file, a block at a time.
  constexpr std::int64_t kBlockRows = 256;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockRows) * kColourRowBytes);
  bool ok = true;
  for (std::int64_t end = rows_; ok && end > 0;) {
    const std::int64_t n = std::min(end, kBlockRows);
    end -= n;
    const std::size_t bytes = static_cast<std::size_t>(n) * kColourRowBytes;
    ok = std::fseek(file_.get(), static_cast<long>(end * kColourRowBytes), SEEK_SET) == 0 &&
         std::fread(block.data(), 1, bytes, file_.get()) == bytes;
    for (std::int64_t r = n; ok && r-- > 0;) {
      ok = jpeg->WriteRow(
          std::span(block).subspan(static_cast<std::size_t>(r) * kColourRowBytes, kColourRowBytes),
          &reason);
    }
  }
  ok = ok && jpeg->Finish(&reason);
  if (!ok) *error_number = errno;
  jpeg.reset();
  if (ok && !file.Commit()) {
    *error_number = errno;
    ok = false;
  }
  if (!ok) return false;
  // Later rows go after the ones held.
  std::fseek(file_.get(), 0, SEEK_END);
  return true;
}

}  // namespace cg
