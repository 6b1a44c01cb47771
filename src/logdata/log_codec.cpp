/*
 * Converts scan lines between the on-disk record, the 15280-byte image and LogRec. Header and
 * trailer pass through one pair of field-by-field routines each, which work at image offsets; the
 * on-disk paths put local buffers in between to drop or zero-fill what a version lacks. Samples
 * are handled apart because they take 16 bits on disk and 32 in the image. DecodeLogRec leaves the
 * values unjudged, so ApplyPlausibilityCheck has to run after it, and that repairs a record by way
 * of the image.
 */
#include "logdata/log_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace cg {
namespace {

constexpr std::size_t kHeaderBytes = 144;      // LogRec 0..143
constexpr std::size_t kSamplesOffset = 144;    // LogRec Samples
// The samples take 3360 * 4 = 13440 bytes in the image, and 144 + 13440 = 13584.
constexpr std::size_t kTrailerOffset = 13584;  // LogRec ImageLine onward
constexpr std::size_t kTrailerImageBytes = kLogRecBytes - kTrailerOffset;  // 1696
constexpr std::size_t kV3MissingOffset = 72;  // v3 header lacks LogRec 72..87
constexpr std::size_t kV3MissingBytes = 16;

// The sizes must satisfy record = header + 6720 sample bytes + trailer + 4 for the final word; for
// version 3 that is 128 + 6720 + 1692 + 4 = 8544.
struct Layout {
  std::size_t record_bytes;
  std::size_t header_bytes;
  std::size_t trailer_bytes;
};

// Header and trailer byte counts present in the file, per version (index 1..3).
constexpr Layout kLayouts[4] = {{0, 0, 0},
                                {kRecordBytesV1, 144, 1692},
                                {kRecordBytesV2, 144, 1684},
                                {kRecordBytesV3, 128, 1692}};

// Slot 0 of the table is a filler so that the version serves directly as the index. Callers must
// test for nullptr before using the result.
const Layout* LayoutOf(int version) {
  return version >= 1 && version <= 3 ? &kLayouts[version] : nullptr;
}

std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t GetS32(const std::uint8_t* p) { return static_cast<std::int32_t>(Get32(p)); }
// The cast restores the sign: bytes FF FF read as 65535 and become -1.
std::int16_t GetS16(const std::uint8_t* p) { return static_cast<std::int16_t>(Get16(p)); }
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
void PutS32(std::uint8_t* p, std::int32_t v) { Put32(p, static_cast<std::uint32_t>(v)); }
void PutS16(std::uint8_t* p, std::int16_t v) { Put16(p, static_cast<std::uint16_t>(v)); }

// The length comes from the array type, so resizing a field changes how many bytes are copied.
template <std::size_t N>
void GetBytes(const std::uint8_t* p, std::array<std::uint8_t, N>& out) {
  std::copy_n(p, N, out.begin());
}
template <std::size_t N>
void PutBytes(std::uint8_t* p, const std::array<std::uint8_t, N>& in) {
  std::copy_n(in.begin(), N, p);
}

// Header: LogRec image bytes 0..143.
void DecodeHeader(const std::uint8_t* h, LogRec& r) {
  r.LineIndex = Get32(h + 0);
  // Takes over the bit pattern instead of converting the number, so an out-of-range gain stays
  // visible to IsPlausible.
  r.Gain = std::bit_cast<float>(Get32(h + 4));
  r.Level = GetS32(h + 8);
  r.Word12 = GetS32(h + 12);
  r.Word16 = GetS32(h + 16);
  r.Word20 = GetS32(h + 20);
  r.Word24 = GetS32(h + 24);
  r.VhInterval = GetS32(h + 28);
  r.VhOverride = GetS32(h + 32);
  r.VhOverrideOn = GetS32(h + 36);
  for (std::size_t i = 0; i < r.DiagCounters.size(); ++i) {
    r.DiagCounters[i] = GetS32(h + 40 + 4 * i);
  }
  GetBytes(h + 88, r.Carried88);
  r.FifoOverruns = GetS32(h + 96);
  r.FireThreshold = GetS32(h + 100);
  GetBytes(h + 104, r.Carried104);
  r.Latitude = GetS32(h + 112);
  r.Longitude = GetS32(h + 116);
  r.Altitude = GetS32(h + 120);
  r.Pitch = GetS16(h + 124);
  r.Roll = GetS16(h + 126);
  r.Speed = GetS16(h + 128);
  r.Heading = Get16(h + 130);
  r.StatusFlags = Get16(h + 132);
  r.Track = Get16(h + 134);
  GetBytes(h + 136, r.Carried136);
  r.ScanTiming = GetS32(h + 140);
}

// Mirrors DecodeHeader offset for offset, and the two must change together. It fills all 144
// bytes, which is why callers may pass an uninitialised buffer.
void EncodeHeader(const LogRec& r, std::uint8_t* h) {
  Put32(h + 0, r.LineIndex);
  Put32(h + 4, std::bit_cast<std::uint32_t>(r.Gain));
  PutS32(h + 8, r.Level);
  PutS32(h + 12, r.Word12);
  PutS32(h + 16, r.Word16);
  PutS32(h + 20, r.Word20);
  PutS32(h + 24, r.Word24);
  PutS32(h + 28, r.VhInterval);
  PutS32(h + 32, r.VhOverride);
  PutS32(h + 36, r.VhOverrideOn);
  for (std::size_t i = 0; i < r.DiagCounters.size(); ++i) {
    PutS32(h + 40 + 4 * i, r.DiagCounters[i]);
  }
  PutBytes(h + 88, r.Carried88);
  PutS32(h + 96, r.FifoOverruns);
  PutS32(h + 100, r.FireThreshold);
  PutBytes(h + 104, r.Carried104);
  PutS32(h + 112, r.Latitude);
  PutS32(h + 116, r.Longitude);
  PutS32(h + 120, r.Altitude);
  PutS16(h + 124, r.Pitch);
  PutS16(h + 126, r.Roll);
  PutS16(h + 128, r.Speed);
  Put16(h + 130, r.Heading);
  Put16(h + 132, r.StatusFlags);
  Put16(h + 134, r.Track);
  PutBytes(h + 136, r.Carried136);
  PutS32(h + 140, r.ScanTiming);
}

// Trailer: LogRec image bytes 13584..15279.
void DecodeTrailer(const std::uint8_t* t, LogRec& r) {
  GetBytes(t, r.ImageLine);
  // Trailer offsets count from image byte 13584, so 1680 here is image byte 15264.
  r.SkipMarker = GetS32(t + 1680);
  r.TrailerTail[0] = Get32(t + 1684);
  r.TrailerTail[1] = Get32(t + 1688);
  GetBytes(t + 1692, r.Carried15276);
}

void EncodeTrailer(const LogRec& r, std::uint8_t* t) {
  PutBytes(t, r.ImageLine);
  PutS32(t + 1680, r.SkipMarker);
  Put32(t + 1684, r.TrailerTail[0]);
  Put32(t + 1688, r.TrailerTail[1]);
  PutBytes(t + 1692, r.Carried15276);
}

// Compares as the recorder did: the value rounded to single precision.
bool InFloatRange(double value, float low, float high) {
  // Heading 36000 gives about 359.999992 in double precision, rounds to 360.0f and passes; 36001
  // gives about 360.01 and fails.
  const float v = static_cast<float>(value);
  return v >= low && v <= high;  // false for NaN
}

}  // namespace

