#include "platform/text_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace cg {
namespace {

// Reads a pixel straight from the read-back bytes: byte k of a row holds pixels 8k..8k+7, most
// significant bit first.
bool InkAt(const TextSurface& s, int x, int y) {
  const auto bits = s.Bits();
  return ((bits[static_cast<std::size_t>(y) * s.BytesPerRow() + x / 8] >> (7 - x % 8)) & 1) != 0;
}

struct Box {
  int min_x = INT_MAX;
  int min_y = INT_MAX;
  int max_x = INT_MIN;
  int max_y = INT_MIN;
  int count = 0;
  bool operator==(const Box&) const = default;
};

Box InkBox(const TextSurface& s) {
  Box box;
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      if (!InkAt(s, x, y)) continue;
      box.min_x = std::min(box.min_x, x);
      box.max_x = std::max(box.max_x, x);
      box.min_y = std::min(box.min_y, y);
      box.max_y = std::max(box.max_y, y);
      ++box.count;
    }
  }
  return box;
}

Box Shifted(Box box, int dx, int dy) {
  box.min_x += dx;
  box.max_x += dx;
  box.min_y += dy;
  box.max_y += dy;
  return box;
}

std::unique_ptr<TextSurface> MakeSurface(int width, int height, int font_height, int escapement) {
  std::string error;
  auto surface = TextSurface::Create(width, height, font_height, escapement, 300, "Arial", error);
  EXPECT_NE(surface, nullptr) << error;
  return surface;
}

// Ink box of `text` drawn alone on a cleared surface.
Box Draw(TextSurface& s, int x, int y, const std::string& text, TextHAlign h, TextVAlign v) {
  s.Clear();
  s.DrawText(x, y, text, h, v);
  return InkBox(s);
}

TEST(TextSurfaceTest, ArialIsLiberationSansWithTheCellHeightAskedFor) {
  for (const int height : {13, 18, 32}) {
    const auto s = MakeSurface(64, 64, height, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->FamilyName(), "Liberation Sans");
    EXPECT_EQ(s->CellHeight(), height);
    EXPECT_EQ(s->Ascent() + s->Descent(), height);
    EXPECT_GT(s->Ascent(), s->Descent());
    EXPECT_GT(s->Descent(), 0);
  }
}

TEST(TextSurfaceTest, RowsArePaddedToWholeWordsAndStartAsPaper) {
  struct Case {
    int width;
    int bytes_per_row;
  };
  for (const Case c : {Case{64, 8}, Case{1728, 216}, Case{100, 14}, Case{1, 2}}) {
    const auto s = MakeSurface(c.width, 3, 18, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->BytesPerRow(), c.bytes_per_row) << c.width;
    EXPECT_EQ(s->Bits().size(), static_cast<std::size_t>(c.bytes_per_row) * 3);
    EXPECT_TRUE(std::all_of(s->Bits().begin(), s->Bits().end(), [](auto b) { return b == 0; }));
  }
}

TEST(TextSurfaceTest, InkMovesPixelForPixelWithTheReferencePoint) {
  // Holds only if the read-back puts pixel 8k+j in bit 7-j of byte k.
  const auto s = MakeSurface(120, 40, 32, 0);
  ASSERT_NE(s, nullptr);
  const Box base = Draw(*s, 10, 2, "H", TextHAlign::kLeft, TextVAlign::kTop);
  ASSERT_GT(base.count, 20);
  for (int dx = 1; dx <= 9; ++dx) {
    EXPECT_EQ(Draw(*s, 10 + dx, 2, "H", TextHAlign::kLeft, TextVAlign::kTop), Shifted(base, dx, 0))
        << dx;
  }
  EXPECT_EQ(Draw(*s, 10, 3, "H", TextHAlign::kLeft, TextVAlign::kTop), Shifted(base, 0, 1));
}

TEST(TextSurfaceTest, RowsExpandToOneByteAPixel) {
  const auto s = MakeSurface(64, 160, 18, -900);
  ASSERT_NE(s, nullptr);
  s->Clear();
  s->DrawText(54, 159, "N 45\xB0 59' 60\"", TextHAlign::kRight, TextVAlign::kTop);
  for (int y = 0; y < 160; ++y) {
    std::vector<std::uint8_t> line(70, 7);  // wider than the bitmap: the rest becomes 0
    s->ExpandRow(y, 253, line);
    for (int x = 0; x < 70; ++x) {
      ASSERT_EQ(line[x], x < 64 && InkAt(*s, x, y) ? 253 : 0) << x << "," << y;
    }
  }
}

