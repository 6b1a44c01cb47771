#include "platform/text_surface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace cg {
namespace {

// Code page 1252 bytes 0x80..0x9F as Unicode; the bytes the code page leaves undefined keep their
// own value. Every other byte is the Latin-1 code point of the same value.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t Cp1252ToUnicode(std::uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

// One character of a text: a code point decoded from UTF-8, or a single byte of code page 1252.
struct TextChar {
  char32_t code = 0;
  bool single_byte = false;  // `code` is the byte itself, drawn as its code page 1252 character
};

// Length of the well-formed UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF)
// starting at text[i], with its code point; 0 when none starts there.
int Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  int length = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const std::uint8_t next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Texts are read as UTF-8 (file names on Linux are UTF-8) wherever they hold well-formed UTF-8
// sequences; every other byte is a code page 1252 character, as the program's own single-byte
// texts are (the degree sign 0xB0 of the position labels).
template <typename Use>
void ForEachChar(std::string_view text, Use&& use) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::uint8_t b = static_cast<std::uint8_t>(text[i]);
    const int length = b < 0x80 ? 0 : Utf8SequenceAt(text, i, code);
    if (length > 0) {
      use(TextChar{code, false});
      i += static_cast<std::size_t>(length);
    } else {
      use(TextChar{b, true});
      ++i;
    }
  }
}

// ---- font lookup ----

struct FontFile {
  std::string path;
  int index = 0;
  std::string family;
};

struct FcPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Families that stand for the asked face: the face itself and its metric-compatible twin.
bool FamilyServes(std::string_view asked, std::string_view found) {
  if (SameName(asked, found)) return true;
  return SameName(asked, "Arial") && SameName(found, "Liberation Sans");
}

// Best fontconfig match for a family name and weight (100..900), whatever family it has.
std::optional<FontFile> MatchFamily(std::string_view family, int weight) {
  if (FcInit() == FcFalse) return std::nullopt;
  FcPatternPtr pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) return std::nullopt;
  FcChar8* file = nullptr;
  FcChar8* found_family = nullptr;
  int index = 0;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  FcPatternGetString(match.get(), FC_FAMILY, 0, &found_family);
  FontFile font;
  font.path = reinterpret_cast<const char*>(file);
  font.index = index;
  if (found_family != nullptr) font.family = reinterpret_cast<const char*>(found_family);
  return font;
}

// The face's file: the asked family (or its twin), else DejaVu Sans with a note on stderr once.
// Lookups are remembered, since asking fontconfig is slow compared with drawing.
std::optional<FontFile> FindFont(std::string_view face, int weight) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, int>, std::optional<FontFile>> cache;
  static bool fallback_noted = false;
  const std::lock_guard lock(mutex);
  const auto key = std::make_pair(std::string(face), weight);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;

  std::optional<FontFile> font = MatchFamily(face, weight);
  if (!font || !FamilyServes(face, font->family)) {
    const std::optional<FontFile> fallback = MatchFamily("DejaVu Sans", weight);
    if (fallback && SameName(fallback->family, "DejaVu Sans")) {
      if (!fallback_noted) {
        std::fprintf(stderr, "Font \"%s\" not found; drawing text with DejaVu Sans instead.\n",
                     key.first.c_str());
        fallback_noted = true;
      }
      font = fallback;
    } else {
      font.reset();
    }
  }
  cache.emplace(key, font);
  return font;
}

