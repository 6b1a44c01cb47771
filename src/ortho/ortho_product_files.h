// The files of an ortho: "<output>/<title>_ortho.tif" (written as "<title>_ortho.tmp" while
// the output pass runs, then finished and flipped), its grey JPEG copy
// "<output>/jpeg/<title>_ortho.jpg" and the colour JPEG "<output>/jpeg/<title>_color.jpg".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geo/projection.h"
#include "ortho/colour_rows.h"
#include "ortho/ortho_statistics.h"
#include "ortho/ortho_tiff.h"
#include "platform/message_sink.h"

namespace cg {

inline constexpr char kColourImageMessage[] = "Unable to create color image file.";
inline constexpr char kTiffOpenMessage[] = "Unable to open TIFF file for strip chart output.";
inline constexpr char kJpegReadMessage[] = "Error reading tif image for conversion to jpeg.";

// The grey JPEG copy of an ortho TIFF at quality 35: "<dir>/jpeg/<title>.jpg" beside it (the
// folder made when missing), after removing any older copy. A TIFF that cannot be read shows
// "Error reading tif image for conversion to jpeg."; a picture too tall for a JPEG gets a
// viewing copy and a message saying so; a folder that cannot be made means no copy, silently.
void MakeOrthoJpegCopy(const std::string& tif_path, MessageSink& messages);

class OrthoProductFiles {
 public:
  // `output_dir` without a trailing separator; `title` the log's file title.
  OrthoProductFiles(MessageSink& messages, std::string output_dir, std::string title);

  // Creates the temporary file in the output directory or, failing that, in the data folder.
  // False, after "Unable to open TIFF file for strip chart output.", when neither works.
  bool OpenTemporary();
  COrthoTiffFile& Tiff() { return tiff_; }
  const std::string& TemporaryPath() const { return tmp_path_; }
  // Closes the temporary file, if open, and deletes it.
  void DiscardTemporary() { tiff_.CloseAndDelete(); }

  // A colour picture of at most `max_rows` rows, its scratch file in `scratch_dir` (empty: the
  // output directory); null, after "Unable to create color image file.", when it cannot be
  // made.
  std::unique_ptr<ColourRows> MakeColourRows(std::int64_t max_rows, const std::string& scratch_dir);
  // Saves the colour JPEG of the rows held (none: nothing). Failures are shown as "Error %d
  // saving color jpg image.".
  void SaveColourJpeg(ColourRows& colour);

  // Finishes the temporary file with the georeference, flips it into the ".tif" with the scan B
  // sums of `stats` and makes the grey JPEG copy. False (the failure shown) when no ".tif" was
  // made.
  bool Finish(const Georeference& georef, const OrthoStatistics& stats);
  // The finished ".tif"; empty until Finish succeeded.
  const std::string& ProductPath() const { return product_path_; }

 private:
  MessageSink& messages_;
  std::string output_dir_;
  std::string title_;
  std::string tmp_path_;
  std::string product_path_;
  COrthoTiffFile tiff_;
};

}  // namespace cg
