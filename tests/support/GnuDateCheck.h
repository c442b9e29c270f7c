#pragma once

// The schedule's local calendar against GNU date, which reads the same zone files and follows the
// rule at their end after the last listed transition.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <date/date.h>

#include "schedule/Schedule.h"
#include "support/ScheduleFixtures.h"

namespace gnudate {

using nix::Schedule;
using nix::type::Job;
using Seconds = std::int64_t;

// What GNU date says of one instant.
struct GnuLocal {
    Seconds offset = 0;
    unsigned weekday = 0, day = 0;
    std::string date;  // YYYYMMDD
    unsigned hour = 0, minute = 0, second = 0;
};

class GnuDate {
  public:
    explicit GnuDate(std::string zone) : m_zone(std::move(zone)) {}

    // One run of date over all the instants.
    std::vector<GnuLocal> local(const std::vector<Seconds>& instants) const {
        char path[] = "/tmp/agentmodel-gnudate-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0)
            return {};
        ::close(fd);
        {
            std::ofstream list(path);
            for (Seconds s : instants)
                list << '@' << s << '\n';
        }
        const std::string command =
            "TZ='" + m_zone + "' date -f " + path + " '+%::z %w %d %Y%m%d %H %M %S'";
        std::vector<GnuLocal> found;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        char line[128];
        while (pipe && std::fgets(line, sizeof line, pipe.get())) {
            std::istringstream fields(line);
            char sign = 0, colon = 0;
            int h = 0, m = 0, s = 0;
            GnuLocal l;
            fields >> sign >> h >> colon >> m >> colon >> s >> l.weekday >> l.day >> l.date >>
                l.hour >> l.minute >> l.second;
            if (!fields)
                break;
            l.offset = (sign == '-' ? -1 : 1) * (h * 3600 + m * 60 + s);
            found.push_back(l);
        }
        pipe.reset();
        std::remove(path);
        return found;
    }