// A font that has `code`, for characters the surface's face lacks (other scripts): the best
// sans-serif fontconfig offers for it; nullopt when no installed font has it.
std::optional<FontFile> FindFontWithChar(char32_t code, int weight) {
  static std::mutex mutex;
  static std::map<std::pair<char32_t, int>, std::optional<FontFile>> cache;
  const std::lock_guard lock(mutex);
  const auto key = std::make_pair(code, weight);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<FontFile> found;
  if (FcInit() != FcFalse) {
    FcPatternPtr pattern(FcPatternCreate());
    FcCharSet* chars = FcCharSetCreate();
    if (pattern && chars != nullptr && FcCharSetAddChar(chars, code) != FcFalse) {
      FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
      FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars);
      FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
      FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
      FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
      FcDefaultSubstitute(pattern.get());
      FcResult result = FcResultNoMatch;
      FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
      FcCharSet* has = nullptr;
      FcChar8* file = nullptr;
      if (match && result == FcResultMatch &&
          FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &has) == FcResultMatch &&
          FcCharSetHasChar(has, code) != FcFalse &&
          FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch) {
        FontFile font;
        font.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match.get(), FC_INDEX, 0, &font.index);
        FcChar8* family = nullptr;
        if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch) {
          font.family = reinterpret_cast<const char*>(family);
        }
        found = font;
      }
    }
    if (chars != nullptr) FcCharSetDestroy(chars);
  }
  cache.emplace(key, found);
  return found;
}

// ---- FreeType objects ----

struct FtLibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
using FtLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;
struct FtFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;

// A rendered character: one byte per pixel (1 = ink), placed relative to the pen position on the
// baseline (left: columns right of the pen; top: rows above the baseline).
struct Glyph {
  int advance = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> ink;
};

// Ascent and descent of the face in font units as the windowing system sizes fonts: the OS/2
// table's Windows metrics, else the horizontal header's.
std::pair<int, int> DesignAscentDescent(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    return {os2->usWinAscent, os2->usWinDescent};
  }
  return {face->ascender, -face->descender};
}

std::optional<Glyph> RenderGlyph(FT_Face face, char32_t code) {
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return std::nullopt;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return std::nullopt;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  Glyph glyph;
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.rows = static_cast<int>(bitmap.rows);
  glyph.ink.assign(static_cast<std::size_t>(glyph.width) * glyph.rows, 0);
  for (int r = 0; r < glyph.rows; ++r) {
    const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
    for (int c = 0; c < glyph.width; ++c) {
      const bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[c >> 3] >> (7 - (c & 7))) & 1)
                                                              : src[c] >= 128;
      glyph.ink[static_cast<std::size_t>(r) * glyph.width + c] = on ? 1 : 0;
    }
  }
  return glyph;
}

}  // namespace

struct TextSurface::Impl {
  int width = 0;
  int height = 0;
  int bytes_per_row = 0;
  int quarter_turns = 0;  // counter-clockwise
  int ascent = 0;
  int descent = 0;
  int weight = 400;
  FT_F26Dot6 em_26_6 = 64;
  std::string family;
  // The code page's 256 characters, drawn once; they need no lock, so widths can be asked for
  // from any thread.
  std::array<Glyph, 256> glyphs;
  std::vector<std::uint8_t> bits;

  // Other characters are drawn when first met, from the face or a fallback font for scripts
  // it lacks. The lock covers the faces and the cache.
  std::mutex more_mutex;
  FtLibraryPtr library;
  FtFacePtr face;
  std::map<std::string, FtFacePtr> fallback_faces;  // by file and index
  std::map<char32_t, Glyph> more_glyphs;

  // The glyph of one character; the missing-glyph box when no installed font has it.
  const Glyph& GlyphOf(TextChar ch) {
    if (ch.single_byte || ch.code < 0x80 || (ch.code >= 0xA0 && ch.code <= 0xFF)) {
      return glyphs[ch.code];  // code page 1252 equals Latin-1 from 0xA0 on
    }
    const std::lock_guard lock(more_mutex);
    if (const auto it = more_glyphs.find(ch.code); it != more_glyphs.end()) return it->second;
    FT_Face use = face.get();
    if (FT_Get_Char_Index(use, ch.code) == 0) {
      if (const std::optional<FontFile> font = FindFontWithChar(ch.code, weight)) {
        if (FT_Face fallback = FallbackFace(*font)) use = fallback;
      }
    }
    std::optional<Glyph> glyph = use != nullptr ? RenderGlyph(use, ch.code) : std::nullopt;
    return more_glyphs.emplace(ch.code, glyph ? std::move(*glyph) : glyphs[0x81]).first->second;
  }

