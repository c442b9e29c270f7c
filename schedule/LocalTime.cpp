#include "schedule/LocalTime.h"

#include <stdexcept>

#include "schedule/ZoneFile.h"
#include "schedule/ZoneFolder.h"

namespace nix::detail {

namespace {

// The zone of that name, or the date library's own lookup error. A zone whose file stands in
// the folder but cannot be read says so: its name is not what is wrong.
std::shared_ptr<const ZoneFile> zoneNamed(const std::string& name) {
    std::shared_ptr<const ZoneFile> zone = ZoneFile::load(name);
    if (zone)
        return zone;
    if (zoneFileStatus(name))
        throw std::runtime_error(name + ": zone file " + std::string(s_zoneFolder) + name +
                                 " could not be read");
    throw std::runtime_error(name + " not found in timezone database");
}

}  // namespace

LocalCalendar localCalendar(std::chrono::sys_seconds t, const std::string& zoneName) {
    const std::chrono::seconds offset(zoneNamed(zoneName)->offsetAt(t.time_since_epoch().count()));
    const date::sys_seconds local = t + offset;
    const date::sys_days day = date::floor<date::days>(local);
    return {day, static_cast<std::uint32_t>((local - day).count())};
}

std::chrono::sys_seconds toInstant(date::local_seconds localTime, const std::string& zoneName) {
    const std::shared_ptr<const ZoneFile> zone = zoneNamed(zoneName);
    const std::int64_t local = localTime.time_since_epoch().count();
    // Every instant that shows the local time lies within a day and two hours of it read as
    // UTC. Walk the stretches of one offset across that span: the first that holds the local
    // time gives the earliest instant; when none does, it was skipped by a change.
    const std::int64_t spanEnd = local + 3 * 86400;
    std::int64_t from = local - 3 * 86400;
    std::int64_t offset = zone->offsetAt(from);
    std::optional<std::int64_t> skippedAt;
    for (;;) {
        const std::optional<std::int64_t> change = zone->nextChange(from);
        const std::int64_t to = change && *change < spanEnd ? *change : spanEnd;
        const std::int64_t candidate = local - offset;
        if (from <= candidate && candidate < to)
            return std::chrono::sys_seconds(std::chrono::seconds(candidate));
        if (to == spanEnd)
            break;
        const std::int64_t next = zone->offsetAt(to);
        if (!skippedAt && candidate >= to && local - next < to)
            skippedAt = to;
        from = to;
        offset = next;
    }
    return std::chrono::sys_seconds(std::chrono::seconds(skippedAt.value_or(local - offset)));
}

bool isKnownZone(const std::string& zoneName) {
    return ZoneFile::load(zoneName) != nullptr;
}

std::string formatDay(date::sys_days day, const char* format) {
    return date::format(format, day);
}

}  // namespace nix::detail
