// The annotations of the ortho picture: the start band written before the imagery (START
// banner and a frame band), the end band after it (frame band, version text and logos, the
// image scale and the END banner), and in the margins of every imagery line the marker bars
// of quarters with cells without data and, every 801 lines, the latitude and longitude of the
// line's centre. Text is drawn on the header and edge text surfaces and becomes picture bytes
// of 253 (near black). The lines are written in the order the pass produces them; the final
// flip of the file turns the picture over, so the end band ends up on top.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bil/bil.h"
#include "geo/projection.h"
#include "ortho/ortho_tiff.h"
#include "platform/message_sink.h"
#include "platform/text_surface.h"

namespace cg {

inline constexpr std::uint8_t kOrthoInk = 253;        // text and marks
inline constexpr std::uint8_t kOrthoEmptyCell = 100;  // a grid cell that received nothing
inline constexpr int kStartBandLines = 119;
inline constexpr int kLabelInterval = 800;  // emitted rows from one label to the next, less one
inline constexpr int kLabelRows = 159;      // rows a label occupies in the margin

// The scale line of the end band for a grid scale s (metres per cell) and the number of grid
// rows emitted.
std::string OrthoScaleText(float grid_scale, std::int64_t output_rows);
// "START ORTHORECTIFICATION  --  <title>  --  HEADING: <track>" (and "END ...").
std::string OrthoBannerText(std::string_view kind, std::string_view title, float track);
// The two text lines of a latitude/longitude label (code page 1252, degree sign 0xB0).
std::string OrthoLatitudeText(double latitude);
std::string OrthoLongitudeText(double longitude);

class OrthoAnnotations {
 public:
  // Creates the edge and header text surfaces; failures are shown through `messages` (the
  // annotations are then left out). program_dir: where the logo bitmaps lie.
  OrthoAnnotations(MessageSink& messages, std::string program_dir);

  // START banner, then the frame band in its start form (kStartBandLines lines when the text
  // surfaces exist).
  void WriteStartBand(COrthoTiffFile& file, std::string_view title, float track);
  // Frame band in its end form, version text and logos (left out when a logo is missing),
  // scale line and END banner.
  void WriteEndBand(COrthoTiffFile& file, std::string_view title, float track, float grid_scale,
                    std::int64_t output_rows, std::string_view version);

  // Margins of one imagery line: the marker bars of the quarters of `image_row` (1600 cells)
  // holding no-data cells (255), then the pending label rows. A new label is composed when
  // none is pending and the countdown has run out, for the centre of grid row `grid_row` of
  // `frame` (converted with `georef`). `line` is the 1728-byte picture line.
  void MarkMargins(std::span<const std::uint8_t> image_row, std::span<std::uint8_t> line,
                   const BilHeader& frame, double grid_row, const Georeference& georef);
  // Counts one written imagery line toward the next label.
  void LineWritten() { --label_countdown_; }

  int LabelCountdown() const { return label_countdown_; }
  int LabelRowsLeft() const { return label_rows_left_; }

 private:
  bool DrawHeader(std::string_view text, int x, int y, TextHAlign h, TextVAlign v);
  void WriteHeaderRows(COrthoTiffFile& file, int from, int to);
  void WriteZeroLines(COrthoTiffFile& file, int n);
  void WriteVersionAndLogos(COrthoTiffFile& file, std::string_view version);
  void ComposeLabel(const BilHeader& frame, double grid_row, const Georeference& georef);

  MessageSink& messages_;
  std::string program_dir_;
  std::unique_ptr<TextSurface> edge_text_;
  std::unique_ptr<TextSurface> header_text_;
  int label_countdown_ = -1;
  int label_rows_left_ = -1;
  std::array<std::uint8_t, kOrthoLineWidth> line_{};
};

}  // namespace cg