  FT_Face FallbackFace(const FontFile& font) {
    const std::string key = font.path + "#" + std::to_string(font.index);
    if (const auto it = fallback_faces.find(key); it != fallback_faces.end()) {
      return it->second.get();
    }
    FT_Face raw = nullptr;
    if (library == nullptr ||
        FT_New_Face(library.get(), font.path.c_str(), font.index, &raw) != 0) {
      fallback_faces.emplace(key, nullptr);
      return nullptr;
    }
    FtFacePtr fallback(raw);
    // The same em as the surface's face, so that the scripts sit on one baseline at one size.
    if (!FT_IS_SCALABLE(raw) || FT_Set_Char_Size(raw, 0, em_26_6, 72, 72) != 0) {
      fallback.reset();
    }
    FT_Face result = fallback.get();
    fallback_faces.emplace(key, std::move(fallback));
    return result;
  }

  void Put(int x, int y, bool ink) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t& byte = bits[static_cast<std::size_t>(y) * bytes_per_row + (x >> 3)];
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
    byte = ink ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
  }

  // Sets the bitmap pixel that covers the unit square at offset (a, b) from the reference point
  // in the text's own frame (a along the baseline, b downward), after turning that frame.
  void PutTurned(int x, int y, int a, int b, bool ink) {
    switch (quarter_turns) {
      case 0:
        Put(x + a, y + b, ink);
        break;
      case 1:
        Put(x + b, y - a - 1, ink);
        break;
      case 2:
        Put(x - a - 1, y - b - 1, ink);
        break;
      default:
        Put(x - b - 1, y + a, ink);
        break;
    }
  }
};

TextSurface::TextSurface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextSurface::~TextSurface() = default;

std::unique_ptr<TextSurface> TextSurface::Create(int width, int height, int font_height,
                                                 int escapement, int weight, std::string_view face,
                                                 std::string& error) {
  if (width <= 0 || height <= 0 || font_height <= 0) {
    error = "Text surface size and font height must be positive.";
    return nullptr;
  }
  const int turned = ((escapement % 3600) + 3600) % 3600;
  if (turned % 900 != 0) {
    error = "Text escapement must be a multiple of 90 degrees.";
    return nullptr;
  }
  const std::optional<FontFile> font = FindFont(face, std::clamp(weight, 1, 1000));
  if (!font) {
    error = "No font found for \"" + std::string(face) + "\" nor DejaVu Sans.";
    return nullptr;
  }

  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) {
    error = "FreeType could not be initialised.";
    return nullptr;
  }
  FtLibraryPtr library(raw_library);
  FT_Face raw_face = nullptr;
  if (FT_New_Face(library.get(), font->path.c_str(), font->index, &raw_face) != 0) {
    error = "Unable to load font file " + font->path + ".";
    return nullptr;
  }
  FtFacePtr ft_face(raw_face);
  const auto [design_ascent, design_descent] = DesignAscentDescent(ft_face.get());
  if (!FT_IS_SCALABLE(ft_face.get()) || design_ascent + design_descent <= 0) {
    error = "Font file " + font->path + " is not a usable outline font.";
    return nullptr;
  }
  // A positive font height is the cell height: scale the em so that ascent + descent fill it.
  const double em_pixels =
      static_cast<double>(font_height) * ft_face->units_per_EM / (design_ascent + design_descent);
  const auto em_26_6 = static_cast<FT_F26Dot6>(std::lround(em_pixels * 64.0));
  if (FT_Set_Char_Size(ft_face.get(), 0, std::max<FT_F26Dot6>(em_26_6, 64), 72, 72) != 0) {
    error = "Unable to size font " + font->family + ".";
    return nullptr;
  }

  auto impl = std::make_unique<Impl>();
  impl->width = width;
  impl->height = height;
  impl->bytes_per_row = (width + 15) / 16 * 2;
  impl->quarter_turns = turned / 900;
  impl->ascent = static_cast<int>(std::lround(static_cast<double>(font_height) * design_ascent /
                                              (design_ascent + design_descent)));
  impl->descent = font_height - impl->ascent;
  impl->weight = std::clamp(weight, 1, 1000);
  impl->em_26_6 = std::max<FT_F26Dot6>(em_26_6, 64);
  impl->family = font->family;
  for (int byte = 0; byte < 256; ++byte) {
    std::optional<Glyph> glyph =
        RenderGlyph(ft_face.get(), Cp1252ToUnicode(static_cast<std::uint8_t>(byte)));
    if (glyph) impl->glyphs[byte] = std::move(*glyph);
  }
  impl->bits.assign(static_cast<std::size_t>(impl->bytes_per_row) * height, 0);
  impl->face = std::move(ft_face);
  impl->library = std::move(library);
  return std::unique_ptr<TextSurface>(new TextSurface(std::move(impl)));
}

