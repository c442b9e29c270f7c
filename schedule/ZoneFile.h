#pragma once

// Internal: one zone of the system's zone database, read from its compiled zone file (TZif).
// The file lists the zone's transitions and ends with a rule in the POSIX TZ form for the
// instants after the last of them. Fat files list every transition up to 2037; slim ones stop at
// the last change of rule. Both give the same offsets for every instant here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nix::detail {

class ZoneFile {
  public:
    // The zone's file under the zone folder; null when the name is no zone of the database or
    // its file cannot be read as a zone file. A file read before is read again only once it
    // has changed.
    static std::shared_ptr<const ZoneFile> load(const std::string& name);

    // UTC offset in seconds in effect at the instant (seconds since the epoch).
    std::int64_t offsetAt(std::int64_t t) const;
    // The first instant after t at which the offset may change (under a rule of daylight time,
    // also where one year's decision hands over to the next); nothing when it never does.
    std::optional<std::int64_t> nextChange(std::int64_t t) const;

    // The daylight-saving rule of the file's closing TZ text.
    struct Rule {
        struct Date {
            enum Kind { Julian, DayOfYear, MonthWeekDay } kind = MonthWeekDay;
            int day = 0;  // Julian 1-365 (no 29 February), DayOfYear 0-365, or weekday 0-6
            int month = 0, week = 0;
            std::int64_t time = 7200;  // local seconds after midnight, -167 h to 167 h
        };
        std::int64_t standard = 0;  // offsets east of UTC
        std::int64_t daylight = 0;
        bool hasDaylight = false;
        Date start, end;
    };

  private:
    static std::optional<ZoneFile> parse(const std::string& data);

    struct Change {
        std::int64_t at;
        std::int64_t offset;  // from `at` on
    };

    // The year, by standard time, whose two changes of the rule decide t, an instant of the
    // cycle from the epoch.
    int ruleYear(std::int64_t t) const;
    // Whether the rule gives daylight time at t. Each year is decided by its own two changes
    // alone, as the C library does, so changes that times of up to 167 h push into the year
    // before or after never reach into that year's decision.
    bool inDaylight(std::int64_t t) const;

    std::vector<Change> m_changes;  // listed in the file
    std::int64_t m_initial = 0;     // before the first listed change
    std::optional<Rule> m_rule;     // after the last listed change
};

}  // namespace nix::detail
