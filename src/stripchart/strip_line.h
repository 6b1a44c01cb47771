// The pieces of strip chart line formation that need no chart state: laying a scan line
// into a row of the strip grid, the missing-data quarters and marker bars of a row, the
// 1728-byte output line, and the texts of the edge labels.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "platform/time_zone.h"

namespace cg {

inline constexpr int kGridSize = 1600;          // strip grid columns and rows
inline constexpr std::uint8_t kGridFill = 100;  // grid cell that received no line
inline constexpr std::uint8_t kInk = 254;       // annotation ink and marker bars
inline constexpr int kImageColumn = 33;         // output column of grid column 0
inline constexpr int kEdgeTextColumn = 1673;    // output column of edge text bit 0
inline constexpr int kEdgeTextBits = 55;        // edge text bits that reach the picture

// Lays the 1680 ImageLine bytes into grid row `row` (grid: 1600 x 1600 bytes, row-major),
// resampling 21 source bytes to 20 columns with a single-precision position; column 0 gets
// byte 0 (pixel 1679). A 255 already in the grid stays; a missing source byte also marks its
// four neighbours when neighbour_marking is on (away from the grid border). Rows outside the
// grid are ignored.
void LayLine(std::span<std::uint8_t> grid, int row, std::span<const std::uint8_t> image_line,
             bool neighbour_marking);

// 4-bit missing-data value of a 1600-byte row: 8 for a 255 in pixels 0..399, 4 for 400..799,
// 2 for 800..1199, 1 for 1200..1599.
int MissingQuarters(std::span<const std::uint8_t> row);

// Forms an output line: marker bars from the quarters and the grid row at columns 33..1632;
// everything else 0 (the edge text columns 1673..1727 are filled by the caller).
void FormOutputLine(std::span<const std::uint8_t> grid_row, std::span<std::uint8_t> out);

// Edge label texts in code page 1252 (degree sign 0xB0), ending in the seconds sign '"'.
std::string LatitudeText(double latitude);    // "N 33° 59' 60"" style
std::string LongitudeText(double longitude);  // "W 118° 30' 00"" style
std::string HeadingText(float track);         // "Hdg %d"
std::string AltitudeText(float altitude);     // "Alt %d (MSL)", feet
std::string ScaleText(float altitude);        // "Scale %.1f ft/pix"

// Date text of the banners: "%d-%b-%y %a %H:%M:%S" on the clocks of `zone`, a space and the
// zone's abbreviation then; a zone name of three or more words is reduced to the initials of
// its first three.
std::string BannerDateText(std::time_t t, const TimeZone& zone);

}  // namespace cg