std::size_t LogRecordSize(int version) {
  const Layout* layout = LayoutOf(version);
  return layout != nullptr ? layout->record_bytes : 0;
}

// Samples keep their full 32 bits here, unlike in the on-disk form, so LogRecFromBytes restores
// them unchanged.
void LogRecToBytes(const LogRec& rec, std::span<std::uint8_t, kLogRecBytes> out) {
  EncodeHeader(rec, out.data());
  for (int i = 0; i < kSamplesPerLine; ++i) {
    PutS32(out.data() + kSamplesOffset + 4 * i, rec.Samples[i]);
  }
  EncodeTrailer(rec, out.data() + kTrailerOffset);
}

void LogRecFromBytes(std::span<const std::uint8_t, kLogRecBytes> bytes, LogRec& rec) {
  DecodeHeader(bytes.data(), rec);
  for (int i = 0; i < kSamplesPerLine; ++i) {
    rec.Samples[i] = GetS32(bytes.data() + kSamplesOffset + 4 * i);
  }
  DecodeTrailer(bytes.data() + kTrailerOffset, rec);
}

bool EncodeLogRec(const LogRec& rec, int version, std::span<std::uint8_t> out) {
  const Layout* layout = LayoutOf(version);
  if (layout == nullptr || out.size() != layout->record_bytes) return false;
  std::uint8_t* p = out.data();

  std::uint8_t header[kHeaderBytes];
  EncodeHeader(rec, header);
  // Version 3 closes the gap: image bytes 0..71 are followed directly by 88..143, giving 72 + 56 =
  // 128 bytes.
  if (version == 3) {
    std::copy_n(header, kV3MissingOffset, p);
    std::copy(header + kV3MissingOffset + kV3MissingBytes, header + kHeaderBytes,
              p + kV3MissingOffset);
  } else {
    std::copy_n(header, kHeaderBytes, p);
  }
  p += layout->header_bytes;

  for (int i = 0; i < kSamplesPerLine; ++i, p += 2) {
    // A sample outside the int16 range wraps: 40000 is stored as 0x9C40 and decodes as -25536.
    Put16(p, static_cast<std::uint16_t>(static_cast<std::uint32_t>(rec.Samples[i]) & 0xFFFFu));
  }

  std::uint8_t trailer[kTrailerImageBytes];
  EncodeTrailer(rec, trailer);
  // Only the front of the trailer is kept. Versions 1 and 3 lose Carried15276; version 2 stops
  // after SkipMarker, at 1680 + 4 = 1684 bytes.
  std::copy_n(trailer, layout->trailer_bytes, p);
  p += layout->trailer_bytes;
  std::fill(p, out.data() + out.size(), std::uint8_t{0});  // the final word
  return true;
}

