// A whole-log summary made by replaying a log as a product does: what `cindral-ground info`
// prints, and the quickest way to see what the replay makes of a strange log.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/caption_sink.h"
#include "platform/message_sink.h"
#include "platform/time_zone.h"

namespace cg {

struct LogSummary {
  bool opened = false;   // false: the file could not be opened (nothing else is set)
  int file_version = 0;  // 0: unsupported record size
  bool early_log = false;
  std::uint64_t file_bytes = 0;
  std::uint64_t records = 0;        // whole records of the file's version
  std::uint64_t partial_bytes = 0;  // bytes after the last whole record
  std::uint64_t image_lines = 0;    // lines the replay handed out
  std::uint32_t first_line_index = 0;
  std::uint32_t last_line_index = 0;
  std::uint64_t missing_data_lines = 0;  // lines flagged "Missing data"
  std::uint64_t no_nav_lines = 0;        // lines flagged "No Nav Data"
  std::time_t start_time = 0;            // the instant of the name's minute
  bool name_has_start_time = false;      // the name starts with YYMMDD_HHMM
  int start_offset_s = 0;                // that zone's UTC offset then, seconds east
  std::string time_zone;                 // the zone the name was read in, described
  double lines_per_second = 0;           // the run's scan rate
  // Over the handed-out lines with navigation data; valid when nav_lines > 0.
  std::uint64_t nav_lines = 0;
  double min_latitude = 0, max_latitude = 0;    // degrees
  double min_longitude = 0, max_longitude = 0;  // degrees
  double min_altitude = 0, max_altitude = 0;    // metres
  double mean_track = 0;  // degrees 0..360, the mean direction of the lines' tracks

  // The replay could read the log's records (an empty log included).
  bool Readable() const { return opened && file_version != 0; }
};

// Opens the log with a CindralDspLog and hands out every image line once, its name read on the
// clocks of `zone`. Message boxes of the replay go to `messages`.
LogSummary SummarizeLog(const std::string& path, MessageSink& messages,
                        const TimeZone& zone = TimeZone::Machine());

// The summary as indented "name: value" lines, one per fact, each ending in a line break.
std::string LogSummaryText(const LogSummary& summary);

}  // namespace cg
