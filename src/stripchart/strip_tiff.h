// The strip chart file: a TIFF written by hand while the chart is formed. Rows go into a
// temporary file in the order they are formed (oldest first); at the end the tag data and the
// directory are appended, and the file is copied into the final .tif with its rows reversed so
// that the newest line is on top, as on paper coming out of a recorder. A JPEG copy follows.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "platform/time_zone.h"
#include "util/atomic_file.h"
#include "util/unique_file.h"

namespace cg {

inline constexpr int kStripWidth = 1728;              // bytes per strip chart row
inline constexpr int kStripRowsPerStrip = 10;         // rows per TIFF strip
inline constexpr std::uint32_t kStripBytes = 17280;   // bytes of a full TIFF strip
inline constexpr std::uint32_t kStripImageStart = 8;  // first row follows the 8-byte header

// The file names of one strip chart run.
struct StripFileNames {
  std::string tmp;       // written during the run
  std::string title;     // file title of the temporary file, e.g. MISSION_3_clean
  std::string tif;       // final picture, rows reversed
  std::string jpeg_dir;  // "jpeg" beside the temporary file
  std::string jpg;       // JPEG copy
};

// Names of the Clean product: output base + "_<run>_clean.tmp" and the files derived from it.
StripFileNames CleanStripFileNames(const std::string& output_base, int run_number);

// The 768 colour map entries: red, then green, then blue, 256 each. 0 is white, higher values
// are darker grey with a gamma of 2, 254 is black and 255 (no data) is pure red.
std::array<std::uint16_t, 768> StripColorMap();

// Strip tables for image rows ending at file offset image_end (8 + rows x 1728).
std::vector<std::uint32_t> StripOffsets(std::uint32_t image_end);
std::vector<std::uint32_t> StripByteCounts(std::uint32_t image_end);

// Text of the DateTime tag: "%Y-%m-%d %H:%M:%S" on the clocks of `zone` (hyphens in the date;
// the tag has no room for a zone: for a log's start it is the minute its name gives).
std::string StripDateTimeText(std::time_t t, const TimeZone& zone);
// Text of the Copyright tag: the owners' line immediately followed by the four-digit year.
std::string StripCopyrightText(std::time_t t, const TimeZone& zone);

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
class StripTiffWriter {
 public:
  explicit StripTiffWriter(MessageSink& messages);
  ~StripTiffWriter();
  StripTiffWriter(const StripTiffWriter&) = delete;
  StripTiffWriter& operator=(const StripTiffWriter&) = delete;

  // Creates the file and writes the 8-byte header with a zero directory offset. On failure
  // shows "Unable to open TIFF file for strip chart output:\n<path>" and returns false.
  bool Open(const std::string& tmp_path);
  bool IsOpen() const { return file_ != nullptr; }

  // One row: the bytes, zero-padded to 1728 when shorter.
  void WriteLine(std::span<const std::uint8_t> bytes);
  // One row of exactly bytes.size() bytes, each stored as 255 - v (logo rows).
  void WriteInvertedLine(std::span<const std::uint8_t> bytes);

  int RowsWritten() const { return rows_written_; }
  // Rows written since the end sequence began.
  int EndBandRows() const { return end_band_rows_; }
  void StartEndSequence() { end_band_rows_ = 0; }
  // File offset just past the image rows.
  std::uint32_t ImageEnd() const;

  // Appends the tag data and the directory, patches the directory offset and closes the file.
  // False (with a message naming the file) when any write of the run failed; the temporary
  // file is then deleted so that no damaged picture is left.
  bool Finish(const StripTiffTags& tags);
  // Closes the file and deletes it.
  void CloseAndDelete();

 private:
  void WriteBytes(const void* data, std::size_t n);

  MessageSink& messages_;
  UniqueFile file_;
  std::vector<char> io_buffer_;
  std::string path_;
  // The temporary file is removed by a hard quit as long as this writer has it.
  TemporaryRegistration registration_;
  int rows_written_ = 0;
  int end_band_rows_ = 0;
  bool write_failed_ = false;
};

// Builds the final .tif from the finished temporary file: header, then the image rows last
// row first, then everything after the rows unchanged; deletes the temporary file. The .tif is
// written under a temporary name and renamed into place when complete, so an older .tif stays
// whole until then. On failure shows a message and leaves the temporary file in place.
bool InvertStripFile(const std::string& tmp_path, const std::string& tif_path,
                     std::uint32_t image_end, MessageSink& messages);

// The JPEG copy at quality 35, made by streaming the .tif's rows through its colour map. Any
// older copy is removed first; makes the jpeg directory when missing. A strip chart taller than
// a JPEG allows gets a viewing copy of every second row instead ("<title>_view.jpg") and a
// message naming the file and the reason; other failures are silent. True when the copy of the
// JPEG's own name was made.
bool WriteStripJpegCopy(const StripFileNames& names, MessageSink& messages);

}  // namespace cg
