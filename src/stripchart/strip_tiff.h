// The strip chart file: a TIFF written by hand while the chart is formed (imageio's line TIFF).
// Rows go into a temporary file in the order they are formed (oldest first); at the end the tag
// data and the directory are appended, and the file is copied into the final .tif with its rows
// reversed so that the newest line is on top, as on paper coming out of a recorder. A JPEG copy
// follows.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imageio/line_tiff.h"
#include "platform/message_sink.h"
#include "platform/time_zone.h"

namespace cg {

inline constexpr int kStripWidth = kLineTiffWidth;  // bytes per strip chart row

// The file names of one strip chart run.
struct StripFileNames {
  std::string tmp;       // written during the run
  std::string title;     // file title of the temporary file, e.g. MISSION_3_clean
  std::string tif;       // final picture, rows reversed
  std::string jpeg_dir;  // "jpeg" beside the temporary file
  std::string jpg;       // JPEG copy
};

// Names of the Clean product: output directory + the log's title + "_clean.tmp" and the files
// derived from it. Named after the whole title, so that logs without a run number, or with one
// written otherwise ("_01"), each have their own (and the names the job table looks for).
StripFileNames CleanStripFileNames(const std::string& output_dir, std::string_view log_title);

// Georeference of a strip chart made by a moving aircraft (Transverse Mercator, WGS 84).
struct StripGeoTags {
  std::array<double, 16> model_transformation{};
  int central_meridian = 0;  // degrees, negative west
};

// What the directory records besides the image rows.
struct StripTiffTags {
  std::string description;  // image description text
  std::time_t start_time = 0;
  TimeZone time_zone = TimeZone::Machine();  // the clocks the start time is shown on
  std::optional<StripGeoTags> geo;           // absent: 17 entries, no geographic tags
};

// The temporary file being written. Errors are shown through the message sink.
// The temporary file being written: a line TIFF that reports its failures through the message
// sink and finishes itself as the strip chart's file.
class StripTiffWriter : public LineTiffWriter {
 public:
  explicit StripTiffWriter(MessageSink& messages) : messages_(messages) {}

  // Creates the file and writes the 8-byte header with a zero directory offset. On failure
  // shows "Unable to open TIFF file for strip chart output:\n<path>" and returns false.
  bool Open(const std::string& tmp_path);

  int RowsWritten() const { return TotalLines(); }
  // Rows written since the end sequence began.
  int EndBandRows() const { return LineCount(); }
  void StartEndSequence() { ResetLineCount(); }

  // Appends the tag data and the directory, patches the directory offset and closes the file.
  // False (with a message naming the file) when any write of the run failed; the temporary
  // file is then deleted so that no damaged picture is left.
  bool Finish(const StripTiffTags& tags);

 private:
  MessageSink& messages_;
};

// Builds the final .tif from the finished temporary file: header, then the image rows last
// row first (`top_row`, when given, may change the new top row), then everything after the
// rows unchanged; deletes the temporary file. The .tif is written under a temporary name and
// renamed into place when complete, so an older .tif stays whole until then. On failure shows
// a message and leaves the temporary file to its writer (which deletes it). The ortho's file is
// turned over by this too.
bool InvertStripFile(const std::string& tmp_path, const std::string& tif_path,
                     std::uint32_t image_end, MessageSink& messages,
                     const std::function<void(std::span<std::uint8_t>)>& top_row = {});

// The JPEG copy at quality 35, made by streaming the .tif's rows through its colour map. Any
// older copy is removed first; makes the jpeg directory when missing. A strip chart taller than
// a JPEG allows gets a viewing copy of every second row instead ("<title>_view.jpg") and a
// message naming the file and the reason; other failures are silent. True when the copy of the
// JPEG's own name was made.
bool WriteStripJpegCopy(const StripFileNames& names, MessageSink& messages);

}  // namespace cg