void TextSurface::Clear() { std::fill(impl_->bits.begin(), impl_->bits.end(), 0); }

void TextSurface::DrawText(int x, int y, std::string_view text, TextHAlign h, TextVAlign v) {
  const int width = TextWidth(text);
  const int cell = CellHeight();
  int a0 = 0;  // offset of the cell's left end from the reference point, along the baseline
  if (h == TextHAlign::kRight) a0 = -width;
  if (h == TextHAlign::kCenter) a0 = -(width / 2);
  int b0 = 0;  // offset of the cell's top from the reference point, downward
  if (v == TextVAlign::kBottom) b0 = -cell;
  if (v == TextVAlign::kBaseline) b0 = -impl_->ascent;

  // Opaque background: the character cell becomes paper before the ink is set.
  for (int b = 0; b < cell; ++b) {
    for (int a = 0; a < width; ++a) impl_->PutTurned(x, y, a0 + a, b0 + b, false);
  }
  int pen = a0;
  const int baseline = b0 + impl_->ascent;
  ForEachChar(text, [&](TextChar ch) {
    const Glyph& glyph = impl_->GlyphOf(ch);
    for (int r = 0; r < glyph.rows; ++r) {
      for (int c = 0; c < glyph.width; ++c) {
        if (glyph.ink[static_cast<std::size_t>(r) * glyph.width + c] != 0) {
          impl_->PutTurned(x, y, pen + glyph.left + c, baseline - glyph.top + r, true);
        }
      }
    }
    pen += glyph.advance;
  });
}

int TextSurface::CellHeight() const { return impl_->ascent + impl_->descent; }
int TextSurface::Ascent() const { return impl_->ascent; }
int TextSurface::Descent() const { return impl_->descent; }

int TextSurface::TextWidth(std::string_view text) const {
  int width = 0;
  ForEachChar(text, [&](TextChar ch) { width += impl_->GlyphOf(ch).advance; });
  return width;
}

int TextSurface::Width() const { return impl_->width; }
int TextSurface::Height() const { return impl_->height; }
int TextSurface::BytesPerRow() const { return impl_->bytes_per_row; }
std::span<const std::uint8_t> TextSurface::Bits() const { return impl_->bits; }

std::span<const std::uint8_t> TextSurface::Row(int y) const {
  return Bits().subspan(static_cast<std::size_t>(y) * impl_->bytes_per_row,
                        static_cast<std::size_t>(impl_->bytes_per_row));
}

bool TextSurface::Ink(int x, int y) const {
  if (x < 0 || y < 0 || x >= impl_->width || y >= impl_->height) return false;
  return ((Row(y)[x >> 3] >> (7 - (x & 7))) & 1) != 0;
}

void TextSurface::ExpandRow(int y, std::uint8_t ink, std::span<std::uint8_t> out) const {
  const std::span<const std::uint8_t> row = Row(y);
  const std::size_t pixels = std::min(out.size(), static_cast<std::size_t>(impl_->width));
  for (std::size_t x = 0; x < pixels; ++x) {
    out[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? ink : std::uint8_t{0};
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(pixels), out.end(), std::uint8_t{0});
}

const std::string& TextSurface::FamilyName() const { return impl_->family; }

int StatusBarTextWidth(std::string_view text) {
  // Only widths are read after creation, so the one surface serves every thread.
  static const std::unique_ptr<TextSurface> surface = [] {
    std::string error;
    return TextSurface::Create(1, 1, 13, 0, 400, "Arial", error);
  }();
  if (!surface) return static_cast<int>(text.size()) * 6;
  return surface->TextWidth(text);
}

}  // namespace cg
