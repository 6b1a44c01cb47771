// The two-channel colour rendering of an ortho (scan A red, scan B green), 1600 pixels wide
// and one row per emitted grid row. A long log's picture is far larger than the rest of the
// ortho together (480 MB at 100,000 lines), so its rows go to a scratch file beside the
// products as they are made, and the JPEG is encoded from there, newest row on top.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "imageio/jpeg.h"
#include "util/unique_file.h"

namespace cg {

inline constexpr int kColourWidth = 1600;
inline constexpr int kColourRowBytes = 3 * kColourWidth;
// Quality of the colour JPEG: the JPEG library's own default.
inline constexpr int kColourJpegQuality = 75;

// What saving the colour JPEG came to.
struct ColourJpegSaved {
  bool ok = false;
  int error_number = 0;  // the system's error number of a failure (0 when there is none)
  std::string notice;    // set when a viewing copy was written instead
};

class ColourRows {
 public:
  ColourRows() = default;
  ~ColourRows();
  ColourRows(const ColourRows&) = delete;
  ColourRows& operator=(const ColourRows&) = delete;

  // Starts a picture of at most max_rows rows (the log's line count: rows beyond it are
  // dropped, as they fall outside the picture), its scratch file created in `dir` and
  // unlinked at once, so nothing is left behind whatever happens. False when the file cannot
  // be created.
  bool Open(const std::string& dir, std::int64_t max_rows);

  // Appends the next row (row number RowsHeld()); kColourRowBytes bytes of R, G, B.
  void AddRow(std::span<const std::uint8_t> rgb);
  // Appends n black rows (rows of the grid that lay outside it).
  void AddBlackRows(std::int64_t n);
  std::int64_t RowsHeld() const { return rows_; }

  // Encodes the rows held, last row at the top, as a JPEG at `path` (written under a temporary
  // name and renamed into place, so an older file stays whole until then). A picture taller
  // than a JPEG can be is written as a viewing copy of every n-th row and column instead
  // (JpegViewingCopyPath), with a notice saying so. No new file on failure.
  // max_side: the JPEG's limit (smaller in tests).
  ColourJpegSaved SaveJpeg(const std::string& path, int max_side = kMaxJpegSide);

 private:
  UniqueFile file_;
  std::int64_t max_rows_ = 0;
  std::int64_t rows_ = 0;
  bool write_failed_ = false;
  int write_errno_ = 0;
};

}  // namespace cg
