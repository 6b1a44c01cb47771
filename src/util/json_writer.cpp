/*
 * Builds JSON text in one forward pass, appending to a single string that is never revisited. Each
 * value method first goes through BeforeValue(), which writes the comma and line break an array
 * element needs, or uses up the key that Key() has just written. Open() and Close() keep a stack
 * of brackets, which tells the two cases apart. Keys and string values pass through JsonString(),
 * which checks the text one UTF-8 sequence at a time.
 */
#include "util/json_writer.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace cg {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  std::uint32_t min_value = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    min_value = 0x80;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    min_value = 0x800;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    min_value = 0x10000;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9. C0 AF gives
  // 0x2F, below the two-byte minimum of 0x80, so it is refused.
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not text.
  if (value < min_value || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a bad byte survives. A cut-off
      // E2 82 at the end becomes two replacement characters.
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // Only ASCII gets this far, so c is not negative and its cast below cannot widen into more
    // than four hex digits.
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else if (c == '<') {
          // Keeps "</script>" and friends inert should the text ever be embedded in a page.
          out += "\\u003c";
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

void JsonWriter::BeforeValue() {
  if (open_.empty()) {
    assert(text_.empty() && "a JSON text holds one value");
    return;
  }
  if (open_.back() == '{') {
    assert(after_key_ && "a member of an object needs its key");
    after_key_ = false;
    return;
  }
  // An object's commas come from Key() instead, which is why the branch above returns early.
  if (!first_) text_ += ',';
  if (layout_ == Layout::kLines) text_ += '\n';
  first_ = false;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  assert(!open_.empty() && open_.back() == '{' && !after_key_);
  if (!first_) text_ += ',';
  if (layout_ == Layout::kLines) text_ += '\n';
  first_ = false;
  text_ += JsonString(key);
  text_ += layout_ == Layout::kLines ? ": " : ":";
  after_key_ = true;
  return *this;
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  text_ += bracket;
  open_.push_back(bracket);
  first_ = true;
}

void JsonWriter::Close(char bracket) {
  assert(!open_.empty() && open_.back() == bracket && !after_key_);
  open_.pop_back();
  text_ += bracket == '{' ? '}' : ']';
  // The closed container is itself an element of its parent, so the next sibling needs a comma.
  // This is why one flag serves every depth.
  first_ = false;
}

JsonWriter& JsonWriter::BeginObject() {
  Open('{');
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  Close('{');
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Open('[');
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  Close('[');
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  text_ += JsonString(value);
  return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Number(double value, int digits) {
  // Null() calls BeforeValue() itself; calling it here first would put a second comma into an
  // array.
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  char text[400];  // "%.*f" of the largest double with up to 40 digits fits
  std::snprintf(text, sizeof text, "%.*f", digits < 0 ? 0 : (digits > 40 ? 40 : digits), value);
  text_ += text;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

// The caller must pass exactly one complete value, as nothing here checks or escapes it.
JsonWriter& JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  text_ += json;
  return *this;
}

}  // namespace cg
