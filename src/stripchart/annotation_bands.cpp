/*
 * Builds the rows that surround a picture's imagery, frame bands with ticks and a strip holding
 * two logos, and makes the text surfaces for its labels. Rows are formed one at a time in a local
 * buffer and handed to the caller's writer, so nothing here depends on the output file.
 * LoadLogoPair checks the bitmaps' depth and total width, and WriteLogoRows relies on those checks
 * to stay within the line.
 */
#include "stripchart/annotation_bands.h"

#include <algorithm>
#include <array>

#include "imageio/bmp.h"
#include "util/files.h"

namespace cg {

std::string LogoPath(const std::string& program_dir, const char* name) {
  // The copy beside the program wins. The fallback path is returned without testing it, so a logo
  // found in neither place only shows up when LoadBmp fails.
  const std::string beside = program_dir + "/" + name;
  if (Exists(beside)) return beside;
  return program_dir + "/resources/" + name;
}

AnnotationText CreateAnnotationText(MessageSink& messages) {
  AnnotationText text;
  std::string error;
  text.edge = TextSurface::Create(kEdgeTextWidth, kEdgeTextHeight, 18, -900, 300, "Arial", error);
  if (!text.edge) {
    messages.ShowMessage("ERROR allocating memory for strip chart edge font bits:\n   " + error +
                         ".");
    return text;
  }
  text.header =
      TextSurface::Create(kHeaderTextWidth, kHeaderTextHeight, 32, 0, 300, "Arial", error);
  if (!text.header) {
    messages.ShowMessage("ERROR allocating memory for strip chart header font bits:\n   " + error +
                         ".");
  }
  return text;
}

void WriteFrameBand(bool start, std::uint8_t ink, const LineWriter& write) {
  std::array<std::uint8_t, kHeaderTextWidth> line{};
  const auto lines = [&](int n) {
    for (int i = 0; i < n; ++i) write(line);
  };
  const auto solid = [&] {
    line.fill(ink);
    lines(1);
  };
  const auto ticks = [&](bool quarters) {
    line.fill(0);
    for (int c : kMarginTicks) line[static_cast<std::size_t>(c)] = ink;
    if (quarters) {
      for (int c : kQuarterTicks) line[static_cast<std::size_t>(c)] = ink;
    }
    lines(15);
  };
  lines(14);
  if (start) {
    solid();
    ticks(true);
    ticks(false);
  } else {
    ticks(false);
    ticks(true);
    solid();
  }
  line.fill(0);
  lines(14);
}

int LogoPair::Rows() const { return std::max(a.Height(), b.Height()); }

std::optional<LogoPair> LoadLogoPair(const std::string& program_dir) {
  std::string ignored;  // missing logos are left out silently
  std::optional<Image> a = LoadBmp(LogoPath(program_dir, kLogoAFile), ignored);
  std::optional<Image> b = LoadBmp(LogoPath(program_dir, kLogoBFile), ignored);
  if (!a || !b || a->Width() + b->Width() > kHeaderTextWidth || a->BitsPerPixel() != 8 ||
      b->BitsPerPixel() != 8) {
    return std::nullopt;
  }
  // Widths of 400 and 500 leave 828 columns, so the gap is 276: A starts at column 276 and B at
  // 952. A remainder of the division ends up right of B.
  const int gap = (kHeaderTextWidth - (a->Width() + b->Width())) / 3;
  return LogoPair{std::move(*a), std::move(*b), gap};
}

void WriteLogoRows(const LogoPair& logos, const LineWriter& write_inverted) {
  std::array<std::uint8_t, kHeaderTextWidth> line;
  for (int i = 0; i < logos.Rows(); ++i) {
    // Refilled for every row, so the columns beside the logos and above the shorter one stay 255,
    // which the inversion turns into 0.
    line.fill(255);
    // Stored rows count from the bottom of the bitmap.
    if (i < logos.a.Height()) {
      std::copy_n(logos.a.StoredRow(i).begin(), logos.a.Width(), line.begin() + logos.gap);
    }
    if (i < logos.b.Height()) {
      std::copy_n(logos.b.StoredRow(i).begin(), logos.b.Width(),
                  line.begin() + 2 * logos.gap + logos.a.Width());
    }
    std::replace(line.begin(), line.end(), std::uint8_t{0}, std::uint8_t{1});
    write_inverted(line);
  }
}

}  // namespace cg
