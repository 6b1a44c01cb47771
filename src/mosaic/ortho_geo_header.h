// The few items the mosaic needs from an ortho TIFF, read straight from the file: the picture
// size, the affine transform from picture to grid coordinates, the central meridian and the
// scan B statistics kept in the first picture line. The same reader gives the central meridian
// of the aircraft's strip chart image of a log. Every offset and count in the file is checked
// against the file's size before it is used; a file that fails a check is refused with a
// message naming it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "geo/projection.h"
#include "platform/message_sink.h"

namespace cg {

// Messages of the reader; each is followed by the file name.
inline constexpr std::string_view kInvalidByteOrderMessage = "Invalid byte order read from file:\n";
inline constexpr std::string_view kInvalidMarkerMessage = "Invalid tiff marker read from file:\n";
inline constexpr std::string_view kInvalidDirectoryMessage =
    "Invalid tiff directory read from file:\n";
inline constexpr std::string_view kInvalidTagDataMessage =
    "Invalid tiff tag data read from file:\n";

// Tags the reader looks at.
inline constexpr std::uint16_t kTagImageWidth = 256;
inline constexpr std::uint16_t kTagImageLength = 257;
inline constexpr std::uint16_t kTagModelTransformation = 34264;
inline constexpr std::uint16_t kTagGeoDoubleParams = 34736;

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
  std::uint64_t file_size = 0;  // bytes
};

// Reads the header of the TIFF open in `file` (read mode, binary). `file_name` is used only in
// messages. SumB, SumSqB and NumPts are set to 0 first (and stay 0 in a file shorter than 28
// bytes). False, after one of the messages above on `messages`, when the file is not a
// little-endian TIFF, has a wrong marker, its directory lies outside the file, or the data of
// the width, height, transform or meridian tag has the wrong type or lies outside the file (or
// the meridian is no longitude). On refusal the outputs other than the statistics are unchanged.
bool ReadOrthoGeoHeader(std::FILE* file, std::string_view file_name, OrthoGeoHeader& header,
                        MessageSink& messages);

// The central meridian (degrees, negative west) stored in another TIFF of the same kind, or 0.0
// when the file cannot be opened (no message), is refused by the reader (after its message) or
// has no meridian.
double GetMeridianValue(const std::string& path, MessageSink& messages);

// Converts the grid point (x, y) (easting, northing in metres) given about central meridian m
// to the grid about m2 (degrees, negative west; both truncated to whole degrees), in place,
// through geographic coordinates on WGS 84. Nothing happens when m2 is 0.0. The projection's
// central meridian is left at m2.
void ReprojectToMeridian(double m, double& x, double& y, double m2,
                         CProjection& projection = ProcessProjection());

}  // namespace cg
