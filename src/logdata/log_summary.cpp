/*
 * Replays a log from start to end and boils its lines down to counts, ranges, a scan rate and a
 * mean track, then puts these into text. SummarizeLog sets the facts about the file first, then
 * passes the replayed lines through HandOutNewLines to an Accumulator, which writes into the same
 * LogSummary as it goes. The rate and the mean track need the whole run, so they are worked out in
 * Finish. LogSummaryText needs just the filled summary and chooses its lines by what the replay
 * found.
 */
#include "logdata/log_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numbers>
#include <vector>

#include "logdata/cindral_dsp_log.h"
#include "logdata/log_codec.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {

namespace {

// Keeps a reference to the summary it fills, so the summary must outlive it. Finish belongs after
// the last Add.
class Accumulator {
 public:
  explicit Accumulator(LogSummary& summary) : s_(summary) {}

  void Add(const LogRec& line) {
    if (s_.image_lines == 0) s_.first_line_index = line.LineIndex;
    s_.last_line_index = line.LineIndex;
    ++s_.image_lines;
    scan_timings_.push_back(line.ScanTiming);
    // A line with missing data still gives its position below; just the no-navigation flag ends
    // the work on a line early.
    if ((line.StatusFlags & kStatusMissingData) != 0) ++s_.missing_data_lines;
    if ((line.StatusFlags & kStatusNoNavData) != 0) {
      ++s_.no_nav_lines;
      return;
    }
    const double lat = line.LatitudeDegrees();
    const double lon = line.LongitudeDegrees();
    const double alt = line.AltitudeMetres();
    // The first position replaces the zero defaults; without this a log flown between 35 and 36
    // degrees would report a minimum of 0.
    if (s_.nav_lines == 0) {
      s_.min_latitude = s_.max_latitude = lat;
      s_.min_longitude = s_.max_longitude = lon;
      s_.min_altitude = s_.max_altitude = alt;
    }
    ++s_.nav_lines;
    s_.min_latitude = std::min(s_.min_latitude, lat);
    s_.max_latitude = std::max(s_.max_latitude, lat);
    s_.min_longitude = std::min(s_.min_longitude, lon);
    s_.max_longitude = std::max(s_.max_longitude, lon);
    s_.min_altitude = std::min(s_.min_altitude, alt);
    s_.max_altitude = std::max(s_.max_altitude, alt);
    // Tracks are directions: averaged as unit vectors so 359 and 1 give 0, not 180.
    const double track = line.TrackDegrees() * std::numbers::pi / 180.0;
    east_ += std::sin(track);
    north_ += std::cos(track);
  }

  void Finish() {
    s_.lines_per_second = RunLinesPerSecond(scan_timings_);
    if (s_.nav_lines == 0) return;
    // A track counts clockwise from north, so east goes in as the first argument: due west sums to
    // east -1, north 0, which gives -90 and, after the step below, 270.
    double mean = std::atan2(east_, north_) * 180.0 / std::numbers::pi;
    if (mean < 0) mean += 360.0;
    s_.mean_track = mean;
  }

 private:
  LogSummary& s_;
  double east_ = 0;
  double north_ = 0;
  std::vector<std::int32_t> scan_timings_;
};

void HandOutNewLines(CindralDspLog& log, LogRec& line, Accumulator& lines) {
  // Ages count down, so three new lines are fetched as 2, 1, 0, the oldest first; the first and
  // last line index depend on this order.
  for (int age = log.GetNumNewImageLines() - 1; age >= 0; --age) {
    log.GetPriorImageLine(age, line);
    lines.Add(line);
  }
}

}  // namespace

