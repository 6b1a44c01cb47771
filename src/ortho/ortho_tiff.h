// The ortho product file, its writer and its reader (ortho_tiff_reader.cpp): an uncompressed
// 8-bit palette GeoTIFF of 1728-byte lines laid out by hand (imageio's line TIFF). Lines go into a
// temporary file in the order the rectification produces them (bottom of the picture first); the
// tag data and the directory are appended when the pass ends; then the file is copied to its ".tif"
// name with the lines in reverse order and the log's scan B sums laid over the first 20 bytes of
// the top line. The mosaic reads the files back through ReadOrthoGeoHeader, and the VRML product
// reads their pictures, so every offset and value is fixed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bil/bil.h"
#include "geo/projection.h"
#include "imageio/line_tiff.h"
#include "platform/message_sink.h"

namespace cg {

inline constexpr int kOrthoLineWidth = kLineTiffWidth;  // bytes per picture line
inline constexpr int kOrthoLeftMargin = 33;             // picture column of grid column 0
inline constexpr std::uint32_t kOrthoImageStart = kLineTiffImageStart;

inline constexpr char kOrthoDescription[] = "Orthorectified Infrared Strip Chart Image";
inline constexpr char kOrthoSoftware[] =
    "Cindral Airborne Infrared Wildland Fire Detection and Mapping System";
// Name of the geographic system of a grid computed on Clarke 1866 from WGS 84 positions.
inline constexpr char kOrthoClarke1866Citation[] = "WGS 84 positions on the Clarke 1866 ellipsoid";

// The 768 colour map entries (red, green, blue, 256 each): the strip chart's palette, 0 white,
// darker grey toward 253 with a gamma of 2, 254 black, 255 pure red (no data).
inline std::array<std::uint16_t, 768> OrthoColorMap() { return LineTiffColorMap(); }

// The picture's transform: picture column I and row J to grid easting X = a I + b J + X0 and
// northing Y = b I - a J + Y0, with a = s cos(rotation), b = s sin(rotation) and (X0, Y0) the
// frame's world position of column -32 in `first_row` (picture column 33 shows grid column 0;
// the transform is anchored one column further).
GridTransform OrthoModelTransformation(const BilHeader& frame, double first_row);

// Largest number of lines a file may have: its offsets are 32-bit.
inline int MaxOrthoLines() { return LineTiffWriter::MaxLines(); }

// The writer: a line TIFF (lines, counts, the temporary file's deletion) that finishes and flips
// itself as the ortho's file.
class COrthoTiffFile : public LineTiffWriter {
 public:
  // Creates the temporary file and writes the 8-byte header with a zero directory offset;
  // the total lines start at 0. False, and no file, when it cannot be created.
  bool OpenTiff(const std::string& path) { return Open(path); }
  int GetLineCount() const { return LineCount(); }  // lines since the last reset

  // Appends the tag data and the directory (the georeference's transform as the model
  // transformation, its central meridian and ellipsoid in the GeoKeys: WGS 84's code 4326 for
  // a grid on WGS 84 or GRS 80, with the historic scale 0.9996013; a geographic system on
  // Clarke 1866 with no shift from WGS 84, and the scale 0.9996, for one on Clarke 1866; `now`
  // the local time recorded),
  // patches the directory offset and closes the file. When a write failed or the lines passed
  // MaxOrthoLines, shows a message naming the file, deletes it and returns false. Does nothing
  // (false) when no file is open.
  bool FinishTiff(const Georeference& georef, std::time_t now, MessageSink& messages);

