/*
 * Carries an ortho's files from a temporary TIFF to the finished products. OpenTemporary fixes the
 * working path, and Finish later derives the ".tif" path from it, so it must have succeeded before
 * Finish is called. The rows are written in between through Tiff(). The colour picture takes a
 * separate path, from MakeColourRows to SaveColourJpeg, and does not depend on the TIFF.
 */
#include "ortho/ortho_product_files.h"

#include "imageio/jpeg_copy.h"
#include "imageio/tiff.h"
#include "logdata/base_doc.h"
#include "util/files.h"
#include "util/format.h"
#include "util/paths.h"

namespace cg {

OrthoProductFiles::OrthoProductFiles(MessageSink& messages, std::string output_dir,
                                     std::string title)
    : messages_(messages), output_dir_(std::move(output_dir)), title_(std::move(title)) {}

bool OrthoProductFiles::OpenTemporary() {
  tmp_path_ = output_dir_ + kSep + title_ + "_ortho.tmp";
  if (tiff_.OpenTiff(tmp_path_)) return true;
  // The product follows the temporary file: after this fallback the ".tif" and its grey copy land
  // in the data folder, while the colour JPEG still goes under output_dir_.
  tmp_path_ = CCindralBaseDoc::DataFolderName() + kSep + title_ + "_ortho.tmp";
  if (tiff_.OpenTiff(tmp_path_)) return true;
  tmp_path_.clear();
  messages_.ShowMessage(kTiffOpenMessage);
  return false;
}

std::unique_ptr<ColourRows> OrthoProductFiles::MakeColourRows(std::int64_t max_rows,
                                                              const std::string& scratch_dir) {
  auto colour = std::make_unique<ColourRows>();
  if (colour->Open(scratch_dir.empty() ? output_dir_ : scratch_dir, max_rows)) return colour;
  messages_.ShowMessage(kColourImageMessage);
  return nullptr;
}

void OrthoProductFiles::SaveColourJpeg(ColourRows& colour) {
  if (colour.RowsHeld() == 0) return;
  const std::string jpeg_dir = output_dir_ + kSep + "jpeg";
  const std::string path = jpeg_dir + kSep + title_ + "_color.jpg";
  RemoveJpegCopies(path);
  ColourJpegSaved saved;
  if (MakeDirectory(jpeg_dir)) saved = colour.SaveJpeg(path);
  if (!saved.ok) {
    messages_.ShowMessage(Format("Error %d saving color jpg image.", saved.error_number));
  } else if (!saved.notice.empty()) {
    messages_.ShowMessage(saved.notice);
  }
}

bool OrthoProductFiles::Finish(const Georeference& georef, const OrthoStatistics& stats) {
  if (!tiff_.FinishTiff(georef, std::time(nullptr), messages_)) return false;
  // Flipping needs the directory FinishTiff has written. Either failure returns before
  // product_path_ is set, so it stays empty.
  if (!tiff_.FlipTiff(tmp_path_, stats.SumB(), stats.SumSqB(), stats.NumPts(), messages_)) {
    return false;
  }
  product_path_ = PathWithoutExtension(tmp_path_) + ".tif";
  // The result of the copy is not checked: a missing JPEG still counts as a finished product.
  MakeOrthoJpegCopy(product_path_, messages_);
  return true;
}

void MakeOrthoJpegCopy(const std::string& tif_path, MessageSink& messages) {
  const std::string jpeg_dir = DirectoryPart(tif_path) + kSep + "jpeg";
  // For "out/L1_ortho.tif" this gives "out/jpeg/L1_ortho.jpg".
  const std::string jpg = jpeg_dir + kSep + FileTitle(tif_path) + ".jpg";
  // A copy of an older picture must not stay beside the new one as if it were its copy.
  RemoveJpegCopies(jpg);
  std::string ignored;  // the message gives no reason
  // Checked before the folder is made, so an unreadable TIFF creates no "jpeg" directory.
  if (!ReadTiffSize(tif_path, ignored)) {
    messages.ShowMessage(kJpegReadMessage);
    return;
  }
  if (!MakeDirectory(jpeg_dir)) return;
  const JpegCopyResult copy = MakeJpegCopy(tif_path, jpg, 35);
  if (!copy.notice.empty()) messages.ShowMessage(copy.notice);
}

}  // namespace cg
