// LogRec: one scan line of a scanner log, widened into the fixed in-memory record that every
// product reads, whatever the file version the line came from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace cg {

inline constexpr int kPixelsPerScan = 1680;
inline constexpr int kSamplesPerLine = 2 * kPixelsPerScan;  // scan A then scan B
inline constexpr std::size_t kLogRecBytes = 15280;

// StatusFlags bits.
inline constexpr std::uint16_t kStatusNoNavData = 2;
inline constexpr std::uint16_t kStatusMissingData = 8;  // set by the replay, not the aircraft

// ImageLine byte of a pixel without data.
inline constexpr std::uint8_t kNoDataPixel = 255;

// The navigation factor 0.01 is the single-precision constant, so 18000 hundredths of a degree
// give 179.9999960 degrees, not 180.
inline constexpr double kHundredths = static_cast<double>(0.01f);

// Byte offsets below are those of the little-endian record image (LogRecToBytes); on a
// little-endian host the struct's own layout is that image.
struct LogRec {
  std::uint32_t LineIndex;  // scan line counter, shown as "Line %ld"
  float Gain;               // factor of the 8-bit rendering, plausible 0.1..50
  std::int32_t Level;       // offset (sample counts) of the 8-bit rendering
  std::int32_t Word12;
  std::int32_t Word16;
  std::int32_t Word20;
  std::int32_t Word24;
  std::int32_t VhInterval;                    // LineIndex step between recorded lines
  std::int32_t VhOverride;                    // step used instead while VhOverrideOn is non-zero
  std::int32_t VhOverrideOn;                  // non-zero: VhOverride is in force
  std::array<std::int32_t, 12> DiagCounters;  // version 3 files carry only the first eight
  std::array<std::uint8_t, 8> Carried88;
  std::int32_t FifoOverruns;
  std::int32_t FireThreshold;
  std::array<std::uint8_t, 8> Carried104;
  std::int32_t Latitude;      // milliarcseconds, north positive
  std::int32_t Longitude;     // milliarcseconds, east positive
  std::int32_t Altitude;      // centimetres above mean sea level
  std::int16_t Pitch;         // hundredths of a degree
  std::int16_t Roll;          // hundredths of a degree
  std::int16_t Speed;         // hundredths of the navigation system's speed unit
  std::uint16_t Heading;      // hundredths of a degree
  std::uint16_t StatusFlags;  // kStatusNoNavData, kStatusMissingData
  std::uint16_t Track;        // hundredths of a degree
  std::array<std::uint8_t, 4> Carried136;
  std::int32_t ScanTiming;  // scan timing count of the scanner
  // The file's signed 16-bit samples, sign-extended: 0..1679 scan A, 1680..3359 scan B.
  std::array<std::int32_t, kSamplesPerLine> Samples;
  // 8-bit image in reverse pixel order: pixel p is byte 1679 - p; kNoDataPixel = no data.
  std::array<std::uint8_t, kPixelsPerScan> ImageLine;
  std::int32_t SkipMarker;                   // 1 or more: not an image line
  std::array<std::uint32_t, 2> TrailerTail;  // 0 for version 2 files
  std::array<std::uint8_t, 4> Carried15276;  // always 0

  // Derived values, double precision (navigation words are never used raw by products).
  double AltitudeMetres() const { return Altitude * kHundredths; }
  double HeadingDegrees() const { return Heading * kHundredths; }
  double TrackDegrees() const { return Track * kHundredths; }
  double PitchDegrees() const { return Pitch * kHundredths; }
  double RollDegrees() const { return Roll * kHundredths; }
  double SpeedValue() const { return Speed * kHundredths; }  // only ever compared with 10.0
  double LatitudeDegrees() const { return Latitude * 0.001 / 3600.0; }
  double LongitudeDegrees() const { return Longitude * 0.001 / 3600.0; }
  // Attitude correction (degrees) that the orthorectification applies to early logs only.
  double EarlyLogAngle() const { return -240.0 / ScanTiming * 210.0; }
};

static_assert(std::is_standard_layout_v<LogRec>);
static_assert(std::is_trivially_copyable_v<LogRec>);
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
static_assert(sizeof(LogRec) == kLogRecBytes);
static_assert(offsetof(LogRec, LineIndex) == 0);
static_assert(offsetof(LogRec, Gain) == 4);
static_assert(offsetof(LogRec, Level) == 8);
static_assert(offsetof(LogRec, Word12) == 12);
static_assert(offsetof(LogRec, Word16) == 16);
static_assert(offsetof(LogRec, Word20) == 20);
static_assert(offsetof(LogRec, Word24) == 24);
static_assert(offsetof(LogRec, VhInterval) == 28);
static_assert(offsetof(LogRec, VhOverride) == 32);
static_assert(offsetof(LogRec, VhOverrideOn) == 36);
static_assert(offsetof(LogRec, DiagCounters) == 40);
static_assert(offsetof(LogRec, Carried88) == 88);
static_assert(offsetof(LogRec, FifoOverruns) == 96);
static_assert(offsetof(LogRec, FireThreshold) == 100);
static_assert(offsetof(LogRec, Carried104) == 104);
static_assert(offsetof(LogRec, Latitude) == 112);
static_assert(offsetof(LogRec, Longitude) == 116);
static_assert(offsetof(LogRec, Altitude) == 120);
static_assert(offsetof(LogRec, Pitch) == 124);
static_assert(offsetof(LogRec, Roll) == 126);
static_assert(offsetof(LogRec, Speed) == 128);
static_assert(offsetof(LogRec, Heading) == 130);
static_assert(offsetof(LogRec, StatusFlags) == 132);
static_assert(offsetof(LogRec, Track) == 134);
static_assert(offsetof(LogRec, Carried136) == 136);
static_assert(offsetof(LogRec, ScanTiming) == 140);
static_assert(offsetof(LogRec, Samples) == 144);
static_assert(offsetof(LogRec, ImageLine) == 13584);
static_assert(offsetof(LogRec, SkipMarker) == 15264);
static_assert(offsetof(LogRec, TrailerTail) == 15268);
static_assert(offsetof(LogRec, Carried15276) == 15276);

}  // namespace cg