TEST(TextSurfaceTest, HorizontalAlignmentPlacesTheStringAroundTheReferencePoint) {
  const auto s = MakeSurface(400, 60, 32, 0);
  ASSERT_NE(s, nullptr);
  const std::string text = "HEADING 87";
  const int width = s->TextWidth(text);
  const Box left = Draw(*s, 200, 50, text, TextHAlign::kLeft, TextVAlign::kBaseline);
  EXPECT_GE(left.min_x, 200);
  EXPECT_LE(left.min_x, 204);
  EXPECT_LT(left.max_x, 200 + width);
  EXPECT_GT(left.max_x, 200 + width - 6);
  EXPECT_EQ(Draw(*s, 200, 50, text, TextHAlign::kRight, TextVAlign::kBaseline),
            Shifted(left, -width, 0));
  EXPECT_EQ(Draw(*s, 200, 50, text, TextHAlign::kCenter, TextVAlign::kBaseline),
            Shifted(left, -(width / 2), 0));
}

TEST(TextSurfaceTest, VerticalAlignmentUsesTheCellAndTheBaseline) {
  const auto s = MakeSurface(200, 100, 32, 0);
  ASSERT_NE(s, nullptr);
  // A capital sits on the baseline: its lowest ink row is the one just above y.
  const Box base = Draw(*s, 10, 50, "H", TextHAlign::kLeft, TextVAlign::kBaseline);
  EXPECT_EQ(base.max_y, 49);
  EXPECT_EQ(Draw(*s, 10, 50, "H", TextHAlign::kLeft, TextVAlign::kTop),
            Shifted(base, 0, s->Ascent()));
  EXPECT_EQ(Draw(*s, 10, 50, "H", TextHAlign::kLeft, TextVAlign::kBottom),
            Shifted(base, 0, -s->Descent()));
  // Letters with descenders and accents stay inside the cell.
  const Box cell = Draw(*s, 10, 90, "gjpqy\xC9\xC5", TextHAlign::kLeft, TextVAlign::kBottom);
  EXPECT_GE(cell.min_y, 90 - s->CellHeight());
  EXPECT_LE(cell.max_y, 89);
  EXPECT_GT(cell.max_y, 90 - s->Descent());
}

TEST(TextSurfaceTest, BannerAlignmentsUseTheBottomRowsOfTheHeaderSurface) {
  // The version line is drawn bottom-right at (1728, 59) and only rows 32..59 are kept.
  const auto s = MakeSurface(1728, 60, 32, 0);
  ASSERT_NE(s, nullptr);
  const Box version = Draw(*s, 1728, 59, " - v2.9 ", TextHAlign::kRight, TextVAlign::kBottom);
  EXPECT_GE(version.min_y, 32);
  EXPECT_LE(version.max_y, 58);
  EXPECT_LT(version.max_x, 1728);
  // The end banner is drawn top-centre at (864, 0).
  const Box end = Draw(*s, 864, 0, "END RUN 3", TextHAlign::kCenter, TextVAlign::kTop);
  EXPECT_GE(end.min_y, 0);
  EXPECT_LT(end.max_y, 32);
  EXPECT_NEAR((end.min_x + end.max_x) / 2.0, 864.0, 3.0);
}

TEST(TextSurfaceTest, TurnedSurfaceReadsDownwardWithLetterTopsFacingRight) {
  // The edge text surface: 64 x 160, font 18, escapement -900; a label is drawn right-aligned
  // (top) at (54, 159), so it ends on row 158 and its cell fills columns 36..53.
  const auto s = MakeSurface(64, 160, 18, -900);
  ASSERT_NE(s, nullptr);
  const int width = s->TextWidth("L");
  const Box l = Draw(*s, 54, 159, "L", TextHAlign::kRight, TextVAlign::kTop);
  ASSERT_GT(l.count, 10);
  EXPECT_GE(l.min_x, 54 - 18);
  EXPECT_LE(l.max_x, 53);
  EXPECT_GE(l.min_y, 159 - width);
  EXPECT_LE(l.max_y, 158);
  // The stem of the L, upright in the letter, lies across the first rows and reaches the right
  // (the tops of letters face right); the foot runs down the leftmost columns (the baseline).
  int stem_row_ink = 0;
  for (int x = l.min_x; x <= l.max_x; ++x) stem_row_ink += InkAt(*s, x, l.min_y + 1) ? 1 : 0;
  EXPECT_GE(stem_row_ink, (l.max_x - l.min_x + 1) * 3 / 4);
  int foot_column_ink = 0;
  for (int y = l.min_y; y <= l.max_y; ++y) foot_column_ink += InkAt(*s, l.min_x, y) ? 1 : 0;
  EXPECT_GE(foot_column_ink, (l.max_y - l.min_y + 1) * 3 / 4);
  EXPECT_FALSE(InkAt(*s, l.max_x, l.max_y));  // no ink at the top end of the letter's foot side

  // Reading downward: in "LT" the L lies above the T.
  const Box lt = Draw(*s, 54, 0, "LT", TextHAlign::kLeft, TextVAlign::kTop);
  const Box l_alone = Draw(*s, 54, 0, "L", TextHAlign::kLeft, TextVAlign::kTop);
  EXPECT_EQ(lt.min_y, l_alone.min_y);
  EXPECT_GT(lt.max_y, l_alone.max_y + 5);
}

