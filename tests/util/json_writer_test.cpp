/*
 * Compares JsonString and JsonWriter with exact expected text. The string tests cover escapes and
 * malformed UTF-8; the writer test sends one sample through both layouts, so they can differ only
 * in white space.
 */
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace cg {
namespace {

TEST(JsonString, EscapesAndRepairsText) {
  const struct {
    // A std::string, so that the input starting with a zero byte keeps all 4 of its bytes.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab\rend", "\"line\\nnext\\ttab\\rend\""},
      {std::string("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"</script>", "\"\\u003c/script>\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                            // UTF-8 kept
      {"caf\xE9", "\"caf\xEF\xBF\xBD\""},                            // a Latin-1 byte replaced
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong form refused
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate refused
  };
  // Each refused byte becomes its own U+FFFD: the two-byte overlong form gives two, the three-byte
  // surrogate three.
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

// Every byte below 0x20 leaves the string as an escape: no raw control character remains.
TEST(JsonString, NoControlCharacterSurvives) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  const std::string quoted = JsonString(all);
  // Without the cast, bytes from 0x80 up could compare as negative where char is signed.
  for (char c : quoted) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << quoted;
}

void WriteSample(JsonWriter& w) {
  w.BeginObject();
  w.Key("name").String("a\"b");
  w.Key("n").Integer(-3);
  w.Key("x").Number(1.25, 2);
  // JSON has no NaN, so null is expected.
  w.Key("bad").Number(std::numeric_limits<double>::quiet_NaN());
  w.Key("list").BeginArray().Integer(1).BeginObject().Key("ok").Bool(true).EndObject().Null();
  w.EndArray();
  w.Key("empty").BeginArray().EndArray();
  w.EndObject();
}

TEST(JsonWriter, PlacesCommasKeysAndBracketsInBothLayouts) {
  JsonWriter compact;
  WriteSample(compact);
  EXPECT_EQ(compact.Text(),
            "{\"name\":\"a\\\"b\",\"n\":-3,\"x\":1.25,\"bad\":null,"
            "\"list\":[1,{\"ok\":true},null],\"empty\":[]}");
  JsonWriter lines(JsonWriter::Layout::kLines);
  WriteSample(lines);
  // A line break precedes each key and array element but no closing bracket, and an empty array
  // stays [].
  EXPECT_EQ(lines.Text(),
            "{\n\"name\": \"a\\\"b\",\n\"n\": -3,\n\"x\": 1.25,\n\"bad\": null,"
            "\n\"list\": [\n1,\n{\n\"ok\": true},\nnull],\n\"empty\": []}");
}

}  // namespace
}  // namespace cg
