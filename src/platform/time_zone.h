// Time zones: which instant a wall-clock time of a place names, and the wall-clock time and UTC
// offset of an instant there.
//
// Zones come from the system's IANA database (/usr/share/zoneinfo, Debian's tzdata), read
// through Howard Hinnant's date library, the model of C++20's <chrono> time zones that GCC 12's
// library lacks. The library loads each zone once under its own lock and never touches the TZ
// variable, so conversions are safe on any thread; localtime_r under a temporarily changed TZ
// would race with every other thread that reads the environment or the C library's zone.
//
// The machine's zone is the one the C library uses: TZ when set, else /etc/localtime. A TZ the
// database does not name (a POSIX rule such as "EST5EDT,M3.2.0,M11.1.0") is converted by the C
// library itself, which reads TZ but is never told to change it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace cg {

// A wall-clock time: calendar fields as a clock on the wall shows them, no zone.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class TimeZone {
 public:
  // The zone of an IANA name ("America/Los_Angeles", "Europe/Athens", "UTC"); nullopt with
  // `error` saying so when the system's database has no zone of that name.
  static std::optional<TimeZone> Named(std::string_view name, std::string& error);
  // The machine's zone (TZ, else /etc/localtime).
  static TimeZone Machine();
  // The mission's zone: the named one when `name` is not empty (after trimming blanks), the
  // machine's otherwise.
  static std::optional<TimeZone> ForMission(std::string_view name, std::string& error);

  // The IANA name, or the TZ text the C library interprets.
  const std::string& Name() const { return name_; }
  bool IsMachine() const { return machine_; }
  // "America/Los_Angeles (the mission's time zone)" or "UTC (the machine's time zone)".
  std::string Description() const;

  // The instant (seconds since 1970-01-01 UTC) a wall-clock time of this zone names. A time
  // the clocks skipped (put forward) is read with the offset in force before the change, and a
  // time they showed twice (put back) is the earlier instant, as the C library's mktime does.
  std::time_t ToUtc(const CivilTime& local) const;
  // The UTC offset in force at an instant, seconds east of Greenwich.
  int OffsetAt(std::time_t instant) const;
  // The zone's abbreviation at an instant ("PDT", "AEST", "+03").
  std::string AbbreviationAt(std::time_t instant) const;
  // The wall-clock time at an instant.
  CivilTime ToLocal(std::time_t instant) const;

 private:
  TimeZone(const date::time_zone* zone, std::string name, bool machine)
      : zone_(zone), name_(std::move(name)), machine_(machine) {}

  const date::time_zone* zone_ = nullptr;  // null: the C library's machine zone
  std::string name_;
  bool machine_ = false;
};

// The wall-clock time of an instant in UTC.
CivilTime UtcCivil(std::time_t instant);
// "2025-08-15T21:40:12Z".
std::string IsoUtcText(std::time_t instant);
// The instant and its zone's offset: "2025-08-15T14:40:12-07:00".
std::string IsoLocalText(std::time_t instant, const TimeZone& zone);
// "-07:00", "+05:30", "+00:00".
std::string OffsetText(int seconds_east);

}  // namespace cg
