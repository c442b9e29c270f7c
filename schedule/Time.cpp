#include <cstdlib>
#include <sstream>

#include <date/tz.h>

#include "schedule/LocalTime.h"
#include "schedule/Schedule.h"
#include "util/Log.h"

namespace nix {

namespace {

Log::Init s_logInit;

[[noreturn]] void failParse(const std::string& timeString, const char* format) {
    log << error << "Error parsing time '" << timeString << "', expected format '" << format << "'."
        << endl;
    std::exit(99);
}

}  // namespace

const char* Schedule::TIME_FORMAT = "%Y/%m/%d-%H:%M";
const char* Schedule::YYYYMMDD_FORMAT = "%Y%m%d";
const char* Schedule::TIME_OF_DAY_FORMAT = "%H:%M";

std::string Schedule::getTimeZone() {
    try {
        return std::string(date::current_zone()->name());
    } catch (...) {
        log << warn << "Error determining current timezone; using UTC as timezone" << endl;
        return "Etc/UTC";
    }
}

Schedule::TimePoint Schedule::parseTime(const std::string& timeString, const char* format,
                                        const std::string& timeZone) {
    log << trace << "parseTime - timeString: '" << timeString << "'" << endl;
    log << trace << "parseTime - format: '" << format << "'" << endl;
    if (timeString.empty()) {
        log << trace << "Using system time." << endl;
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    }

    std::istringstream in(timeString);
    if (format == YYYYMMDD_FORMAT) {
        // The date-only format gives midnight UTC of the date, whatever the zone.
        date::sys_days day;
        date::from_stream(in, YYYYMMDD_FORMAT, day);
        if (in.fail() || in.bad())
            failParse(timeString, YYYYMMDD_FORMAT);
        return TimePoint(day);
    }

    date::local_seconds local;
    date::from_stream(in, format, local);
    if (in.fail() || in.bad())
        failParse(timeString, format);
    const date::time_zone* zone = date::locate_zone(timeZone.empty() ? getTimeZone() : timeZone);
    return zone->to_sys(local, date::choose::earliest);
}

namespace detail {

LocalCalendar localCalendar(std::chrono::sys_seconds t, const std::string& zoneName) {
    const date::time_zone* zone = date::locate_zone(zoneName);
    const date::sys_seconds local = t + zone->get_info(t).offset;
    const date::sys_days day = date::floor<date::days>(local);
    return {day, static_cast<std::uint32_t>((local - day).count())};
}

std::string formatDay(date::sys_days day, const char* format) {
    return date::format(format, day);
}

}  // namespace detail

}  // namespace nix
