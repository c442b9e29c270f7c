#pragma once

// Internal: local time in a zone of the system's zone database. Offsets come from the zone file
// itself, its listed transitions and, after the last of them, the rule that the file ends with,
// so that every year is right whether the files are built fat or slim.

#include <chrono>
#include <cstdint>
#include <string>

#include <date/date.h>

namespace nix::detail {

// The local calendar values of an instant: the zone's offset in effect at the instant is added,
// and the local seconds are split into days by floor division, so an instant before the epoch in
// a zone west of UTC belongs to the earlier day.
struct LocalCalendar {
    date::sys_days day;         // the local day, counted like a UTC day
    std::uint32_t secondOfDay;  // 0 to 86399
};

LocalCalendar localCalendar(std::chrono::sys_seconds t, const std::string& zoneName);

// The instant of a local time: the earlier one of a repeated local time, and for a skipped one
// the instant at which the new offset begins.
std::chrono::sys_seconds toInstant(date::local_seconds local, const std::string& zoneName);

// Whether the name is one of the zone database's zones.
bool isKnownZone(const std::string& zoneName);

// The local date of day as text in the given format ("%Y%m%d" for the start date).
std::string formatDay(date::sys_days day, const char* format);

}  // namespace nix::detail