// The buffer is sized by LogRecordSize, so the exact size test in the span overload holds; size 0
// marks an unsupported version.
std::vector<std::uint8_t> EncodeLogRec(const LogRec& rec, int version) {
  std::vector<std::uint8_t> bytes(LogRecordSize(version));
  if (bytes.empty() || !EncodeLogRec(rec, version, std::span<std::uint8_t>(bytes))) return {};
  return bytes;
}

// A longer buffer is accepted and its excess ignored, whereas encoding demands the exact size.
// Both tests come before the first write to the record.
bool DecodeLogRec(std::span<const std::uint8_t> bytes, int version, LogRec& rec) {
  const Layout* layout = LayoutOf(version);
  if (layout == nullptr || bytes.size() < layout->record_bytes) return false;
  const std::uint8_t* p = bytes.data();

  // Zeroing matters for version 3, where bytes 72..87 are not filled from the file and must decode
  // as 0.
  std::uint8_t header[kHeaderBytes] = {};
  if (version == 3) {
    std::copy_n(p, kV3MissingOffset, header);
    std::copy_n(p + kV3MissingOffset, layout->header_bytes - kV3MissingOffset,
                header + kV3MissingOffset + kV3MissingBytes);
  } else {
    std::copy_n(p, kHeaderBytes, header);
  }
  DecodeHeader(header, rec);
  p += layout->header_bytes;

  for (int i = 0; i < kSamplesPerLine; ++i, p += 2) rec.Samples[i] = GetS16(p);

  // The bytes past the version's trailer stay zero, which gives Carried15276 and, for version 2,
  // TrailerTail their 0 values.
  std::uint8_t trailer[kTrailerImageBytes] = {};
  std::copy_n(p, layout->trailer_bytes, trailer);
  DecodeTrailer(trailer, rec);
  return true;
}

// The raw words can hold far more than these limits, for instance a heading up to 655.35 degrees,
// so misplaced data can be noticed. A NaN gain fails both comparisons and counts as implausible.
bool IsPlausible(const LogRec& rec) {
  return (rec.Gain >= 0.1f && rec.Gain <= 50.0f) &&
         InFloatRange(rec.AltitudeMetres(), 0.0f, 50000.0f) &&
         InFloatRange(rec.HeadingDegrees(), 0.0f, 360.0f) &&
         (rec.LatitudeDegrees() >= -90.0 && rec.LatitudeDegrees() <= 90.0) &&
         (rec.LongitudeDegrees() >= -180.0 && rec.LongitudeDegrees() <= 180.0) &&
         InFloatRange(rec.PitchDegrees(), -50.0f, 50.0f) &&
         InFloatRange(rec.RollDegrees(), -90.0f, 90.0f);
}

// Works on the image because the shift crosses field borders: Level's word becomes Gain, and
// Samples[0] lands in ScanTiming. The old LineIndex is lost. TrailerTail[0] is copied into
// SkipMarker and also stays in place, as the move ends at byte 15267.
void ShiftOneWord(LogRec& rec) {
  std::array<std::uint8_t, kLogRecBytes> image;
  LogRecToBytes(rec, image);
  // Source and destination overlap, which memmove allows and memcpy does not.
  std::memmove(image.data(), image.data() + 4, 15272 - 4);
  LogRecFromBytes(image, rec);
}

// The shifted record is not tested again, so true means only that a shift took place. Calling this
// twice moves a record that is still implausible by a second word.
bool ApplyPlausibilityCheck(LogRec& rec) {
  if (IsPlausible(rec)) return false;
  ShiftOneWord(rec);
  return true;
}

}  // namespace cg
