/*
 * Makes a JPEG from a TIFF, or a reduced viewing copy under another name when a side exceeds
 * kMaxJpegSide. MakeJpegCopy derives the step from the TIFF's size, and the step selects both the
 * file name and the copy function. The JPEG is written to the temporary path of an AtomicFile and
 * committed only when whole. RemoveJpegCopies clears both possible names.
 */
#include "imageio/jpeg_copy.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "imageio/image_copy.h"
#include "imageio/jpeg.h"
#include "imageio/tiff.h"
#include "util/atomic_file.h"
#include "util/paths.h"

namespace cg {

std::string JpegViewingCopyPath(const std::string& jpeg_path) {
  const std::string dir = DirectoryPart(jpeg_path);
  // A file directly under the root can have an empty directory part yet still needs its leading
  // separator; a bare file name must not gain one.
  const bool rooted = !jpeg_path.empty() && jpeg_path.front() == kSep;
  return (dir.empty() && !rooted ? std::string() : dir + kSep) + FileTitle(jpeg_path) + "_view.jpg";
}

void RemoveJpegCopies(const std::string& jpeg_path) {
  // The results are ignored, as either file may well not exist.
  std::remove(jpeg_path.c_str());
  std::remove(JpegViewingCopyPath(jpeg_path).c_str());
}

JpegCopyResult MakeJpegCopy(const std::string& tiff_path, const std::string& jpeg_path,
                            int quality) {
  JpegCopyResult result;
  const std::optional<ImageSize> size = ReadTiffSize(tiff_path, result.error);
  if (!size) return result;
  const int largest = std::max(size->width, size->height);
  // Rounds up to the smallest step that fits: 65500 gives 1, 65501 gives 2 and 131001 gives 3.
  result.step = (largest + kMaxJpegSide - 1) / kMaxJpegSide;
  const bool viewing = result.step > 1;
  const std::string path = viewing ? JpegViewingCopyPath(jpeg_path) : jpeg_path;

  AtomicFile file(path);
  if (!file.ok()) {
    result.error = file.error();
    return result;
  }
  const bool copied =
      viewing ? CopyTiffToJpegEvery(tiff_path, file.TempPath(), quality, result.step, result.error)
              : CopyTiffToJpeg(tiff_path, file.TempPath(), quality, result.error);
  // Returns with kind still kNone and path empty; the copy function has put the reason in error.
  if (!copied) return result;
  if (!file.Commit()) {
    result.error = file.error();
    return result;
  }
  // Set only after the commit, so a non-empty path means that the file is in place.
  result.path = path;
  if (!viewing) {
    result.kind = JpegCopyResult::Kind::kCopy;
    return result;
  }
  result.kind = JpegCopyResult::Kind::kViewingCopy;
  const std::string every =
      result.step == 2 ? std::string("second") : std::to_string(result.step) + "th";
  result.notice = "No JPEG copy of " + tiff_path + ": the picture is " +
                  std::to_string(size->width) + " x " + std::to_string(size->height) +
                  " pixels, and a JPEG holds at most " + std::to_string(kMaxJpegSide) +
                  " on a side. A viewing copy of every " + every +
                  " row and column was written instead:\n" + path;
  return result;
}

}  // namespace cg
