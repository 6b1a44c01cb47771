/*
 * Checks the conversion between the in-memory LogRec and the three on-disk record layouts, and the
 * range check on its navigation values. EncodeLogRec and DecodeLogRec are run against each other,
 * but an offset mistaken alike in both would cancel out, so further tests look at single bytes at
 * fixed positions. The remaining tests cover the derived units, the edges of IsPlausible, and
 * ApplyPlausibilityCheck, which moves the contents by one 32-bit word when a value is out of
 * range. Tests share no records and can run in any order.
 */
#include "logdata/log_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "support/log_fixtures.h"

namespace cg {
namespace {

// A record with every byte set from a seeded generator, within the value ranges each version
// can carry (16-bit samples) and with plausible navigation.
LogRec RandomRecord(std::uint32_t seed) {
  // The standard fixes the output of mt19937 for a given seed, so a failing record comes back on
  // the next run.
  std::mt19937 random(seed);
  std::array<std::uint8_t, kLogRecBytes> image;
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  LogRec rec;
  LogRecFromBytes(image, rec);
  // This must follow LogRecFromBytes, which leaves random 32-bit values here; one outside
  // -32768..32767 would not survive the 16-bit words of the file.
  for (auto& s : rec.Samples) s = static_cast<std::int16_t>(random());
  // These last four bytes are written to the file as zeros, so a random value would be lost and
  // the comparison after decoding would fail.
  rec.Carried15276 = {};
  return rec;
}

// Compares byte images instead of fields because a random Gain can be NaN, which is unequal to
// itself under ==.
bool SameBytes(const LogRec& a, const LogRec& b) {
  std::array<std::uint8_t, kLogRecBytes> ia, ib;
  LogRecToBytes(a, ia);
  LogRecToBytes(b, ib);
  return ia == ib;
}

// Version 2 drops the two TrailerTail words (8560 - 8 = 8552), version 3 four DiagCounters (8560 -
// 16 = 8544). An unknown version has size 0 and encodes to nothing.
TEST(LogCodec, RecordSizesPerVersion) {
  EXPECT_EQ(LogRecordSize(1), 8560u);
  EXPECT_EQ(LogRecordSize(2), 8552u);
  EXPECT_EQ(LogRecordSize(3), 8544u);
  EXPECT_EQ(LogRecordSize(0), 0u);
  EXPECT_EQ(LogRecordSize(4), 0u);
  EXPECT_TRUE(EncodeLogRec(test::MakeLine(1), 4).empty());
}

TEST(LogCodec, RoundTripsThroughTheReaderForEveryVersion) {
  for (int version = 1; version <= 3; ++version) {
    SCOPED_TRACE(version);
    const LogRec original = RandomRecord(77 + version);
    const std::vector<std::uint8_t> bytes = EncodeLogRec(original, version);
    ASSERT_EQ(bytes.size(), LogRecordSize(version));
    // The final word is never written with data.
    for (std::size_t i = bytes.size() - 4; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);

    LogRec decoded;
    // The fill pattern exposes a field that decoding forgets: whatever a version does not carry
    // must come back as zero, not as the old contents.
    std::memset(&decoded, 0xAB, sizeof decoded);
    ASSERT_TRUE(DecodeLogRec(bytes, version, decoded));

    LogRec expected = original;
    if (version == 2) expected.TrailerTail = {};  // not carried by version 2
    if (version == 3) {                           // nor DiagCounters 8..11 by version 3
      for (int i = 8; i < 12; ++i) expected.DiagCounters[i] = 0;
    }
    EXPECT_TRUE(SameBytes(decoded, expected));
    if (version != 2) {
      EXPECT_EQ(decoded.TrailerTail, original.TrailerTail);
    }
    EXPECT_EQ(decoded.DiagCounters[7], original.DiagCounters[7]);
    EXPECT_EQ(decoded.ScanTiming, original.ScanTiming);
  }
}

// The twelve counters start at LogRec byte 40, so numbers 8 to 11 take bytes 72..87. Leaving out
// these 16 bytes brings byte 88 down to file byte 72 and the samples from 144 down to 128.
TEST(LogCodec, Version3HeaderLacksDiagCountersEightToEleven) {
  LogRec rec = test::MakeLine(5);
  for (int i = 0; i < 12; ++i) rec.DiagCounters[i] = 1000 + i;
  const std::vector<std::uint8_t> bytes = EncodeLogRec(rec, 3);
  // File bytes 72..75 hold LogRec bytes 88..91, the first carried bytes after the counters.
  rec.Carried88 = {9, 8, 7, 6, 5, 4, 3, 2};
  const std::vector<std::uint8_t> with_carried = EncodeLogRec(rec, 3);
  EXPECT_EQ(with_carried[72], 9);
  EXPECT_EQ(with_carried[79], 2);
  // Samples start at byte 128: sample 0 of MakeLine is -100.
  EXPECT_EQ(bytes[128], static_cast<std::uint8_t>(-100 & 0xFF));
  // As a 16-bit word -100 is 0xFF9C, stored low byte first: 0x9C, then 0xFF.
  EXPECT_EQ(bytes[129], 0xFF);
}

TEST(LogCodec, SamplesAreSignExtendedFromLittleEndianWords) {
  std::vector<std::uint8_t> bytes = EncodeLogRec(test::MakeLine(1), 1);
  // Low byte first: {0x00, 0x80} is 0x8000, the most negative sample, and {0xFF, 0x7F} is 0x7FFF,
  // the most positive. They catch decoding that zero-extends or swaps the bytes.
  const std::uint8_t words[][2] = {{0xFF, 0xFF}, {0x00, 0x80}, {0xFF, 0x7F}, {0x34, 0x12}};
  for (int i = 0; i < 4; ++i) {
    bytes[144 + 2 * i] = words[i][0];
    bytes[144 + 2 * i + 1] = words[i][1];
  }
  // The last scan B sample.
  bytes[144 + 2 * 3359] = 0x00;
  // Sample 3359 takes bytes 6862 and 6863, directly before the image line.
  bytes[144 + 2 * 3359 + 1] = 0x80;
  LogRec rec;
  ASSERT_TRUE(DecodeLogRec(bytes, 1, rec));
  EXPECT_EQ(rec.Samples[0], -1);
  EXPECT_EQ(rec.Samples[1], -32768);
  EXPECT_EQ(rec.Samples[2], 32767);
  EXPECT_EQ(rec.Samples[3], 0x1234);
  EXPECT_EQ(rec.Samples[3359], -32768);
}

TEST(LogCodec, HeaderFieldsAreLittleEndianAtTheirOffsets) {
  LogRec rec = test::MakeLine(0x01020304);
  rec.Heading = 0xA1B2;
  rec.ScanTiming = -2;
  const std::vector<std::uint8_t> bytes = EncodeLogRec(rec, 1);
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[3], 0x01);
  EXPECT_EQ(bytes[4 + 3], 0x3F);  // 1.0f = 0x3F800000
  EXPECT_EQ(bytes[130], 0xB2);
  EXPECT_EQ(bytes[131], 0xA1);
  EXPECT_EQ(bytes[140], 0xFE);
  EXPECT_EQ(bytes[143], 0xFF);
}

TEST(LogCodec, ShortBufferOrUnknownVersionLeavesRecordUntouched) {
  const std::vector<std::uint8_t> bytes = EncodeLogRec(test::MakeLine(9), 1);
  LogRec rec = test::MakeLine(42);
  // One byte less than a version 1 record needs; the size is tested before anything is stored in
  // rec.
  EXPECT_FALSE(DecodeLogRec(std::span(bytes).first(8559), 1, rec));
  EXPECT_FALSE(DecodeLogRec(bytes, 0, rec));
  EXPECT_EQ(rec.LineIndex, 42u);
}

TEST(LogCodec, DerivedValuesUseTheSinglePrecisionHundredth) {
  LogRec rec = test::MakeLine(1);
  rec.Heading = 18000;
  // The float 0.01f is slightly below 0.01, so 18000 hundredths give 179.999996 and not 180.
  // Scaling with the double 0.01 would fail here.
  EXPECT_NEAR(rec.HeadingDegrees(), 179.9999960, 1e-7);
  EXPECT_LT(rec.HeadingDegrees(), 180.0);
  rec.Latitude = 3600 * 1000;
  EXPECT_DOUBLE_EQ(rec.LatitudeDegrees(), 1.0);
  rec.ScanTiming = 4000;
  // -240 / 4000 = -0.06, times 210 gives -12.6.
  EXPECT_DOUBLE_EQ(rec.EarlyLogAngle(), -240.0 / 4000 * 210.0);
}

struct PlausibilityCase {
  const char* name;
  void (*change)(LogRec&);
  bool plausible;
};

// The fields hold scaled integers: hundredths of a degree for angles, centimetres for altitude,
// thousandths of an arc second for position. Each limit itself is accepted and the next
// representable value beyond it is refused. NaN must be refused too, though it compares false with
// both gain limits.
TEST(LogCodec, PlausibilityRangesAndTheirEdges) {
  const PlausibilityCase cases[] = {
      {"all in range", [](LogRec&) {}, true},
      {"gain 0.05", [](LogRec& r) { r.Gain = 0.05f; }, false},
      {"gain 0.1f", [](LogRec& r) { r.Gain = 0.1f; }, true},
      {"gain just below 0.1f", [](LogRec& r) { r.Gain = std::nextafter(0.1f, 0.0f); }, false},
      {"gain 50", [](LogRec& r) { r.Gain = 50.0f; }, true},
      {"gain above 50", [](LogRec& r) { r.Gain = std::nextafter(50.0f, 100.0f); }, false},
      {"gain NaN", [](LogRec& r) { r.Gain = std::numeric_limits<float>::quiet_NaN(); }, false},
      {"heading 360.00", [](LogRec& r) { r.Heading = 36000; }, true},
      {"heading 360.01", [](LogRec& r) { r.Heading = 36001; }, false},
      {"altitude 0", [](LogRec& r) { r.Altitude = 0; }, true},
      {"altitude -1 cm", [](LogRec& r) { r.Altitude = -1; }, false},
      {"altitude 50000 m", [](LogRec& r) { r.Altitude = 5000000; }, true},
      {"altitude above 50000 m", [](LogRec& r) { r.Altitude = 5000001; }, false},
      {"latitude -90", [](LogRec& r) { r.Latitude = -90 * 3600 * 1000; }, true},
      {"latitude above 90", [](LogRec& r) { r.Latitude = 90 * 3600 * 1000 + 1; }, false},
      {"longitude 180", [](LogRec& r) { r.Longitude = 180 * 3600 * 1000; }, true},
      {"longitude below -180", [](LogRec& r) { r.Longitude = -180 * 3600 * 1000 - 1; }, false},
      {"pitch -50", [](LogRec& r) { r.Pitch = -5000; }, true},
      {"pitch 50.01", [](LogRec& r) { r.Pitch = 5001; }, false},
      {"roll 90", [](LogRec& r) { r.Roll = 9000; }, true},
      {"roll -90.01", [](LogRec& r) { r.Roll = -9001; }, false},
  };
  for (const PlausibilityCase& c : cases) {
    // A fresh record for each case, so that only the changed field can decide the result.
    LogRec rec = test::MakeLine(1);
    c.change(rec);
    EXPECT_EQ(IsPlausible(rec), c.plausible) << c.name;
  }
}

// The gain of 0.05 triggers the shift: every word up to SkipMarker takes the value of the word
// after it, whatever the field types. Distinct marker values at the field borders show where each
// word lands.
TEST(LogCodec, ImplausibleRecordMovesOneWordTowardItsStart) {
  LogRec rec = test::MakeLine(7);
  rec.Gain = 0.05f;
  rec.Samples[0] = -5;
  rec.Samples[3359] = 1234;
  rec.ImageLine[0] = 17;
  rec.SkipMarker = 3;
  rec.TrailerTail = {0x11111111, 0x22222222};
  const LogRec before = rec;

  ASSERT_TRUE(ApplyPlausibilityCheck(rec));
  EXPECT_EQ(rec.LineIndex, std::bit_cast<std::uint32_t>(0.05f));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(rec.Gain), static_cast<std::uint32_t>(before.Level));
  // Two 16-bit words move into the 32-bit altitude, and so on down the record.
  EXPECT_EQ(rec.Altitude,
            static_cast<std::int32_t>(
                static_cast<std::uint16_t>(before.Pitch) |
                (static_cast<std::uint32_t>(static_cast<std::uint16_t>(before.Roll)) << 16)));
  EXPECT_EQ(rec.ScanTiming, before.Samples[0]);
  EXPECT_EQ(rec.Samples[3358], 1234);
  // The first four ImageLine bytes become the last sample.
  EXPECT_EQ(static_cast<std::uint32_t>(rec.Samples[3359]) & 0xFF, 17u);
  // Index 1676 starts the last word of the 1680-byte image line, which receives SkipMarker.
  EXPECT_EQ(rec.ImageLine[1679 - 4 + 1], 3);  // SkipMarker's low byte
  // The first TrailerTail word is copied, not moved, so afterwards it stands in both places.
  EXPECT_EQ(static_cast<std::uint32_t>(rec.SkipMarker), 0x11111111u);
  // Bytes 15268..15279 keep their values.
  EXPECT_EQ(rec.TrailerTail, before.TrailerTail);
  EXPECT_EQ(rec.Carried15276, before.Carried15276);
}

TEST(LogCodec, PlausibleRecordIsLeftAlone) {
  LogRec rec = test::MakeLine(7);
  rec.Heading = 36000;
  const LogRec before = rec;
  EXPECT_FALSE(ApplyPlausibilityCheck(rec));
  EXPECT_TRUE(SameBytes(rec, before));
}

}  // namespace
}  // namespace cg
