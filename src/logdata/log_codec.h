// The on-disk log record in its three file versions, and the little-endian image of LogRec.
// Decoding and encoding go byte by byte, so files read and write alike on any host.
//
// Record layout per version (byte offsets within one record):
//            size  header          samples (3360 x int16)  trailer          final word
//   v1       8560  0..143          144..6863               6864..8555       8556..8559
//   v2       8552  0..143          144..6863               6864..8547       8548..8551
//   v3       8544  0..127          128..6847               6848..8539       8540..8543
// The v1/v2 header is LogRec bytes 0..143; v3 lacks LogRec bytes 72..87 (DiagCounters 8..11).
// The trailer is LogRec bytes 13584 onward; v2 lacks the last 8 of them (TrailerTail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "logdata/log_rec.h"

namespace cg {

inline constexpr std::size_t kRecordBytesV1 = 8560;
inline constexpr std::size_t kRecordBytesV2 = 8552;
inline constexpr std::size_t kRecordBytesV3 = 8544;
inline constexpr std::size_t kMaxRecordBytes = kRecordBytesV1;

// Bytes of one on-disk record of a file version (1, 2 or 3); 0 for any other version.
std::size_t LogRecordSize(int version);

// The 15280-byte little-endian image of a LogRec, and back.
void LogRecToBytes(const LogRec& rec, std::span<std::uint8_t, kLogRecBytes> out);
void LogRecFromBytes(std::span<const std::uint8_t, kLogRecBytes> bytes, LogRec& rec);

// Writes `rec` as one record of file version 1, 2 or 3 into `out`, which must hold exactly
// LogRecordSize(version) bytes. Samples keep their low 16 bits; fields the version does not
// carry are dropped; the final word is 0. False (nothing written) for another version or size.
bool EncodeLogRec(const LogRec& rec, int version, std::span<std::uint8_t> out);
// The same into a new buffer; empty for an unsupported version.
std::vector<std::uint8_t> EncodeLogRec(const LogRec& rec, int version);

// Widens one on-disk record of `version` into `rec` (all fields the version does not carry are
// 0). No plausibility check. False, `rec` untouched, for another version or a short buffer.
bool DecodeLogRec(std::span<const std::uint8_t> bytes, int version, LogRec& rec);

// True when gain, altitude, heading, latitude, longitude, pitch and roll lie in their ranges.
bool IsPlausible(const LogRec& rec);
// A record whose navigation values are implausible was recorded one word late: its contents
// move toward the start by 4 bytes (image bytes 4..15271 to 0..15267); 15268..15279 stay.
void ShiftOneWord(LogRec& rec);
// Shifts an implausible record; returns whether it did.
bool ApplyPlausibilityCheck(LogRec& rec);

}  // namespace cg
