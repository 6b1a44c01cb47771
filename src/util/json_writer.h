// JSON texts: quoted strings with every character escaped that JSON requires (quotes,
// backslashes, all control characters), and a writer that places the commas, keys and
// brackets of nested objects and arrays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cg {

// The text as a quoted JSON string. Quotes and backslashes are escaped, line feed, carriage
// return and tab get their short escapes, every other control character (and DEL) becomes
// \u00XX. Bytes that do not form valid UTF-8 (a Latin-1 log name, say) become U+FFFD, so the
// text always parses. '<' is written as \u003c, which keeps "</script>" inert should the text
// ever be embedded in a page.
std::string JsonString(std::string_view text);

// A JSON text written value by value, for example
//   JsonWriter w;
//   w.BeginObject();
//   w.Key("busy").Bool(false);
//   w.Key("panes").BeginArray().String("Ready").EndArray();
//   w.EndObject();
// Inside an object every value is preceded by Key(); inside an array none is. Misuse (a value
// without its key, an unbalanced End) is a programming error, checked by assertions.
class JsonWriter {
 public:
  enum class Layout {
    kCompact,  // one line: {"key":value,...}
    kLines,    // every member and element on a line of its own: {\n"key": value,\n...}
  };
  explicit JsonWriter(Layout layout = Layout::kCompact) : layout_(layout) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view value);
  JsonWriter& Integer(std::int64_t value);
  // A number with `digits` digits after the point ("%.*f"); not-a-number and infinities,
  // which JSON cannot hold, are written as null.
  JsonWriter& Number(double value, int digits = 6);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A value that is already JSON text (a GeoJSON geometry from GDAL, say), written as it is.
  JsonWriter& Raw(std::string_view json);

  // The text written so far; complete once every object and array is ended.
  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);

  Layout layout_;
  std::string text_;
  std::vector<char> open_;  // the brackets not yet closed
  bool first_ = true;       // nothing written yet in the innermost container
  bool after_key_ = false;  // Key() was called and its value is next
};

}  // namespace cg
