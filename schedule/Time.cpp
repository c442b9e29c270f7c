#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <date/tz.h>

#include "schedule/LocalTime.h"
#include "schedule/Schedule.h"
#include "schedule/ZoneFolder.h"
#include "util/Log.h"

namespace nix {

namespace {

Log::Init s_logInit;

[[noreturn]] void failParse(const std::string& timeString, const char* format) {
    log << error << "Error parsing time '" << timeString << "', expected format '" << format << "'."
        << endl;
    std::exit(99);
}

// The zone after which a link names it: the path's part after its last "zoneinfo/".
std::optional<std::string> zoneOfPath(const std::string& path) {
    const std::size_t folder = path.rfind("zoneinfo");
    if (folder == std::string::npos)
        return std::nullopt;
    const std::size_t slash = path.find('/', folder);
    if (slash == std::string::npos)
        return std::nullopt;
    return path.substr(slash + 1);
}

// The name line of /etc/timezone: the first that is neither blank nor a comment, without the
// blanks and carriage return around it.
std::optional<std::string> timezoneFileName() {
    constexpr const char* blanks = " \t\r";
    std::ifstream file("/etc/timezone");
    for (std::string line; std::getline(file, line);) {
        const std::size_t first = line.find_first_not_of(blanks);
        if (first != std::string::npos && line[first] != '#')
            return line.substr(first, line.find_last_not_of(blanks) - first + 1);
    }
    return std::nullopt;
}

// The system zone's name where it can be had without reading the whole zone database: an
// /etc/localtime link into the zone folder (the file it finally names), else the name line of
// /etc/timezone, the way the date library itself looks first. Anything less plain is left to the
// date library, so names and failures stay its own.
std::optional<std::string> systemZoneName() {
    std::optional<std::string> name;
    struct stat link;
    if (::lstat("/etc/localtime", &link) == 0 && S_ISLNK(link.st_mode) && link.st_size > 0) {
        char resolved[PATH_MAX];
        if (::realpath("/etc/localtime", resolved) != nullptr)
            name = zoneOfPath(resolved);
        // A link to the rules file is taken by its own name; the date library knows how.
        if (name && *name == "posixrules")
            name.reset();
    } else if (::lstat("/etc/TZ", &link) != 0 || !S_ISLNK(link.st_mode)) {
        name = timezoneFileName();
    }
    if (name && !detail::isKnownZone(*name))
        name.reset();
    return name;
}

// A regular /etc/localtime (a copy of a zone file, or one bound over it, as containers do) has
// no name of its own once nothing else gives one: it is the zone whose file has its bytes.
std::optional<std::string> copiedZoneName() {
    struct stat info;
    if (::lstat("/etc/localtime", &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const std::optional<std::string> data = detail::readSmallFile("/etc/localtime");
    std::optional<std::string> name = data ? detail::zoneWithContent(*data) : std::nullopt;
    if (name && !detail::isKnownZone(*name))
        name.reset();
    return name;
}

}  // namespace

const char* Schedule::TIME_FORMAT = "%Y/%m/%d-%H:%M";
const char* Schedule::YYYYMMDD_FORMAT = "%Y%m%d";
const char* Schedule::TIME_OF_DAY_FORMAT = "%H:%M";

std::string Schedule::getTimeZone() {
    if (std::optional<std::string> name = systemZoneName())
        return *std::move(name);
    try {
        return std::string(date::current_zone()->name());
    } catch (...) {
    }
    if (std::optional<std::string> name = copiedZoneName())
        return *std::move(name);
    log << warn << "Error determining current timezone; using UTC as timezone" << endl;
    return "Etc/UTC";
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
    return detail::toInstant(local, timeZone.empty() ? getTimeZone() : timeZone);
}

}  // namespace nix
