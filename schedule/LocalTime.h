#pragma once

// Internal: the local calendar values of an instant in a zone. The zone's offset in effect at
// the instant is added, and the local seconds are split into days by floor division, so an
// instant before the epoch in a zone west of UTC belongs to the earlier day.

#include <chrono>
#include <cstdint>
#include <string>

#include <date/date.h>

namespace nix::detail {

struct LocalCalendar {
    date::sys_days day;         // the local day, counted like a UTC day
    std::uint32_t secondOfDay;  // 0 to 86399
};

LocalCalendar localCalendar(std::chrono::sys_seconds t, const std::string& zoneName);

// The local date of day as text in the given format ("%Y%m%d" for the start date).
std::string formatDay(date::sys_days day, const char* format);

}  // namespace nix::detail