  // Builds "<base>.tif" from the finished "<base>.tmp" (base: the temporary path without its
  // extension): header, lines in reverse order with the scan B sums over the first 20 bytes of
  // the new top line, then the directory data unchanged; deletes the ".tmp". The ".tif" is
  // written under a temporary name and renamed into place, so a failure leaves no ".tif". On
  // failure shows a message and returns false; the ".tmp" stays to this writer, which deletes it.
  bool FlipTiff(const std::string& tmp_path, double sum_b, double sum_sq_b, std::int32_t num_pts,
                MessageSink& messages);
};

// ---- the reader ----

// Messages of the reader; each is followed by the file name.
inline constexpr std::string_view kInvalidByteOrderMessage = "Invalid byte order read from file:\n";
inline constexpr std::string_view kInvalidMarkerMessage = "Invalid tiff marker read from file:\n";
inline constexpr std::string_view kInvalidDirectoryMessage =
    "Invalid tiff directory read from file:\n";
inline constexpr std::string_view kInvalidTagDataMessage =
    "Invalid tiff tag data read from file:\n";
inline constexpr std::string_view kOrthoLayoutMessage =
    "Ortho image stored in a layout this program cannot read (it reads uncompressed 8-bit "
    "strips, top row first) in file:\n";

// What the reader found. A picture point (column I, row J) lies at grid easting
// X = A I + B J + C and northing Y = D I + E J + F (metres; I, J continuous, (0, 0) the outer
// corner of the first pixel). Items whose tag the file lacks keep the values they had.
struct OrthoGeoHeader {
  double A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
  double M = 0;              // central meridian of the grid, degrees, negative west
  std::uint32_t W = 0;       // picture width, bytes per line
  std::uint32_t H = 0;       // picture height, lines
  double SumB = 0;           // sum of the scan B samples of the log
  double SumSqB = 0;         // sum of their squares
  std::uint32_t NumPts = 0;  // number of samples summed
  // Which of the tags were found.
  bool has_width = false;
  bool has_height = false;
  bool has_transform = false;
  bool has_meridian = false;
  // The ellipsoid the GeoKeys declare the grid on: kDatumClarke1866, kDatumWgs84 (also for
  // GeographicType 4326), or 0 when they declare no ellipsoid the reader knows. Orthos made
  // before their files declared Clarke 1866 say 4326 for it too: see OrthoGridDatum.
  DatumCode declared_datum = 0;
  std::uint64_t file_size = 0;  // bytes
  // Where and how the picture is stored (TIFF defaults where the file has no tag). Strip
  // tables outside the file are left empty.
  std::vector<std::uint32_t> strip_offsets;      // file offsets, one per strip
  std::vector<std::uint32_t> strip_byte_counts;  // bytes, one per strip
  std::uint32_t rows_per_strip = 0xFFFFFFFFu;
  std::uint32_t compression = 1;
  std::uint32_t bits_per_sample = 1;
  std::uint32_t samples_per_pixel = 1;
  std::uint32_t orientation = 1;
  bool tiled = false;

  // The file's georeference about `meridian` (degrees, truncated to a whole degree) on the
  // ellipsoid of `datum`: the transform above.
  Georeference GeorefAbout(double meridian, DatumCode datum = kDatumWgs84) const;
};

// Reads the header of the TIFF open in `file` (read mode, binary). `file_name` is used only in
// messages. SumB, SumSqB and NumPts are set to 0 first, then read from the first 20 bytes of
// the top line (where the first strip starts). The meridian is the GeoDoubleParams value the
// GeoKeys name as the natural origin's longitude (the first value without such a key). False, after
// one of the messages above on `messages`, when the file is not a little-endian TIFF, has a wrong
// marker, its directory lies outside the file, or the data of the width, height, transform or
// meridian tag has the wrong type or lies outside the file (or the meridian is no longitude). On
// refusal the outputs other than the statistics are unchanged.
bool ReadOrthoGeoHeader(std::FILE* file, std::string_view file_name, OrthoGeoHeader& header,
                        MessageSink& messages);

// The central meridian (degrees, negative west) stored in another TIFF of the same kind, or 0.0
// when the file cannot be opened (no message), is refused by the reader (after its message) or
// has no meridian.
double GetMeridianValue(const std::string& path, MessageSink& messages);

// The ellipsoid an ortho's grid about `meridian` (degrees, negative west) was computed on, for
// turning its grid back into positions:
// Clarke 1866 when its file declares it. Otherwise (WGS 84's code 4326, which orthos made
// before their files named Clarke 1866 declared for it too) the latitude rule of the ortho's
// latitude and longitude labels, at the middle of its last imagery row, where its log's first
// line was placed: Clarke 1866 from 51.0 degrees north, else WGS 84 (GRS 80, on which such
// grids are computed, lies a tenth of a millimetre from it).
DatumCode OrthoGridDatum(const OrthoGeoHeader& header, double meridian);

// True when the picture is stored as this reader reads it: uncompressed 8-bit samples, one
// per pixel, in strips (not tiles) whose tables cover every line, the top row first. A file
// rewritten by another program in that layout, its strips anywhere, is read where they lie.
bool HasOrthoLayout(const OrthoGeoHeader& header);

// True when the layout is readable and every strip holds its lines inside the file.
bool HoldsOrthoPicture(const OrthoGeoHeader& header);

// Reads picture row `row` (W bytes) of the ortho file whose header is `header` into `line`,
// from the strip that holds it. False when it cannot be read.
bool ReadOrthoRow(std::FILE* file, const OrthoGeoHeader& header, int row,
                  std::span<std::uint8_t> line);

}  // namespace cg
