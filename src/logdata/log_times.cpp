/*
 * Turns the digits of a log's name into a start time, and line counters into seconds after it. The
 * scan rate that links the two comes from the run's timings, and 0 stands for an unknown rate
 * throughout.
 */
#include "logdata/log_times.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "util/paths.h"

namespace cg {
namespace {

// Leading decimal digits of text characters [first, first + 2); 0 when there are none.
int TwoDigitField(std::string_view text, std::size_t first) {
  // Stops at the first non-digit, so "7_" gives 7 and "_7" gives 0.
  int value = 0;
  for (std::size_t i = first; i < first + 2 && i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

CivilTime LogNameTime(const std::string& path) {
  const std::string title = FileTitle(path);
  std::tm fields{};
  // tm_year counts from 1900, so a field of 24 becomes 124.
  fields.tm_year = 2000 + TwoDigitField(title, 0) - 1900;
  fields.tm_mon = TwoDigitField(title, 2) - 1;
  fields.tm_mday = TwoDigitField(title, 4);
  fields.tm_hour = TwoDigitField(title, 7);
  fields.tm_min = TwoDigitField(title, 9);
  // timegm only carries the fields over (month 0 into the year before, day 0 into the month
  // before); no zone is involved.
  return UtcCivil(timegm(&fields));
}

bool NameHasStartTime(const std::string& path) {
  const std::string title = FileTitle(path);
  // The length test comes first, as it keeps the indexes up to 10 inside the title. Just the
  // digits' places are checked, so month 99 passes.
  if (title.size() < 11 || title[6] != '_') return false;
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10}) {
    if (title[i] < '0' || title[i] > '9') return false;
  }
  return true;
}

std::time_t LogStartTimeFromName(const std::string& path, const TimeZone& zone) {
  return zone.ToUtc(LogNameTime(path));
}

double LinesPerSecond(std::int32_t scan_timing) {
  return scan_timing > 0 ? kScanClockHz / scan_timing : 0.0;
}

double RunLinesPerSecond(std::span<const std::int32_t> scan_timings) {
  // A copy, because nth_element reorders its input; lines without a timing would otherwise pull
  // the median down.
  std::vector<std::int32_t> timed;
  for (const std::int32_t t : scan_timings) {
    if (t > 0) timed.push_back(t);
  }
  if (timed.empty()) return 0.0;
  // An even count takes the upper middle: 5040 and 10080 give index 1, so 100 lines a second.
  const auto middle = timed.begin() + static_cast<std::ptrdiff_t>(timed.size() / 2);
  std::nth_element(timed.begin(), middle, timed.end());
  return LinesPerSecond(*middle);
}

double SecondsAfterNameTime(std::uint32_t line_index, double lines_per_second) {
  return lines_per_second > 0.0 ? static_cast<double>(line_index) / lines_per_second : 0.0;
}

}  // namespace cg
