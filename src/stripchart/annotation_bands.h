// What the strip chart and the ortho frame their pictures with alike: the edge and header text
// surfaces, the frame band of 59 lines whose ticks continue the margin columns, and the rows of
// the two logos. Each picture writes them with its own ink (254 the strip chart's, 253 the
// ortho's) into its own file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "imageio/image.h"
#include "platform/message_sink.h"
#include "platform/text_surface.h"

namespace cg {

inline constexpr char kLogoAFile[] = "NewTarvoLogoJetGray.bmp";
inline constexpr char kLogoBFile[] = "CindralTransparentLogoGrayDark.bmp";
inline constexpr int kEdgeTextWidth = 64;  // the edge text surface, turned a quarter
inline constexpr int kEdgeTextHeight = 160;
inline constexpr int kHeaderTextWidth = 1728;  // the header text surface: one picture line wide
inline constexpr int kHeaderTextHeight = 60;

// Frame ticks of the bands: the borders of the margin zones, and also the quarter boundaries
// and the middles of the marker bar pairs.
inline constexpr int kMarginTicks[] = {0, 26, 33, 1633, 1640, 1666, 1673, 1727};
inline constexpr int kQuarterTicks[] = {13, 433, 833, 1233, 1653};

// Takes one 1728-byte picture line.
using LineWriter = std::function<void(std::span<const std::uint8_t>)>;

// A logo of the program's own files: in the program's directory, or in its resources/ folder as
// the build lays it.
std::string LogoPath(const std::string& program_dir, const char* name);

// The edge and header text surfaces. One that cannot be made is reported on `messages` and left
// null (the header is not tried when the edge fails).
struct AnnotationText {
  std::unique_ptr<TextSurface> edge;
  std::unique_ptr<TextSurface> header;
};
AnnotationText CreateAnnotationText(MessageSink& messages);

// The frame band: 14 empty lines, in the start form a solid line, the ticks of the quarters and
// the margin ticks (the end form in reverse order), 14 empty lines. The solid line lies away
// from the imagery once the picture is turned over.
void WriteFrameBand(bool start, std::uint8_t ink, const LineWriter& write);

// The two logos, 8-bit grey-level bitmaps side by side with equal gaps.
struct LogoPair {
  Image a;
  Image b;
  int gap = 0;  // before A, between them and after B
  int Rows() const;
};
// Nullopt when a logo is missing or unreadable, is no 8-bit bitmap, or they do not fit a line:
// the version text and the logo rows are then left out.
std::optional<LogoPair> LoadLogoPair(const std::string& program_dir);
// The logo rows, bottom row of the bitmaps first, to be written inverted (255 - v): so the
// logos stand upright once the picture is turned over, and their black becomes 254, never the
// no-data 255.
void WriteLogoRows(const LogoPair& logos, const LineWriter& write_inverted);

}  // namespace cg
