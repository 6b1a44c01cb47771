// The JPEG copy a product makes of the TIFF it has just written (the strip chart's, and the
// ortho's grey copy and colour picture): made from that TIFF or not at all, never a stale copy
// of an older TIFF, and never missing without a word when the picture is too tall for JPEG.
#pragma once

#include <string>

namespace cg {

// Name of the viewing copy beside a JPEG copy: "<dir>/<title>_view.jpg". The job table does
// not take it for the JPEG copy itself.
std::string JpegViewingCopyPath(const std::string& jpeg_path);

// Removes a JPEG copy and its viewing copy, so that no copy of an older picture stays beside a
// new one. Call it whenever a new TIFF is made, before anything can fail.
void RemoveJpegCopies(const std::string& jpeg_path);

struct JpegCopyResult {
  enum class Kind { kCopy, kViewingCopy, kNone };
  Kind kind = Kind::kNone;
  std::string path;  // the file written: jpeg_path or its viewing copy; empty for none
  int step = 1;      // the viewing copy holds every step-th row and column
  // For the user when the picture is too large for a JPEG: which file, why, and what was made
  // instead. Empty otherwise (other failures of a secondary output are silent).
  std::string notice;
  std::string error;  // why no file was written, for diagnostics
};

// Copies the TIFF into jpeg_path at `quality` (1..100), row by row, through a temporary that is
// renamed into place when whole. A picture with more rows or columns than a JPEG can hold
// (kMaxJpegSide) gets no copy of that name; instead a viewing copy of every step-th row and
// column (the smallest step that fits, so the proportions stay) is written under
// JpegViewingCopyPath, and `notice` says so. The jpeg directory must exist.
JpegCopyResult MakeJpegCopy(const std::string& tiff_path, const std::string& jpeg_path,
                            int quality);

}  // namespace cg
