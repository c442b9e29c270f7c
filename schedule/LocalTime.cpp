#include "schedule/LocalTime.h"

#include <stdexcept>
#include <string_view>

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

namespace nix::detail {

namespace {

constexpr std::string_view s_zoneFolder = "/usr/share/zoneinfo/";
constexpr cctz::civil_second s_epoch(1970, 1, 1, 0, 0, 0);

// A zone is a relative path of plain names below the zone folder, as the date library lists
// them; the folder's posix/ and right/ copies and its two helper files are no zones of it.
bool isZoneName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos || name == "posixrules" ||
        name == "Factory")
        return false;
    for (bool first = true;; first = false) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (first && (part == "posix" || part == "right"))
            return false;
        if (slash == std::string_view::npos)
            return true;
        name.remove_prefix(slash + 1);
    }
}

bool loadZone(const std::string& name, cctz::time_zone& zone) {
    // By its full path, so that the zone folder is the system's whatever the environment holds.
    return isZoneName(name) && cctz::load_time_zone(std::string(s_zoneFolder).append(name), &zone);
}

// The zone of that name, or the date library's own lookup error.
cctz::time_zone zoneNamed(const std::string& name) {
    cctz::time_zone zone;
    if (!loadZone(name, zone))
        throw std::runtime_error(name + " not found in timezone database");
    return zone;
}

}  // namespace

LocalCalendar localCalendar(std::chrono::sys_seconds t, const std::string& zoneName) {
    const std::chrono::seconds offset(zoneNamed(zoneName).lookup(t).offset);
    const date::sys_seconds local = t + offset;
    const date::sys_days day = date::floor<date::days>(local);
    return {day, static_cast<std::uint32_t>((local - day).count())};
}

std::chrono::sys_seconds toInstant(date::local_seconds local, const std::string& zoneName) {
    const cctz::time_zone zone = zoneNamed(zoneName);
    const cctz::time_zone::civil_lookup found =
        zone.lookup(s_epoch + local.time_since_epoch().count());
    return found.kind == cctz::time_zone::civil_lookup::SKIPPED ? found.trans : found.pre;
}

bool isKnownZone(const std::string& zoneName) {
    cctz::time_zone zone;
    return loadZone(zoneName, zone);
}

std::string formatDay(date::sys_days day, const char* format) {
    return date::format(format, day);
}

}  // namespace nix::detail
