// One-bit text surfaces: a monochrome bitmap with one font, standing in for a memory drawing
// surface with a monochrome bitmap selected into it. Text is drawn with FreeType (the face found
// through fontconfig), ink as set bits, and read back as rows of bytes, most significant bit
// first. Each surface is owned by its user; there is no shared drawing state.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace cg {

// Horizontal alignment of the reference point: left end, right end or middle of the string,
// measured along the baseline (for a turned surface, along the turned baseline).
enum class TextHAlign { kLeft, kRight, kCenter };
// Vertical alignment of the reference point: top of the character cell, bottom of the cell, or
// the baseline (for a turned surface, "top" is the side the tops of the letters face).
enum class TextVAlign { kTop, kBottom, kBaseline };

class TextSurface {
 public:
  // A surface of width x height pixels, all paper, with a font of `font_height` pixels of cell
  // height (ascent + descent, as a positive font height of the windowing system), `escapement`
  // in tenths of a degree counter-clockwise (a multiple of 900: 0 is upright, -900 or 2700 turns
  // the text 90 degrees clockwise so that it reads downward with the tops of the letters facing
  // the right edge) and `weight` as 100..900 (300 light, 400 regular, 700 bold). The face is
  // looked up by name through fontconfig ("Arial" maps to Liberation Sans); when the name finds
  // neither it nor its metric twin, DejaVu Sans is used and a note is written once to stderr.
  // Returns null with the reason in `error` when the size is not positive, the escapement is not
  // a quarter turn or no font can be loaded.
  static std::unique_ptr<TextSurface> Create(int width, int height, int font_height, int escapement,
                                             int weight, std::string_view face, std::string& error);

  ~TextSurface();
  TextSurface(const TextSurface&) = delete;
  TextSurface& operator=(const TextSurface&) = delete;

  // Sets every bit to 0 (paper).
  void Clear();

  // Draws text with its reference point at pixel (x, y) of the bitmap. Text is UTF-8 wherever it
  // holds well-formed UTF-8 sequences (file names on Linux); every other byte is a code page
  // 1252 character (the program's own single-byte texts: 0xB0 alone is the degree sign).
  // Characters the face lacks come from a font fontconfig finds for them (DejaVu Sans has many
  // scripts Liberation Sans lacks); with none, the missing-glyph box. The reference point is a
  // pixel corner, as with the windowing system's text-out alignment flags: left/top put the text's
  // first column/row at x/y, right/bottom put its last column/row at x - 1/y - 1, baseline puts the
  // lowest row of a letter sitting on the line at y - 1; centre places the middle of the advance
  // width at x. On the turned surface these hold in the turned frame: the string runs downward from
  // y, "top" is the column x - 1 and the cell extends to the left of it. The character cell is
  // first filled with paper (an opaque background of colour 0), then the glyphs set their ink bits.
  // No kerning is applied; advances are whole pixels. Pixels outside the bitmap are dropped.
  void DrawText(int x, int y, std::string_view text, TextHAlign h, TextVAlign v);

  // Cell height in pixels (ascent + descent); equals the font height asked for.
  int CellHeight() const;
  // Pixels from the top of the cell to the baseline, and from the baseline to the bottom.
  int Ascent() const;
  int Descent() const;
  // Advance width of the text in pixels (sum of the characters' whole-pixel advances), the text
  // read as DrawText reads it.
  int TextWidth(std::string_view text) const;

  int Width() const;
  int Height() const;
  // Bytes per bitmap row: the width in bits rounded up to a multiple of 16, as the windowing
  // system's bitmap read-back pads rows (8 for a 64-pixel row, 216 for 1728 pixels).
  int BytesPerRow() const;
  // The bitmap as read back: Height() rows top to bottom, BytesPerRow() bytes each; byte k of a
  // row holds pixels 8k..8k+7 with the most significant bit first; a set bit is ink.
  std::span<const std::uint8_t> Bits() const;
  // One row of Bits().
  std::span<const std::uint8_t> Row(int y) const;
  // True when pixel (x, y) is ink; false outside the bitmap.
  bool Ink(int x, int y) const;
  // Expands bitmap row y into image bytes: pixel x of the row becomes out[x], `ink` where the
  // bit is set and 0 where it is clear, for x = 0 .. out.size() - 1 (pixels beyond the bitmap's
  // width are 0).
  void ExpandRow(int y, std::uint8_t ink, std::span<std::uint8_t> out) const;

  // Name of the font family in use (for diagnostics and tests).
  const std::string& FamilyName() const;

 private:
  struct Impl;
  explicit TextSurface(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Width in pixels of a text in the status bar's font (a 13-pixel sans-serif, code page 1252).
// Safe to call from any thread. When no font can be loaded it estimates 6 pixels per character.
int StatusBarTextWidth(std::string_view text);

}  // namespace cg