LogSummary SummarizeLog(const std::string& path, MessageSink& messages, const TimeZone& zone) {
  LogSummary summary;
  NullCaptionSink caption;
  CindralDspLog log(messages, caption);
  log.SetTimeZone(zone);
  summary.time_zone = zone.Description();
  log.OnFileOpen(path);
  if (!log.IsOpen) return summary;
  summary.opened = true;
  summary.file_version = log.FileVersion();
  summary.early_log = log.IsEarlyLog();
  summary.file_bytes = FileSize(path);
  summary.start_time = log.GetLogStartTime();
  summary.start_offset_s = zone.OffsetAt(summary.start_time);
  summary.name_has_start_time = NameHasStartTime(path);
  // An unsupported version has a record size of 0, which the division and remainder below cannot
  // take.
  if (summary.file_version == 0) return summary;
  const std::uint64_t record_bytes = LogRecordSize(summary.file_version);
  // With 8560-byte records, a file of 17,200 bytes gives 2 records and 80 partial bytes.
  summary.records = summary.file_bytes / record_bytes;
  summary.partial_bytes = summary.file_bytes % record_bytes;

  Accumulator lines(summary);
  auto line = std::make_unique<LogRec>();
  bool ended = false;
  while (!ended) {
    // Lines are collected before each advance, so those already present after opening are counted
    // too.
    HandOutNewLines(log, *line, lines);
    ended = log.DoNextFwdCycle(0);
  }
  // The last advance may still have stored long-timed marker records before the end.
  HandOutNewLines(log, *line, lines);
  lines.Finish();
  return summary;
}

std::string LogSummaryText(const LogSummary& s) {
  std::string text;
  char line[160];
  const auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    text += line;
  };
  if (!s.opened) return "  not opened\n";
  if (s.file_version == 0) {
    add("  version: unsupported record size (%llu bytes is no multiple of 8560, 8552 or 8544)\n",
        static_cast<unsigned long long>(s.file_bytes));
  } else {
    add("  version: %d (%zu-byte records)\n", s.file_version, LogRecordSize(s.file_version));
  }
  add("  early log: %s\n", s.early_log ? "yes" : "no");
  // The cast matches %llu: variadic arguments are not converted to the format's type, and uint64_t
  // may be unsigned long.
  add("  records: %llu\n", static_cast<unsigned long long>(s.records));
  add("  image lines: %llu\n", static_cast<unsigned long long>(s.image_lines));
  if (s.image_lines > 0) {
    add("  line index: %lu .. %lu\n", static_cast<unsigned long>(s.first_line_index),
        static_cast<unsigned long>(s.last_line_index));
  } else {
    add("  line index: none\n");
  }
  add("  missing data lines: %llu\n", static_cast<unsigned long long>(s.missing_data_lines));
  add("  no nav data lines: %llu\n", static_cast<unsigned long long>(s.no_nav_lines));
  // The name's minute as named, with the offset of the zone it was read in, and in UTC.
  const CivilTime named = UtcCivil(s.start_time + s.start_offset_s);
  add("  start time: %04d-%02d-%02d %02d:%02d:%02d %s = %s, the name read in %s%s\n", named.year,
      named.month, named.day, named.hour, named.minute, named.second,
      OffsetText(s.start_offset_s).c_str(), IsoUtcText(s.start_time).c_str(), s.time_zone.c_str(),
      s.name_has_start_time ? "" : " (the name does not start with YYMMDD_HHMM)");
  // Without a rate each line would seem to be scanned at the name's minute, so the line is left
  // out.
  if (s.image_lines > 0 && s.lines_per_second > 0.0) {
    // The line counter counts from the name's minute (log_times.h).
    const auto at = [&](std::uint32_t index) {
      // The cast drops the fraction: index 300 at 200 lines a second is 1.5 s, shown as 1 s.
      return s.start_time +
             static_cast<std::time_t>(SecondsAfterNameTime(index, s.lines_per_second));
    };
    add("  scanned: %s .. %s (%.1f lines a second)\n", IsoUtcText(at(s.first_line_index)).c_str(),
        IsoUtcText(at(s.last_line_index)).c_str(), s.lines_per_second);
  }
  if (s.nav_lines == 0) {
    add("  position: no navigation data\n");
    return text;
  }
  add("  latitude: %.6f .. %.6f deg\n", s.min_latitude, s.max_latitude);
  add("  longitude: %.6f .. %.6f deg\n", s.min_longitude, s.max_longitude);
  add("  altitude: %.2f .. %.2f m\n", s.min_altitude, s.max_altitude);
  add("  mean track: %.2f deg\n", s.mean_track);
  return text;
}

}  // namespace cg
