/*
 * Draws the text and marks around an ortho's picture and writes them out line by line. The start
 * and end bands share one header bitmap: a text is drawn into it, then its rows are sent to the
 * file through a shared line buffer before the next text replaces them. Image rows instead pass
 * through the margin marking, which inks bars for missing quarters and feeds out a position label
 * one bitmap row per call, so its state carries over from row to row.
 */
#include "ortho/ortho_annotations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "stripchart/annotation_bands.h"
#include "stripchart/strip_line.h"
#include "util/format.h"

namespace cg {
namespace {

constexpr int kLabelColumn = 1673;  // first margin column of the label
// Columns 1673 to 1727, so a line must hold at least 1728 bytes; the banners are centred on 864,
// half of that.
constexpr int kLabelBits = 55;      // label pixels that fit the margin

// Two bars side by side at each edge; the last ends at column 1665, clear of the label.
constexpr int kMarkerBarStart[4] = {0, 13, 1640, 1653};
constexpr int kMarkerBarWidth = 13;

// A position that is not a number is labelled as 0 rather than turned into garbage digits.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

std::string OrthoScaleText(float grid_scale, std::int64_t output_rows) {
  constexpr float kFeetPerMetre = 3.2808f;
  constexpr float kFeetPerMile = 5280.0f;
  const float feet = grid_scale * kFeetPerMetre;
  // The added 0.5 makes the later truncation round to nearest: at 1 m per cell, 3.2808 ft squared
  // is about 10.76 sq ft, giving 4047 pixels per acre.
  const double per_acre = 43560.1 / (static_cast<double>(feet) * feet) + 0.5;
  // An absurd scale (no terrain under the flight) must not turn into an undefined number.
  const int pixels_per_acre =
      std::isfinite(per_acre) && std::fabs(per_acre) < 2.0e9 ? static_cast<int>(per_acre) : 0;
  const float width = grid_scale * 1600.0f * kFeetPerMetre / kFeetPerMile;
  const float length = static_cast<float>(output_rows) * grid_scale * kFeetPerMetre / kFeetPerMile;
  return Format(
      "Image Scale = %.1f ft/pixel (%d pix/acre)  --  Width = %.1f miles  --  Length = %.1f "
      "miles",
      static_cast<double>(feet), pixels_per_acre, static_cast<double>(width),
      static_cast<double>(length));
}

// The views are copied into strings because %s needs a terminating null. A track of 87.6 prints as
// 88.
std::string OrthoBannerText(std::string_view kind, std::string_view title, float track) {
  const double heading = static_cast<double>(track) + 0.5;
  return Format("%s ORTHORECTIFICATION  --  %s  --  HEADING: %d", std::string(kind).c_str(),
                std::string(title).c_str(),
                std::isfinite(heading) && std::fabs(heading) < 1e9 ? static_cast<int>(heading) : 0);
}

std::string OrthoLatitudeText(double latitude) { return LatitudeText(Finite(latitude)); }

std::string OrthoLongitudeText(double longitude) { return LongitudeText(Finite(longitude)); }

// Either text may come back empty; header bands are then skipped, or labels left out, while the
// rest is still written.
OrthoAnnotations::OrthoAnnotations(MessageSink& messages, std::string program_dir)
    : messages_(messages), program_dir_(std::move(program_dir)) {
  AnnotationText text = CreateAnnotationText(messages_);
  edge_text_ = std::move(text.edge);
  header_text_ = std::move(text.header);
}

// False means there is no bitmap, and the caller must then not call WriteHeaderRows, which uses it
// unchecked.
bool OrthoAnnotations::DrawHeader(std::string_view text, int x, int y, TextHAlign h, TextVAlign v) {
  if (!header_text_) return false;
  header_text_->Clear();
  header_text_->DrawText(x, y, text, h, v);
  return true;
}

// Bitmap rows go out from the highest number down, both ends included: 59 to 0 is 60 lines.
void OrthoAnnotations::WriteHeaderRows(COrthoTiffFile& file, int from, int to) {
  for (int r = from; r >= to; --r) {
    header_text_->ExpandRow(r, kOrthoInk, line_);
    file.WriteLine(line_);
  }
}

void OrthoAnnotations::WriteZeroLines(COrthoTiffFile& file, int n) {
  line_.fill(0);
  for (int i = 0; i < n; ++i) file.WriteLine(line_);
}

void OrthoAnnotations::WriteStartBand(COrthoTiffFile& file, std::string_view title, float track) {
  if (DrawHeader(OrthoBannerText("START", title, track), 864, 59, TextHAlign::kCenter,
                 TextVAlign::kBottom)) {
    WriteHeaderRows(file, 59, 0);
  }
  WriteFrameBand(true, kOrthoInk, [&file](std::span<const std::uint8_t> l) { file.WriteLine(l); });
}

// Without logos nothing is written, not even the version. The version's 28 rows (59 to 32) are
// matched by 28 zero lines after the logos.
void OrthoAnnotations::WriteVersionAndLogos(COrthoTiffFile& file, std::string_view version) {
  const std::optional<LogoPair> logos = LoadLogoPair(program_dir_);
  if (!logos) return;
  if (DrawHeader(std::string(version) + " ", kHeaderTextWidth, 59, TextHAlign::kRight,
                 TextVAlign::kBottom)) {
    WriteHeaderRows(file, 59, 32);
  }
  WriteLogoRows(*logos, [&file](std::span<const std::uint8_t> l) { file.WriteInvertedLine(l); });
  WriteZeroLines(file, 28);
}

void OrthoAnnotations::WriteEndBand(COrthoTiffFile& file, std::string_view title, float track,
                                    float grid_scale, std::int64_t output_rows,
                                    std::string_view version) {
  WriteFrameBand(false, kOrthoInk, [&file](std::span<const std::uint8_t> l) { file.WriteLine(l); });
  WriteVersionAndLogos(file, version);
  if (DrawHeader(OrthoScaleText(grid_scale, output_rows), 864, 0, TextHAlign::kCenter,
                 TextVAlign::kTop)) {
    WriteHeaderRows(file, 59, 0);
  }
  if (DrawHeader(OrthoBannerText("END", title, track), 864, 0, TextHAlign::kCenter,
                 TextVAlign::kTop)) {
    WriteHeaderRows(file, 59, 0);
  }
}

void OrthoAnnotations::ComposeLabel(const BilHeader& frame, double grid_row,
                                    const Georeference& georef) {
  double easting = 0.0;
  double northing = 0.0;
  pix_2_world(800.0, grid_row, easting, northing, frame);
  double latitude = 0.0;
  double longitude = 0.0;
  // Northing goes in before easting, the reverse of pix_2_world's outputs; all are doubles, so a
  // swap would compile unnoticed.
  NedDatumOfGridPoint(georef, northing, easting, latitude, longitude);
  edge_text_->Clear();
  int x = 54;
  for (const std::string& text :
       {OrthoLatitudeText(latitude), OrthoLongitudeText(longitude), std::string()}) {
    edge_text_->DrawText(x, kEdgeTextHeight - 1, text, TextHAlign::kRight, TextVAlign::kTop);
    x -= edge_text_->CellHeight();
  }
  // Rows are used from kLabelRows - 1 down to 0, one per image row.
  label_rows_left_ = kLabelRows - 1;
  label_countdown_ = kLabelInterval;
}

void OrthoAnnotations::MarkMargins(std::span<const std::uint8_t> image_row,
                                   std::span<std::uint8_t> line, const BilHeader& frame,
                                   double grid_row, const Georeference& georef) {
  const int quarters = MissingQuarters(image_row);
  for (int q = 0; q < 4; ++q) {
    // Bit 8 is the leftmost bar and bit 1 the rightmost: a value of 9 inks columns 0 to 12 and
    // 1653 to 1665.
    if (quarters & (8 >> q)) {
      std::fill_n(line.begin() + kMarkerBarStart[q], kMarkerBarWidth, kOrthoInk);
    }
  }
  if (!edge_text_) return;
  // A new label waits until the previous one has been fully fed out, since composing clears the
  // bitmap.
  if (label_countdown_ < 0 && label_rows_left_ < 0) ComposeLabel(frame, grid_row, georef);
  if (label_rows_left_ >= 0) {
    edge_text_->ExpandRow(label_rows_left_, kOrthoInk, line.subspan(kLabelColumn, kLabelBits));
    --label_rows_left_;
  }
}

}  // namespace cg