TEST(TextSurfaceTest, EdgeBlockLinesStepLeftByTheCellHeightWithoutTouching) {
  const auto s = MakeSurface(64, 160, 18, -900);
  ASSERT_NE(s, nullptr);
  s->Clear();
  int x = 54;
  for (const char* line : {"N 45\xB0 59' 60\"", "W 120\xB0 30' 00\"", "MMMM"}) {
    s->DrawText(x, 159, line, TextHAlign::kRight, TextVAlign::kTop);
    x -= s->CellHeight();
  }
  // Each line keeps to its own band of 18 columns.
  std::vector<int> ink_per_band(3, 0);
  for (int y = 0; y < 160; ++y) {
    for (int col = 0; col < 64; ++col) {
      if (!InkAt(*s, col, y)) continue;
      ASSERT_GE(col, 54 - 3 * 18) << y;
      ASSERT_LT(col, 54);
      ++ink_per_band[(53 - col) / 18];
    }
  }
  for (const int ink : ink_per_band) EXPECT_GT(ink, 20);
}

TEST(TextSurfaceTest, TheCellIsPaperedBeforeDrawing) {
  const auto s = MakeSurface(100, 40, 32, 0);
  ASSERT_NE(s, nullptr);
  s->Clear();
  s->DrawText(0, 0, "HH", TextHAlign::kLeft, TextVAlign::kTop);
  ASSERT_GT(InkBox(*s).count, 0);
  ASSERT_GT(s->TextWidth("        "), s->TextWidth("HH"));
  s->DrawText(0, 0, "        ", TextHAlign::kLeft, TextVAlign::kTop);  // a wider blank cell
  EXPECT_EQ(InkBox(*s).count, 0);
}

TEST(TextSurfaceTest, CodePage1252BytesDrawTheirOwnCharacters) {
  const auto s = MakeSurface(60, 40, 32, 0);
  ASSERT_NE(s, nullptr);
  // The degree sign: a small ring high above the baseline with a hole in the middle.
  const Box degree = Draw(*s, 10, 35, "\xB0", TextHAlign::kLeft, TextVAlign::kBaseline);
  ASSERT_GT(degree.count, 4);
  EXPECT_LT(degree.max_y, 35 - s->Ascent() / 3);  // the missing-glyph box reaches the baseline
  EXPECT_LT(degree.max_x - degree.min_x, s->CellHeight() / 2);
  EXPECT_FALSE(InkAt(*s, (degree.min_x + degree.max_x) / 2, (degree.min_y + degree.max_y) / 2));

  // Every byte the code page defines has a glyph of its own, unlike an undefined byte, which
  // gets the font's missing-glyph box.
  auto picture = [&](std::uint8_t byte) {
    s->Clear();
    s->DrawText(10, 35, std::string(1, static_cast<char>(byte)), TextHAlign::kLeft,
                TextVAlign::kBaseline);
    return std::vector<std::uint8_t>(s->Bits().begin(), s->Bits().end());
  };
  const auto missing = picture(0x81);
  for (int byte = 0x21; byte <= 0xFF; ++byte) {
    if (byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 ||
        byte == 0x9D || byte == 0xA0 || byte == 0xAD) {
      continue;
    }
    EXPECT_NE(picture(static_cast<std::uint8_t>(byte)), missing) << "byte " << byte;
  }
  // 0x80 is the euro sign, not a control character; 0x96 the en dash, wider than a hyphen.
  EXPECT_GT(s->TextWidth("\x96"), s->TextWidth("-"));
}

