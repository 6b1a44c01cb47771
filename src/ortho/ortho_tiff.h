// The ortho product file: an uncompressed 8-bit palette GeoTIFF of 1728-byte lines, written by
// hand. Lines go into a temporary file in the order the rectification produces them (bottom of
// the picture first); the tag data and the directory are appended when the pass ends; then the
// file is copied to its ".tif" name with the lines in reverse order and the log's scan B sums
// laid over the first 20 bytes of the top line, where the mosaic reads them back. The mosaic
// and the VRML product read these files by their layout, so every offset and value is fixed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bil/bil.h"
#include "platform/message_sink.h"
#include "util/atomic_file.h"
#include "util/unique_file.h"

namespace cg {

inline constexpr int kOrthoLineWidth = 1728;  // bytes per picture line
inline constexpr int kOrthoLeftMargin = 33;   // picture column of grid column 0
inline constexpr int kOrthoRowsPerStrip = 10;
inline constexpr std::uint32_t kOrthoStripBytes = 17280;
inline constexpr std::uint32_t kOrthoImageStart = 8;  // the first line follows the header

inline constexpr char kOrthoDescription[] = "Orthorectified Infrared Strip Chart Image";
inline constexpr char kOrthoSoftware[] =
    "Cindral Airborne Infrared Wildland Fire Detection and Mapping System";

// The 768 colour map entries (red, green, blue, 256 each): 0 white, darker grey toward 253
// with a gamma of 2, 254 black, 255 pure red (no data).
std::array<std::uint16_t, 768> OrthoColorMap();

// The 16 doubles of the model transformation: picture column I and row J to grid easting
// X = a I + b J + X0 and northing Y = b I - a J + Y0, with a = s cos(rotation),
// b = s sin(rotation) and (X0, Y0) the frame's world position of column -32 in `first_row`.
std::array<double, 16> OrthoModelTransformation(const BilHeader& frame, double first_row);

// Text of the Copyright tag: the owners' line, ", " and the four-digit year of `t`.
std::string OrthoCopyrightText(std::time_t t);

// Largest number of lines a file may have: its offsets are 32-bit.
int MaxOrthoLines();

class COrthoTiffFile {
 public:
  COrthoTiffFile() = default;
  ~COrthoTiffFile();  // closes a file still open; the temporary file stays on disk
  COrthoTiffFile(const COrthoTiffFile&) = delete;
  COrthoTiffFile& operator=(const COrthoTiffFile&) = delete;

  // Creates the temporary file and writes the 8-byte header with a zero directory offset;
  // the total lines start at 0. False, and no file, when it cannot be created.
  bool OpenTiff(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }

  // One line: the bytes followed by zeros up to 1728 when shorter.
  void WriteLine(std::span<const std::uint8_t> bytes);
  // One line of exactly bytes.size() bytes, each written as 255 minus its value (logo rows).
  void WriteInvertedLine(std::span<const std::uint8_t> bytes);

  int GetLineCount() const { return line_count_; }  // lines since the last reset
  void ResetLineCount() { line_count_ = 0; }
  int TotalLines() const { return total_lines_; }

  // Appends the tag data and the directory (frame: the ImgBil; first_row: the grid row of the
  // top picture line; central_meridian: degrees, negative west; now: the local time recorded),
  // patches the directory offset and closes the file. When a write failed or the lines passed
  // MaxOrthoLines, shows a message naming the file, deletes it and returns false. Does nothing
  // (false) when no file is open.
  bool FinishTiff(const BilHeader& frame, double first_row, int central_meridian, std::time_t now,
                  MessageSink& messages);

  // Builds "<base>.tif" from the finished "<base>.tmp" (base: the temporary path without its
  // extension): header, lines in reverse order with the scan B sums over the first 20 bytes of
  // the new top line, then the directory data unchanged; deletes the ".tmp". The ".tif" is
  // written under a temporary name and renamed into place, so a failure leaves no ".tif". On
  // failure shows a message, keeps the ".tmp" and returns false.
  bool FlipTiff(const std::string& tmp_path, double sum_b, double sum_sq_b, std::int32_t num_pts,
                MessageSink& messages);

  // Closes the temporary file, if open, and deletes it.
  void CloseAndDelete();

  // Offset where the lines end and the directory data begins (set by FinishTiff).
  std::uint32_t ImageEnd() const { return image_end_; }

 private:
  void WriteBytes(const void* data, std::size_t n);
  bool RoomForLine();

  std::vector<char> io_buffer_;  // the stream's buffer: declared first so it outlives the stream
  UniqueFile file_;
  std::string path_;
  // The temporary file is removed by a hard quit as long as this writer has it.
  TemporaryRegistration registration_;
  std::array<std::uint8_t, kOrthoLineWidth> line_{};
  int total_lines_ = 0;
  int line_count_ = 0;
  std::uint32_t image_end_ = 0;
  bool write_failed_ = false;
  bool too_long_ = false;
};

}  // namespace cg
