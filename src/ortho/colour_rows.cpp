#include "ortho/colour_rows.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#include "imageio/jpeg.h"
#include "imageio/jpeg_copy.h"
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

ColourJpegSaved ColourRows::SaveJpeg(const std::string& path, int max_side) {
  ColourJpegSaved saved;
  const auto failed = [&saved](int error_number) {
    saved.error_number = error_number;
    return saved;
  };
  if (!write_failed_ && file_ && std::fflush(file_.get()) != 0) {
    write_failed_ = true;
    write_errno_ = errno;
  }
  if (!file_ || write_failed_ || rows_ <= 0) return failed(write_errno_);
  // A picture taller than a JPEG can be gets a viewing copy of every step-th row and column
  // instead, under a name of its own.
  const std::int64_t largest = std::max<std::int64_t>(rows_, kColourWidth);
  const int step = static_cast<int>((largest + max_side - 1) / max_side);
  const std::string out_path = step > 1 ? JpegViewingCopyPath(path) : path;
  const int width = (kColourWidth + step - 1) / step;
  const int height = static_cast<int>((rows_ + step - 1) / step);

  AtomicFile file(out_path);
  if (!file.ok()) return failed(errno);
  std::string reason;
  std::unique_ptr<JpegStreamWriter> jpeg =
      JpegStreamWriter::Open(file.TempPath(), width, height, kColourJpegQuality, reason);
  if (!jpeg) return failed(errno);
  // Newest row on top: picture row t is row rows_ - 1 - t of the file, read back from the end
  // a block at a time.
  constexpr std::int64_t kBlockRows = 256;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockRows) * kColourRowBytes);
  std::vector<std::uint8_t> reduced(static_cast<std::size_t>(width) * 3);
  std::int64_t block_first = rows_;  // file row of the block's first row
  bool ok = true;
  for (std::int64_t t = 0; ok && t < rows_; t += step) {
    const std::int64_t row = rows_ - 1 - t;
    if (row < block_first) {
      block_first = std::max<std::int64_t>(0, row - kBlockRows + 1);
      const std::size_t bytes = static_cast<std::size_t>(row - block_first + 1) * kColourRowBytes;
      ok = std::fseek(file_.get(), static_cast<long>(block_first * kColourRowBytes), SEEK_SET) ==
               0 &&
           std::fread(block.data(), 1, bytes, file_.get()) == bytes;
      if (!ok) break;
    }
    const std::span<const std::uint8_t> rgb = std::span(block).subspan(
        static_cast<std::size_t>(row - block_first) * kColourRowBytes, kColourRowBytes);
    if (step == 1) {
      ok = jpeg->WriteRow(rgb, reason);
      continue;
    }
    for (int c = 0; c < width; ++c) {
      std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(3 * c * step), 3,
                  reduced.begin() + 3 * c);
    }
    ok = jpeg->WriteRow(reduced, reason);
  }
  ok = ok && jpeg->Finish(reason);
  if (!ok) return failed(errno);
  jpeg.reset();
  if (!file.Commit()) return failed(errno);
  // Later rows go after the ones held.
  std::fseek(file_.get(), 0, SEEK_END);
  if (step > 1) {
    const std::string every = step == 2 ? std::string("second") : std::to_string(step) + "th";
    saved.notice = "No colour JPEG " + path + ": the picture is " + std::to_string(kColourWidth) +
                   " x " + std::to_string(rows_) + " pixels, and a JPEG holds at most " +
                   std::to_string(max_side) + " on a side. A viewing copy of every " + every +
                   " row and column was written instead:\n" + out_path;
  }
  saved.ok = true;
  return saved;
}

}  // namespace cg
