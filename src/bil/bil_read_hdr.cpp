// The ESRI ".hdr" reader: "keyword value" lines, and an optional world file beside the header.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bil/bil.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unique_file.h"

namespace cg {

namespace {

// Longest line the reader accepts, line end excluded; a longer one would be split apart.
constexpr std::size_t kMaxLineChars = kBilTextChars - 1;
// A world file holds six short numbers; anything beyond this is not one.
constexpr std::size_t kMaxWorldFileChars = 4096;

// A null sink drops the text only; callers record the failure separately, so the verdict does not
// depend on who listens.
void Report(MessageSink* findings, const std::string& text) {
  if (findings != nullptr) findings->ShowMessage(text);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, so a char above 127 must pass through unsigned char
  // first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view SkipPlus(std::string_view s) {
  // from_chars accepts a minus but no leading plus, so "+12" is cut to "12" here. A lone "+" is
  // kept and then fails to parse.
  if (s.size() > 1 && s.front() == '+') s.remove_prefix(1);
  return s;
}

// The whole text must be the number.
std::optional<int> ParseInt(std::string_view s) {
  s = SkipPlus(TrimTrailingBlanks(s));
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check rejects trailing text: "16.0" stops at the point and is no integer. A value too
  // large for int comes back as an error code and is rejected, not wrapped.
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> ParseReal(std::string_view s) {
  s = SkipPlus(TrimTrailingBlanks(s));
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan" as numbers; isfinite keeps them out of the header.
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

struct TextLine {
  std::string text;
  bool too_long = false;
};

// Reads one line without its line end; nullopt at the end of the file. A line longer than
// kMaxLineChars is consumed whole and flagged.
std::optional<TextLine> ReadLine(std::FILE* f) {
  int c = std::getc(f);
  // Only an end of file before the first character ends the reading. A blank line gives an empty
  // text, and a last line without a line end is still delivered.
  if (c == EOF) return std::nullopt;
  TextLine line;
  for (; c != EOF && c != '\n'; c = std::getc(f)) {
    // One character more than the limit is stored so that a carriage return can still be dropped:
    // 249 characters plus '\r' pass, while 250 characters without one are flagged below.
    if (line.text.size() < kMaxLineChars + 1) {
      line.text.push_back(static_cast<char>(c));
    } else {
      line.too_long = true;
    }
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  if (line.text.size() > kMaxLineChars) line.too_long = true;
  return line;
}

// A bare name (no directory) stays relative.
std::string DirectoryWithSeparator(std::string_view directory) {
  return directory.empty() ? std::string() : WithTrailingSeparator(directory);
}

std::string StripEndings(std::string_view name) {
  // Each ending is stripped repeatedly, in this order and in one pass: "dem.bil.ers" and
  // "dem.hdr.bil" both become "dem". The match is case-sensitive.
  for (const std::string_view ending : {".bil.ers", ".bil", ".hdr"}) {
    while (name.ends_with(ending)) name.remove_suffix(ending.size());
  }
  return std::string(name);
}

std::string Clip(std::string_view text) { return std::string(text.substr(0, kMaxLineChars)); }

// What the lines of a header file said, before the checks that need all of them.
struct HdrLines {
  // The width as the file gave it, for the row size checks. The default must agree with the
  // kBilInt8 that Read sets, since a header may have no nbits line.
  int nbits = 8;
  std::optional<std::string> byteorder;
  int bandrowbytes = 0;
  int totalrowbytes = 0;
  int georeference_lines = 0;  // of xdim, ydim, ulxmap and ulymap
};

// Parses one header file into the caller's record. Findings accumulate instead of stopping the
// reader, so one pass reports several faults. Use an object for a single Read: lines_ and valid_
// are not reset.
class AiHdrReader {
 public:
  AiHdrReader(std::string path, BilHeader& hdr, MessageSink* findings)
      : path_(std::move(path)), hdr_(hdr), findings_(findings) {}

  bool Read() {
    std::string error;
    const UniqueFile f = OpenRegularFile(path_, error);
    if (!f) {
      Invalid("bil/read_AI_hdr: cannot open file " + path_ + ": " + error);
      return false;
    }
    // Set before the lines are read, so they hold only where no nbits or byteorder line replaces
    // them.
    hdr_.data_type = kBilInt8;
    hdr_.byte_order = kBilMsbFirst;
    int line_number = 0;
    while (const std::optional<TextLine> line = ReadLine(f.get())) {
      ++line_number;
      if (line->too_long) {
        Invalid("bil/read_AI_hdr: line " + std::to_string(line_number) + " longer than " +
                std::to_string(kMaxLineChars) + " characters in file " + path_);
        // The line is skipped but still counted, so later findings name the right line number.
        continue;
      }
      ReadKeywordLine(line->text);
    }
    // getc returns EOF for a read error as well as for the end of the file; without this test a
    // header cut short by an error could pass as complete.
    if (std::ferror(f.get())) Invalid("bil/read_AI_hdr: error reading file " + path_);
    CheckAfterLines();
    hdr_.georeferenced = lines_.georeference_lines >= 4;
    return valid_;
  }

 private:
  void Invalid(const std::string& finding) {
    // Goes from true to false and never back, so a later good line cannot redeem a bad one.
    valid_ = false;
    Report(findings_, finding);
  }

  void BadNumber(std::string_view keyword, std::string_view value) {
    Invalid("bil/read_AI_hdr: invalid " + std::string(keyword) + " value '" + std::string(value) +
            "' in file " + path_);
  }

  // A bad value leaves the field as it was and invalidates the header; SetReal works the same way.
  void SetInt(std::string_view keyword, std::string_view value, int& field) {
    if (const auto v = ParseInt(value)) {
      field = *v;
    } else {
      BadNumber(keyword, value);
    }
  }

  void SetReal(std::string_view keyword, std::string_view value, double& field) {
    if (const auto v = ParseReal(value)) {
      field = *v;
    } else {
      BadNumber(keyword, value);
    }
  }

  // The line gives a width only, so the type is chosen here: 8, 16 and 32 bits become signed
  // integers, 64 bits a double. A repeated line replaces the earlier choice.
  void SetNbits(std::string_view value) {
    const auto v = ParseInt(value);
    if (!v) return BadNumber("nbits", value);
    lines_.nbits = *v;
    switch (*v) {
      case 8:
        hdr_.data_type = kBilInt8;
        break;
      case 16:
        hdr_.data_type = kBilInt16;
        break;
      case 32:
        hdr_.data_type = kBilInt32;
        break;
      case 64:
        hdr_.data_type = kBilFloat64;
        break;
      default:
        Invalid("bil/read_AI_hdr: invalid nbits=" + std::to_string(*v) + " in file " + path_);
    }
  }

  void ReadKeywordLine(std::string_view line) {
    std::size_t k = 0;
    while (k < line.size() && !IsBlank(line[k])) ++k;
    const std::string keyword = Lower(line.substr(0, k));
    while (k < line.size() && IsBlank(line[k])) ++k;
    const std::string_view value = TrimTrailingBlanks(line.substr(k));
    // Matches part of the keyword, so "nodata_value" counts as nodata. The first matching branch
    // wins, which makes the order of the chain matter for any new word. Keywords matching no
    // branch are ignored.
    const auto has = [&keyword](std::string_view word) {
      return keyword.find(word) != std::string::npos;
    };
    if (has("title")) {
      hdr_.title = Clip(value);
    } else if (has("command")) {
      hdr_.command = Clip(value);
    } else if (has("comment")) {
      // Further comment lines are dropped without making the header invalid.
      if (hdr_.comment.size() < kBilMaxComments) hdr_.comment.push_back(Clip(value));
    } else if (has("ncols")) {
      SetInt("ncols", value, hdr_.x);
    } else if (has("nrows")) {
      SetInt("nrows", value, hdr_.y);
    } else if (has("nbands")) {
      SetInt("nbands", value, hdr_.b);
    } else if (has("nbits")) {
      SetNbits(value);
    } else if (has("byteorder")) {
      lines_.byteorder = std::string(value);
    } else if (has("layout")) {
      if (Lower(value).find("bil") == std::string::npos) {
        Invalid("bil/read_AI_hdr: invalid layout of '" + std::string(value) + "' in file " + path_);
      }
    } else if (has("skipbytes")) {
      SetInt("skipbytes", value, hdr_.skip_bytes);
    } else if (has("xdim")) {
      SetReal("xdim", value, hdr_.pix_siz_x);
      ++lines_.georeference_lines;
    } else if (has("ydim")) {
      SetReal("ydim", value, hdr_.pix_siz_y);
      ++lines_.georeference_lines;
    } else if (has("ulxmap")) {
      SetReal("ulxmap", value, hdr_.reg_x);
      ++lines_.georeference_lines;
    } else if (has("ulymap")) {
      SetReal("ulymap", value, hdr_.reg_y);
      ++lines_.georeference_lines;
    } else if (has("nodata")) {
      hdr_.has_nodata = true;
      SetReal("nodata", value, hdr_.nodata);
    } else if (has("bandrowbytes")) {
      // Both row sizes are only compared with the dimensions afterwards; they are not stored in
      // the header, where calc_hdr derives its own.
      SetInt("bandrowbytes", value, lines_.bandrowbytes);
    } else if (has("totalrowbytes")) {
      SetInt("totalrowbytes", value, lines_.totalrowbytes);
    }
  }

  void CheckAfterLines() {
    // These checks wait for the last line because keywords may come in any order, and the row
    // sizes depend on nbits, ncols and nbands together.
    if (lines_.byteorder) {
      const std::string order = Lower(*lines_.byteorder);
      // The test for 'm' must come first: "msbfirst" also contains an 'i', whereas "lsbfirst" has
      // only the 'i'.
      if (order.find('m') != std::string::npos) {
        hdr_.byte_order = kBilMsbFirst;
      } else if (order.find('i') != std::string::npos) {
        hdr_.byte_order = kBilLsbFirst;
      } else {
        Invalid("bil/read_AI_hdr: invalid byteorder of '" + *lines_.byteorder + "' in file " +
                path_);
      }
    }
    // 64 bits keep the product with ncols from wrapping. With nbits 16, ncols 1201 and nbands 3,
    // bandrowbytes must be 2402 and totalrowbytes 7206; zero means not given.
    const std::int64_t pixel_bytes = lines_.nbits / 8;
    if (lines_.bandrowbytes != 0 && lines_.bandrowbytes != pixel_bytes * hdr_.x) {
      Invalid("bil/read_AI_hdr: invalid bandrowbytes=" + std::to_string(lines_.bandrowbytes) +
              " in file " + path_);
    }
    if (lines_.totalrowbytes != 0 &&
        lines_.totalrowbytes != pixel_bytes * hdr_.x * std::int64_t{hdr_.b}) {
      Invalid("bil/read_AI_hdr: invalid totalrowbytes=" + std::to_string(lines_.totalrowbytes) +
              " in file " + path_);
    }
    // A raster whose sizes do not fit the record would be read past its end.
    BilHeader sized = hdr_;
    // Works on a copy, so the derived fields of the caller's header stay untouched until read_hdr
    // computes them.
    calc_hdr(sized);
    // A header already found invalid gets no second finding about its sizes.
    if (valid_ && !bil_sizes_valid(sized)) {
      Invalid("bil/read_AI_hdr: invalid dimensions ncols=" + std::to_string(hdr_.x) +
              " nrows=" + std::to_string(hdr_.y) + " nbands=" + std::to_string(hdr_.b) +
              " skipbytes=" + std::to_string(hdr_.skip_bytes) + " in file " + path_);
    }
  }

  std::string path_;
  // Written while the lines are read, so a failed read leaves the record partly filled. The
  // referenced header must outlive the reader.
  BilHeader& hdr_;
  MessageSink* findings_;
  HdrLines lines_;
  bool valid_ = true;
};

// Six reals: pixel width, two rotation terms, pixel height (negative for north-up), and the
// world position of the centre of the first pixel.
std::optional<std::vector<double>> ReadWorldFile(std::FILE* f) {
  std::string text;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) {
    if (text.size() >= kMaxWorldFileChars) return std::nullopt;
    text.push_back(static_cast<char>(c));
  }
  std::vector<double> values;
  std::size_t i = 0;
  while (values.size() < 6) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    // When the text runs out the token is empty and fails to parse, so fewer than six numbers
    // reject the file. Text after the sixth is not looked at.
    const auto v = ParseReal(std::string_view(text).substr(i, j - i));
    if (!v) return std::nullopt;
    values.push_back(*v);
    i = j;
  }
  return values;
}

bool ApplyWorldFile(const std::string& stem, BilHeader& hdr, MessageSink* findings) {
  for (const char* ending : {".bilw", ".blw"}) {
    const std::string path = stem + ending;
    std::string error;
    const UniqueFile f = OpenRegularFile(path, error);
    if (!f) {
      // Only an absent file leads on to the next ending. One that exists but cannot be opened
      // fails the read, rather than leaving the raster placed by other values.
      if (!Exists(path)) continue;
      Report(findings, "bil/read_AI_hdr: world file " + path + " " + error);
      return false;
    }
    const auto v = ReadWorldFile(f.get());
    if (!v) {
      Report(findings, "bil/read_AI_hdr: invalid world file " + path);
      return false;
    }
    hdr.georeferenced = true;
    hdr.pix_siz_x = (*v)[0];
    // World files count the height downwards: -0.5 for a north-up raster becomes a pixel size of
    // 0.5.
    hdr.pix_siz_y = -(*v)[3];
    hdr.reg_x = (*v)[4];
    hdr.reg_y = (*v)[5];
    if ((*v)[1] != 0.0 || (*v)[2] != 0.0) {
      Report(findings, "bil/read_AI_hdr: rotated world file " + path + " is not supported");
      return false;
    }
    return true;
  }
  // Having no world file is no error; the georeference from the header lines stands.
  return true;
}

}  // namespace

bool read_AI_hdr(std::string_view directory, std::string_view name, BilHeader& hdr,
                 MessageSink* findings) {
  const std::string stem = DirectoryWithSeparator(directory) + StripEndings(name);
  AiHdrReader reader(stem + ".hdr", hdr, findings);
  bool valid = reader.Read();
  // Must follow Read, which sets georeferenced from the lines alone; the world file then overrides
  // both that flag and the header's position and pixel size.
  if (valid) valid = ApplyWorldFile(stem, hdr, findings);
  hdr.registration = 0;
  // Rows run against world y from the centre of the reference pixel: with ulymap 50 and ydim 0.5,
  // the centre of row 1 lies at 49.5.
  hdr.coord_type = 2;
  return valid;
}

bool read_hdr(std::string_view directory, std::string_view name, int kind, BilHeader& hdr,
              MessageSink* findings) {
  // The reader writes only the fields its lines name, so values from an earlier raster would
  // otherwise survive.
  zero_hdr(hdr);
  const bool valid = kind == kBilHdrEsri && read_AI_hdr(directory, name, hdr, findings);
  // Runs after a failure too, so the derived fields follow whatever was read; callers must go by
  // the result, not by a filled header.
  calc_hdr(hdr);
  if (!valid) {
    Report(findings, "bil/read_hdr: error reading header file " +
                         DirectoryWithSeparator(directory) + StripEndings(name) + ".hdr");
  }
  return valid;
}

}  // namespace cg