// File names on Linux are UTF-8: "Fürst" in UTF-8 draws what the single byte 0xFC of code page
// 1252 draws, a script Liberation Sans lacks comes from a fallback font, and bytes that form no
// UTF-8 sequence stay code page 1252 characters (the labels' degree sign).
TEST(TextSurfaceTest, Utf8TextDrawsItsCharacters) {
  const auto s = MakeSurface(400, 40, 32, 0);
  ASSERT_NE(s, nullptr);
  auto picture = [&](std::string_view text) {
    s->Clear();
    s->DrawText(4, 35, text, TextHAlign::kLeft, TextVAlign::kBaseline);
    return std::vector<std::uint8_t>(s->Bits().begin(), s->Bits().end());
  };
  EXPECT_EQ(picture("F\xC3\xBCrst"), picture("F\xFCrst"));
  EXPECT_EQ(s->TextWidth("F\xC3\xBCrst"), s->TextWidth("F\xFCrst"));
  EXPECT_EQ(picture("\xE2\x82\xAC"), picture("\x80")) << "the euro sign either way";
  EXPECT_EQ(picture("N 34\xB0 12' 07\""), picture("N 34\xC2\xB0 12' 07\""));

  // Georgian (U+10D0 U+10E5): not in Liberation Sans; two real glyphs, not missing boxes.
  const std::string georgian = "\xE1\x83\x90\xE1\x83\xA5";
  const auto missing = picture("\xEF\xBF\xBF");  // U+FFFF: no font has it
  EXPECT_NE(picture("\xE1\x83\x90"), missing);
  EXPECT_NE(picture("\xE1\x83\xA5"), missing);
  EXPECT_NE(picture("\xE1\x83\x90"), picture("\xE1\x83\xA5"));
  EXPECT_GT(s->TextWidth(georgian), 0);
  // Broken sequences are single bytes: a lead byte without its continuation, an overlong form.
  EXPECT_EQ(s->TextWidth("\xC3("), s->TextWidth("\xC3") + s->TextWidth("("));
  EXPECT_EQ(s->TextWidth("\xC0\xAF"), s->TextWidth("\xC0") + s->TextWidth("\xAF"));
}

TEST(TextSurfaceTest, WidthsAddUpWithoutKerning) {
  const auto s = MakeSurface(10, 10, 32, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->TextWidth(""), 0);
  EXPECT_EQ(s->TextWidth("AV"), s->TextWidth("A") + s->TextWidth("V"));
  EXPECT_GT(s->TextWidth("W"), s->TextWidth("i"));
}

TEST(TextSurfaceTest, TextBeyondTheBitmapIsCut) {
  // An edge label longer than the 160 rows is cut at the top; nothing wraps.
  const auto s = MakeSurface(64, 160, 18, -900);
  ASSERT_NE(s, nullptr);
  const std::string long_line(40, 'M');
  ASSERT_GT(s->TextWidth(long_line), 160);
  const Box cut = Draw(*s, 54, 159, long_line, TextHAlign::kRight, TextVAlign::kTop);
  EXPECT_EQ(cut.min_y, 0);
  EXPECT_GE(cut.min_x, 54 - 18);
  // Far outside: nothing drawn, nothing touched.
  EXPECT_EQ(Draw(*s, -5000, 100000, long_line, TextHAlign::kCenter, TextVAlign::kBottom).count, 0);
  EXPECT_EQ(Draw(*s, INT_MAX / 4, 0, "H", TextHAlign::kLeft, TextVAlign::kTop).count, 0);
}

TEST(TextSurfaceTest, CreationRefusesBadSizesAndAngles) {
  std::string error;
  EXPECT_EQ(TextSurface::Create(0, 60, 32, 0, 300, "Arial", error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(TextSurface::Create(64, 160, 0, 0, 300, "Arial", error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(TextSurface::Create(64, 160, 18, 450, 300, "Arial", error), nullptr);
  EXPECT_NE(error.find("90 degrees"), std::string::npos) << error;
  EXPECT_NE(TextSurface::Create(64, 160, 18, 2700, 300, "Arial", error), nullptr);
}

TEST(TextSurfaceTest, UnknownFaceFallsBackToDejaVuSans) {
  std::string error;
  const auto s = TextSurface::Create(64, 64, 18, 0, 400, "No Such Face Cg", error);
  ASSERT_NE(s, nullptr) << error;
  EXPECT_EQ(s->FamilyName(), "DejaVu Sans");
  EXPECT_EQ(s->CellHeight(), 18);
}

TEST(TextSurfaceTest, StatusBarWidthsComeFromASmallSansSerif) {
  const int width = StatusBarTextWidth("Processing 030722_2104_VadavirEzovo_1");
  EXPECT_GT(width, 37 * 4);
  EXPECT_LT(width, 37 * 9);
  EXPECT_EQ(StatusBarTextWidth(""), 0);
  EXPECT_EQ(StatusBarTextWidth("ab"), StatusBarTextWidth("a") + StatusBarTextWidth("b"));
}

}  // namespace
}  // namespace cg
