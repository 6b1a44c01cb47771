#include "ortho/ortho_annotations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "imageio/bmp.h"
#include "stripchart/strip_chart.h"
#include "stripchart/strip_line.h"
#include "util/files.h"

namespace cg {
namespace {

constexpr int kEdgeWidth = 64;
constexpr int kEdgeHeight = 160;
constexpr int kHeaderWidth = 1728;
constexpr int kHeaderHeight = 60;
constexpr int kLabelColumn = 1673;  // first margin column of the label
constexpr int kLabelBits = 55;      // label pixels that fit the margin

// Frame ticks of the bands: the borders of the margin zones, and also the quarter boundaries
// and the middles of the marker bar pairs.
constexpr int kMarginTicks[] = {0, 26, 33, 1633, 1640, 1666, 1673, 1727};
constexpr int kQuarterTicks[] = {13, 433, 833, 1233, 1653};
constexpr int kMarkerBarStart[4] = {0, 13, 1640, 1653};
constexpr int kMarkerBarWidth = 13;

std::string Format(const char* format, auto... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// The logos lie in the program's directory, or in its resources/ folder as the build lays it.
std::string LogoPath(const std::string& program_dir, const char* name) {
  const std::string beside = program_dir + "/" + name;
  if (Exists(beside)) return beside;
  return program_dir + "/resources/" + name;
}

// A position that is not a number is labelled as 0 rather than turned into garbage digits.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

std::string OrthoScaleText(float grid_scale, std::int64_t output_rows) {
  constexpr float kFeetPerMetre = 3.2808f;
  constexpr float kFeetPerMile = 5280.0f;
  const float feet = grid_scale * kFeetPerMetre;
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

std::string OrthoBannerText(std::string_view kind, std::string_view title, float track) {
  const double heading = static_cast<double>(track) + 0.5;
  return Format("%s ORTHORECTIFICATION  --  %s  --  HEADING: %d", std::string(kind).c_str(),
                std::string(title).c_str(),
                std::isfinite(heading) && std::fabs(heading) < 1e9 ? static_cast<int>(heading) : 0);
}

std::string OrthoLatitudeText(double latitude) { return LatitudeText(Finite(latitude)); }

std::string OrthoLongitudeText(double longitude) { return LongitudeText(Finite(longitude)); }

OrthoAnnotations::OrthoAnnotations(MessageSink& messages, std::string program_dir)
    : messages_(messages), program_dir_(std::move(program_dir)) {
  std::string error;
  edge_text_ = TextSurface::Create(kEdgeWidth, kEdgeHeight, 18, -900, 300, "Arial", error);
  if (!edge_text_) {
    messages_.ShowMessage("ERROR allocating memory for strip chart edge font bits:\n   " + error +
                          ".");
    return;
  }
  header_text_ = TextSurface::Create(kHeaderWidth, kHeaderHeight, 32, 0, 300, "Arial", error);
  if (!header_text_) {
    messages_.ShowMessage("ERROR allocating memory for strip chart header font bits:\n   " + error +
                          ".");
  }
}

bool OrthoAnnotations::DrawHeader(std::string_view text, int x, int y, TextHAlign h, TextVAlign v) {
  if (!header_text_) return false;
  header_text_->Clear();
  header_text_->DrawText(x, y, text, h, v);
  return true;
}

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

void OrthoAnnotations::WriteFrameBand(COrthoTiffFile& file, bool start) {
  const auto solid = [&] {
    line_.fill(kOrthoInk);
    file.WriteLine(line_);
  };
  const auto ticks = [&](bool quarters) {
    line_.fill(0);
    for (int c : kMarginTicks) line_[static_cast<std::size_t>(c)] = kOrthoInk;
    if (quarters) {
      for (int c : kQuarterTicks) line_[static_cast<std::size_t>(c)] = kOrthoInk;
    }
    for (int i = 0; i < 15; ++i) file.WriteLine(line_);
  };
  // The full line lies away from the imagery, the tick group next to it.
  WriteZeroLines(file, 14);
  if (start) {
    solid();
    ticks(true);
    ticks(false);
  } else {
    ticks(false);
    ticks(true);
    solid();
  }
  WriteZeroLines(file, 14);
}

void OrthoAnnotations::WriteStartBand(COrthoTiffFile& file, std::string_view title, float track) {
  if (DrawHeader(OrthoBannerText("START", title, track), 864, 59, TextHAlign::kCenter,
                 TextVAlign::kBottom)) {
    WriteHeaderRows(file, 59, 0);
  }
  WriteFrameBand(file, true);
}

void OrthoAnnotations::WriteVersionAndLogos(COrthoTiffFile& file, std::string_view version) {
  std::string ignored;  // missing logos are left out silently
  const std::optional<Image> logo_a = LoadBmp(LogoPath(program_dir_, kLogoAFile), ignored);
  const std::optional<Image> logo_b = LoadBmp(LogoPath(program_dir_, kLogoBFile), ignored);
  if (!logo_a || !logo_b) return;
  const int width_a = logo_a->Width();
  const int width_b = logo_b->Width();
  // Logos that do not fit beside each other, or are not grey-level bitmaps, are left out like
  // missing ones.
  if (width_a + width_b > kOrthoLineWidth || logo_a->BitsPerPixel() != 8 ||
      logo_b->BitsPerPixel() != 8) {
    return;
  }
  const int gap = (kOrthoLineWidth - (width_a + width_b)) / 3;
  if (DrawHeader(std::string(version) + " ", kHeaderWidth, 59, TextHAlign::kRight,
                 TextVAlign::kBottom)) {
    WriteHeaderRows(file, 59, 32);
  }
  const int rows = std::max(logo_a->Height(), logo_b->Height());
  std::array<std::uint8_t, kOrthoLineWidth> logo_line;
  for (int i = 0; i < rows; ++i) {
    logo_line.fill(255);
    // Stored rows count from the bottom of the bitmap, so the logos stand upright after the
    // file is flipped.
    if (i < logo_a->Height()) {
      std::copy_n(logo_a->StoredRow(i).begin(), width_a, logo_line.begin() + gap);
    }
    if (i < logo_b->Height()) {
      std::copy_n(logo_b->StoredRow(i).begin(), width_b, logo_line.begin() + 2 * gap + width_a);
    }
    // Logo black lands as 254 once inverted, never as the no-data 255.
    std::replace(logo_line.begin(), logo_line.end(), std::uint8_t{0}, std::uint8_t{1});
    file.WriteInvertedLine(logo_line);
  }
  WriteZeroLines(file, 28);
}

void OrthoAnnotations::WriteEndBand(COrthoTiffFile& file, std::string_view title, float track,
                                    float grid_scale, std::int64_t output_rows,
                                    std::string_view version) {
  WriteFrameBand(file, false);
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
                                    CProjection& projection) {
  double easting = 0.0;
  double northing = 0.0;
  pix_2_world(800.0, grid_row, easting, northing, frame);
  double latitude = 0.0;
  double longitude = 0.0;
  projection.TmToGeo(northing, easting, 0, latitude, longitude, kDatumGrs80);
  if (latitude >= 51.0) {
    projection.TmToGeo(northing, easting, 0, latitude, longitude, kDatumClarke1866);
  }
  edge_text_->Clear();
  int x = 54;
  for (const std::string& text :
       {OrthoLatitudeText(latitude), OrthoLongitudeText(longitude), std::string()}) {
    edge_text_->DrawText(x, kEdgeHeight - 1, text, TextHAlign::kRight, TextVAlign::kTop);
    x -= edge_text_->CellHeight();
  }
  label_rows_left_ = kLabelRows - 1;
  label_countdown_ = kLabelInterval;
}

void OrthoAnnotations::MarkMargins(std::span<const std::uint8_t> image_row,
                                   std::span<std::uint8_t> line, const BilHeader& frame,
                                   double grid_row, CProjection& projection) {
  const int quarters = MissingQuarters(image_row);
  for (int q = 0; q < 4; ++q) {
    if (quarters & (8 >> q)) {
      std::fill_n(line.begin() + kMarkerBarStart[q], kMarkerBarWidth, kOrthoInk);
    }
  }
  if (!edge_text_) return;
  if (label_countdown_ < 0 && label_rows_left_ < 0) ComposeLabel(frame, grid_row, projection);
  if (label_rows_left_ >= 0) {
    edge_text_->ExpandRow(label_rows_left_, kOrthoInk, line.subspan(kLabelColumn, kLabelBits));
    --label_rows_left_;
  }
}

}  // namespace cg
