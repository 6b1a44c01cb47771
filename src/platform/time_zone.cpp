/*
 * Converts between UTC instants and wall-clock fields for one time zone, and writes both as ISO
 * text. A zone comes from a name or from the machine's settings, and its rules are read from the
 * date library's database. A TimeZone whose zone_ is null hands its questions to the C library
 * instead, which follows the process's own TZ. Going to local time, the offset at the instant is
 * added and the sum is split into fields as though it were UTC; ToUtc works the other way, from
 * fields to offset to instant.
 */
#include "platform/time_zone.h"

#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace cg {
namespace {

using Seconds = std::chrono::seconds;

date::sys_seconds SysSeconds(std::time_t instant) { return date::sys_seconds{Seconds{instant}}; }

// Time parts are added as durations, so hour 24 yields midnight of the next day; month and day
// count from 1.
date::local_seconds LocalSeconds(const CivilTime& t) {
  const date::local_days day{date::year{t.year} / t.month / t.day};
  return day + std::chrono::hours{t.hour} + std::chrono::minutes{t.minute} + Seconds{t.second};
}

CivilTime CivilOf(date::local_seconds local) {
  // Floor, not truncation, keeps the time of day non-negative before 1970: -1 second gives
  // 1969-12-31 and 23:59:59.
  const date::local_days day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<Seconds> clock{local - day};
  CivilTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(clock.hours().count());
  t.minute = static_cast<int>(clock.minutes().count());
  t.second = static_cast<int>(clock.seconds().count());
  return t;
}

// Named turns a null result into an error, while Machine keeps it and so selects the C library
// path.
const date::time_zone* Locate(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;  // the database has no zone of that name, or cannot be read
  }
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Blank text must leave here, since substr throws when given npos as its start.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<TimeZone> TimeZone::Named(std::string_view name, std::string& error) {
  const std::string_view wanted = Trimmed(name);
  const date::time_zone* zone = wanted.empty() ? nullptr : Locate(wanted);
  if (zone == nullptr) {
    error = "unknown time zone \"" + std::string(wanted) +
            "\" (give an IANA name such as America/Los_Angeles or UTC)";
    return std::nullopt;
  }
  return TimeZone(zone, std::string(wanted), false);
}

TimeZone TimeZone::Machine() {
  // Read once: the program never changes TZ, and the C library reads it once too.
  static const TimeZone machine = [] {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) {
      std::string_view text(tz);
      if (text.starts_with(':')) text.remove_prefix(1);
      // An empty TZ is UTC to the C library.
      if (text.empty()) return TimeZone(Locate("UTC"), "UTC", true);
      // A TZ value that is a rule and not a database name, such as <+03>-3, gives null here; the C
      // library can still interpret it.
      const date::time_zone* zone = Locate(text);
      return TimeZone(zone, std::string(text), true);
    }
    try {
      const date::time_zone* zone = date::current_zone();
      return TimeZone(zone, std::string(zone->name()), true);
    } catch (const std::exception&) {
      // No readable /etc/localtime: the C library then uses UTC as well.
      return TimeZone(Locate("UTC"), "UTC", true);
    }
  }();
  return machine;
}

std::optional<TimeZone> TimeZone::ForMission(std::string_view name, std::string& error) {
  // Only a blank name means the machine's zone; an unknown one fails with the reason in error.
  if (Trimmed(name).empty()) return Machine();
  return Named(name, error);
}

std::string TimeZone::Description() const {
  return name_ + (machine_ ? " (the machine's time zone)" : " (the mission's time zone)");
}

std::time_t TimeZone::ToUtc(const CivilTime& local) const {
  if (zone_ == nullptr) {
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    // A negative flag lets mktime decide whether daylight saving time applies.
    fields.tm_isdst = -1;
    return std::mktime(&fields);
  }
  const date::local_seconds wall = LocalSeconds(local);
  // When clocks go back, a wall time occurs twice and first is the earlier pass: 01:30 in Los
  // Angeles takes -7 h and gives 08:30 UTC, not 09:30. When they go forward, the skipped 02:30
  // takes -8 h and gives 10:30 UTC, which reads back as 03:30.
  const date::local_info info = zone_->get_info(wall);
  // In a gap both entries hold the offsets around it: the one before it applies.
  const Seconds offset = info.first.offset;
  return static_cast<std::time_t>((wall.time_since_epoch() - offset).count());
}

int TimeZone::OffsetAt(std::time_t instant) const {
  if (zone_ == nullptr) {
    std::tm fields{};
    if (localtime_r(&instant, &fields) == nullptr) return 0;
    return static_cast<int>(fields.tm_gmtoff);
  }
  return static_cast<int>(zone_->get_info(SysSeconds(instant)).offset.count());
}

std::string TimeZone::AbbreviationAt(std::time_t instant) const {
  if (zone_ == nullptr) {
    std::tm fields{};
    if (localtime_r(&instant, &fields) == nullptr || fields.tm_zone == nullptr) return "";
    return fields.tm_zone;
  }
  return zone_->get_info(SysSeconds(instant)).abbrev;
}

CivilTime TimeZone::ToLocal(std::time_t instant) const {
  return UtcCivil(instant + OffsetAt(instant));
}

CivilTime UtcCivil(std::time_t instant) { return CivilOf(date::local_seconds{Seconds{instant}}); }

std::string OffsetText(int seconds_east) {
  const char sign = seconds_east < 0 ? '-' : '+';
  // The sign is split off first because division and remainder would each carry it: -12600 becomes
  // 12600, then 3 and 210 % 60 = 30, giving -03:30. Leftover seconds are dropped.
  const int magnitude = seconds_east < 0 ? -seconds_east : seconds_east;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", sign, magnitude / 3600, magnitude / 60 % 60);
  return text;
}

std::string IsoUtcText(std::time_t instant) {
  const CivilTime t = UtcCivil(instant);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::string IsoLocalText(std::time_t instant, const TimeZone& zone) {
  // One lookup serves both the fields and the suffix, so they agree: instant 0 at -28800 gives
  // 1969-12-31T16:00:00-08:00.
  const int offset = zone.OffsetAt(instant);
  const CivilTime t = UtcCivil(instant + offset);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text + OffsetText(offset);
}

}  // namespace cg