  private:
    std::string m_zone;
};

// Whether GNU date is here to ask.
inline bool available(const std::string& zone) {
    const std::vector<GnuLocal> probe = GnuDate(zone).local({0});
    return !probe.empty() && probe[0].date.size() == 8;
}

struct Transition {
    Seconds at;      // first instant of the new offset
    Seconds before;  // offset up to it
    Seconds after;   // offset from it on
};

// The earliest instant whose local time is `local` next to one transition, or the transition
// itself when the local time was skipped.
inline Seconds expectedInstant(Seconds local, const Transition& t) {
    if (local - t.before < t.at)
        return local - t.before;
    if (local - t.after >= t.at)
        return local - t.after;
    return t.at;
}

inline std::string localText(Seconds local) {
    return date::format("%Y%m%d %H:%M:%S", date::sys_seconds(std::chrono::seconds(local)));
}

// The schedule's view of instant s agrees with GNU date's: local date and minute, weekday and
// day of month, each window passing on the day and blocking on all the others.
inline void expectSameCalendar(const std::string& zone, Seconds s, const GnuLocal& gnu) {
    const Schedule::TimePoint t{std::chrono::seconds(s)};
    SCOPED_TRACE("@" + std::to_string(s) + " " + zone + " " + gnu.date);
    Schedule schedule(namedJob(), t);
    const auto [minutes, text] = schedule.localStartAfterDate(t);
    EXPECT_EQ(text, gnu.date);
    EXPECT_EQ(minutes, gnu.hour * 60 + gnu.minute);

    Job job = namedJob();
    job.timeRange.dayOfWeekEnabled = true;
    job.timeRange.dayOfWeekStart = job.timeRange.dayOfWeekEnd = gnu.weekday;
    EXPECT_TRUE(Schedule(job, t).dayOfWeekFilter());
    job.timeRange.dayOfWeekStart = (gnu.weekday + 1) % 7;
    job.timeRange.dayOfWeekEnd = (gnu.weekday + 6) % 7;
    EXPECT_FALSE(Schedule(job, t).dayOfWeekFilter());

    job = namedJob();
    job.timeRange.dayOfMonthEnabled = true;
    job.timeRange.dayOfMonthStart = job.timeRange.dayOfMonthEnd = gnu.day;
    EXPECT_TRUE(Schedule(job, t).dayOfMonthFilter());
    job.timeRange.dayOfMonthStart = gnu.day % 31 + 1;
    job.timeRange.dayOfMonthEnd = (gnu.day + 29) % 31 + 1;
    EXPECT_FALSE(Schedule(job, t).dayOfMonthFilter());
}

inline void expectInstant(const std::string& zone, Seconds local, Seconds expected) {
    const std::string text = localText(local);
    EXPECT_EQ(Schedule::parseTime(text, "%Y%m%d %H:%M:%S", zone).time_since_epoch().count(),
              expected)
        << text << " " << zone;
}

// Everything the schedule says of the system zone, which must be `zone`, from `first` to `last`
// against GNU date: the local calendar of instants a stride apart and around each change of
// offset, and the instants of local times next to each change and away from all of them.
inline void expectAgreesWithGnuDate(const std::string& zone, Seconds first, Seconds last,
                                    Seconds stride) {
    const GnuDate gnu(zone);
    std::vector<Seconds> samples;
    for (Seconds s = first; s < last; s += stride)
        samples.push_back(s);
    const std::vector<GnuLocal> sampled = gnu.local(samples);
    ASSERT_EQ(sampled.size(), samples.size());
    // One difference is enough to show; the rest would repeat it.
    for (std::size_t i = 0; i < samples.size() && !::testing::Test::HasFailure(); ++i)
        expectSameCalendar(zone, samples[i], sampled[i]);

    // Each change of offset between two samples, narrowed down to its instant.
    std::vector<Seconds> low, high, lowOffset;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (sampled[i].offset != sampled[i - 1].offset) {
            low.push_back(samples[i - 1]);
            high.push_back(samples[i]);
            lowOffset.push_back(sampled[i - 1].offset);
        }
    ASSERT_FALSE(low.empty());
    for (bool narrowing = true; narrowing;) {
        narrowing = false;
        std::vector<Seconds> middle;
        for (std::size_t i = 0; i < low.size(); ++i)
            middle.push_back(low[i] + (high[i] - low[i]) / 2);
        const std::vector<GnuLocal> middleLocal = gnu.local(middle);
        ASSERT_EQ(middleLocal.size(), middle.size());
        for (std::size_t i = 0; i < low.size(); ++i) {
            if (high[i] - low[i] <= 1)
                continue;
            narrowing = true;
            (middleLocal[i].offset == lowOffset[i] ? low[i] : high[i]) = middle[i];
        }
    }
    std::vector<Seconds> around;
    for (std::size_t i = 0; i < high.size(); ++i)
        for (Seconds d : {-86400, -3600, -1, 0, 1, 3600, 86400})
            around.push_back(high[i] + d);
    const std::vector<GnuLocal> aroundLocal = gnu.local(around);
    ASSERT_EQ(aroundLocal.size(), around.size());

    for (std::size_t i = 0; i < around.size() && !::testing::Test::HasFailure(); ++i)
        expectSameCalendar(zone, around[i], aroundLocal[i]);

    // Local times next to each change convert to the earliest instant that shows them, or to
    // the change itself when they were skipped.
    for (std::size_t i = 0; i < high.size() && !::testing::Test::HasFailure(); ++i) {
        const Transition t{high[i], aroundLocal[i * 7 + 2].offset, aroundLocal[i * 7 + 3].offset};
        for (Seconds local : {t.at + t.before - 1, t.at + t.before, t.at + t.after - 1,
                              t.at + t.after, t.at + (t.before + t.after) / 2})
            expectInstant(zone, local, expectedInstant(local, t));
    }
    // Away from any change a local time has one instant.
    for (std::size_t i = 0; i < samples.size() && !::testing::Test::HasFailure(); ++i) {
        const Seconds s = samples[i];
        const bool nearChange = std::any_of(high.begin(), high.end(), [s](Seconds at) {
            return at - 2 * 86400 < s && s < at + 2 * 86400;
        });
        if (!nearChange)
            expectInstant(zone, s + sampled[i].offset, s);
    }
}

}  // namespace gnudate
