// TIFFs of 1728-byte palette lines laid out by hand, the way the strip chart and the ortho write
// theirs: the 8-byte header ("II", 42, then the directory offset, patched at the end), the
// lines one after another as they are produced, then the tag data and one directory (17
// entries, 20 with a Transverse Mercator georeference on WGS 84, 21 on another ellipsoid) once
// the lines end. The lines are
// produced bottom of the picture first; ReverseTiffLines then copies the file into its final
// name with the lines turned over. Tag numbers and GeoKeys come from tiff_tags.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imageio/tiff_tags.h"
#include "util/atomic_file.h"
#include "util/unique_file.h"

namespace cg {

inline constexpr int kLineTiffWidth = 1728;                  // bytes per line
inline constexpr int kLineTiffRowsPerStrip = 10;             // lines per TIFF strip
inline constexpr std::uint32_t kLineTiffStripBytes = 17280;  // bytes of a full strip
inline constexpr std::uint32_t kLineTiffImageStart = 8;      // the first line follows the header

// Strip tables for lines ending at file offset image_end (8 + lines x 1728).
std::vector<std::uint32_t> StripOffsets(std::uint32_t image_end);
std::vector<std::uint32_t> StripByteCounts(std::uint32_t image_end);

// The 768 colour map entries: red, then green, then blue, 256 each. 0 is white, higher values
// are darker grey with a gamma of 2, 254 is black and 255 (no data) is pure red.
std::array<std::uint16_t, 768> LineTiffColorMap();

// What the directory records besides the lines.
struct LineTiffTags {
  std::string description;
  std::string software;
  std::string date_time;  // "%Y-%m-%d %H:%M:%S"
  std::string copyright;
  // A picture placed on a Transverse Mercator grid: its 4 x 4 model transformation (row order)
  // and the grid's parameters.
  struct Geo {
    std::array<double, 16> model_transformation{};
    tiff::TransverseMercatorParams grid;
    tiff::GeographicSystem geographic{};
  };
  std::optional<Geo> geo;
};

// The file is the writer's until Forget: a stopped, failed or unfinished picture leaves no file
// behind when the writer goes (or opens another).
class LineTiffWriter {
 public:
  LineTiffWriter() = default;
  ~LineTiffWriter() { CloseAndDelete(); }
  LineTiffWriter(const LineTiffWriter&) = delete;
  LineTiffWriter& operator=(const LineTiffWriter&) = delete;

  // Largest number of lines a file may hold: every offset in it is 32-bit.
  static int MaxLines();

  // Creates the file and writes the header with a zero directory offset; the counts start at
  // 0. False, and no file, when it cannot be created. Until Forget, a hard quit of
  // the program removes the file.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }

  // One line: the bytes followed by zeros up to 1728 when shorter. Lines beyond MaxLines are
  // refused (TooLong).
  void WriteLine(std::span<const std::uint8_t> bytes);
  // One line of the bytes (at most 1728), each written as 255 minus its value.
  void WriteInvertedLine(std::span<const std::uint8_t> bytes);

  int TotalLines() const { return total_lines_; }
  int LineCount() const { return line_count_; }  // lines since the last reset
  void ResetLineCount() { line_count_ = 0; }
  std::uint32_t ImageEnd() const;  // file offset just past the lines
  bool TooLong() const { return too_long_; }
  const std::string& Path() const { return path_; }

  // Appends the tag data and the directory, patches the directory offset and closes the file.
  // False when a write failed or a line was refused: the file is then deleted, so that no
  // damaged picture is left. False, doing nothing, when no file is open.
  bool Finish(const LineTiffTags& tags);
  // Closes the file, open or finished, and deletes it, unless it was forgotten.
  void CloseAndDelete();
  // The file is someone else's now (moved or deleted): neither the writer nor a hard quit
  // deletes it.
  void Forget() {
    registration_ = TemporaryRegistration();
    owns_file_ = false;
  }

 private:
  void WriteBytes(const void* data, std::size_t n);
  bool RoomForLine();

  std::vector<char> io_buffer_;  // the stream's buffer: declared first so it outlives the stream
  UniqueFile file_;
  std::string path_;
  TemporaryRegistration registration_;
  std::array<std::uint8_t, kLineTiffWidth> line_{};
  int total_lines_ = 0;
  int line_count_ = 0;
  bool write_failed_ = false;
  bool too_long_ = false;
  bool owns_file_ = false;
};

enum class LineReversal {
  kDone,
  kCannotRead,   // the finished file cannot be opened
  kCannotWrite,  // the final file cannot be created
  kFailed,       // a read or write failed part way
};

// Builds `tif_path` from the finished file `tmp_path`: the header, the lines between byte 8 and
// image_end last line first (`top_line`, when given, may change the new top line before it is
// written), then everything after the lines unchanged, so every offset stays valid; then
// deletes `tmp_path`. The final file is written under a temporary name and renamed into place
// when complete: on failure an older one stays whole, and `tmp_path` stays to its writer.
LineReversal ReverseTiffLines(const std::string& tmp_path, const std::string& tif_path,
                              std::uint32_t image_end,
                              const std::function<void(std::span<std::uint8_t>)>& top_line = {});

}  // namespace cg
