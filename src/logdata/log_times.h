// When a log's lines were scanned.
//
// A log's name starts with a minute, yymodd_hhmi, read on the clocks of the mission's time zone
// (the machine's when the mission has none). The line counter (LineIndex) counts the scanner's
// lines from that minute: counter 0 is the name's minute, and the count runs on through every
// run of the mission, whose logs share the minute, at the scanner's line rate of
// 1.008e6 / ScanTiming lines a second (200 at the usual ScanTiming of 5040). So a line was
// scanned LineIndex / rate seconds after the name's minute, and a run that starts 18 minutes
// after another one starts with a counter 216,000 higher. The simulator writes its logs so.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "platform/time_zone.h"

namespace cg {

// The scanner's clock: a line takes ScanTiming ticks of it.
inline constexpr double kScanClockHz = 1.008e6;

// The wall-clock minute a log's name gives (YYMMDD_HHMM_name_n, year 2000 + YY, seconds 0);
// missing or non-numeric fields count as 0 and the fields are then carried as a calendar
// carries them (month 0 is December of the year before).
CivilTime LogNameTime(const std::string& path);
// Whether the name starts with the digits YYMMDD_HHMM.
bool NameHasStartTime(const std::string& path);
// The instant the name's minute is in `zone`.
std::time_t LogStartTimeFromName(const std::string& path, const TimeZone& zone);

// Lines a second at a ScanTiming (ticks of the scanner's clock per line); 0 for no timing.
double LinesPerSecond(std::int32_t scan_timing);
// The scan rate of a run: the rate of the ScanTiming most of its lines carry (the median), so
// that a few odd records cannot change it; 0 when none has a timing.
double RunLinesPerSecond(std::span<const std::int32_t> scan_timings);
// Seconds from the name's minute to the line with counter `line_index`; 0 without a rate.
double SecondsAfterNameTime(std::uint32_t line_index, double lines_per_second);

}  // namespace cg
