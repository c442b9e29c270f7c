// zone: America/New_York Europe/London Australia/Lord_Howe America/Sao_Paulo Pacific/Apia
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <date/date.h>

#include "schedule/Schedule.h"
#include "support/ScheduleFixtures.h"

// The local calendar of the system's zone against GNU date, which reads the same zone files and
// follows the rule at their end after the last listed transition. Runs once per zone named
// above and on fat and slim files.

namespace {

using nix::Schedule;
using nix::type::Job;
using namespace date::literals;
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

struct Transition {
    Seconds at;      // first instant of the new offset
    Seconds before;  // offset up to it
    Seconds after;   // offset from it on
};

// The earliest instant whose local time is `local` next to one transition, or the transition
// itself when the local time was skipped.
Seconds expectedInstant(Seconds local, const Transition& t) {
    if (local - t.before < t.at)
        return local - t.before;
    if (local - t.after >= t.at)
        return local - t.after;
    return t.at;
}

std::string localText(Seconds local) {
    return date::format("%Y%m%d %H:%M:%S", date::sys_seconds(std::chrono::seconds(local)));
}

class LocalTimeGnuDate : public ::testing::Test {
  protected:
    void SetUp() override {
        m_zone = Schedule::getTimeZone();
        ASSERT_NE(m_zone, "Etc/UTC") << "no zone of its own";
        const std::vector<GnuLocal> probe = GnuDate(m_zone).local({0});
        if (probe.empty() || probe[0].date.size() != 8)
            GTEST_SKIP() << "GNU date is not here";
    }

    // The schedule's view of t agrees with GNU date's: local date and minute, weekday and day
    // of month, each window passing on the day and blocking on all the others.
    void expectSameCalendar(Seconds s, const GnuLocal& gnu) {
        const Schedule::TimePoint t{std::chrono::seconds(s)};
        SCOPED_TRACE("@" + std::to_string(s) + " " + m_zone + " " + gnu.date);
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

    void expectInstant(Seconds local, Seconds expected) {
        const std::string text = localText(local);
        EXPECT_EQ(Schedule::parseTime(text, "%Y%m%d %H:%M:%S", m_zone).time_since_epoch().count(),
                  expected)
            << text << " " << m_zone;
    }

    std::string m_zone;
};

TEST_F(LocalTimeGnuDate, From1900To2100) {
    const GnuDate gnu(m_zone);
    const Seconds first =
        date::sys_seconds(date::sys_days(1900_y / 1 / 1)).time_since_epoch().count();
    const Seconds last =
        date::sys_seconds(date::sys_days(2101_y / 1 / 1)).time_since_epoch().count();

    // A stride of a week and an odd hour, minute and second passes through every time of day
    // and every weekday.
    std::vector<Seconds> samples;
    for (Seconds s = first; s < last; s += 7 * 86400 + 3661)
        samples.push_back(s);
    const std::vector<GnuLocal> sampled = gnu.local(samples);
    ASSERT_EQ(sampled.size(), samples.size());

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

    // One difference is enough to show; the rest would repeat it.
    for (std::size_t i = 0; i < samples.size() && !HasFailure(); ++i)
        expectSameCalendar(samples[i], sampled[i]);
    for (std::size_t i = 0; i < around.size() && !HasFailure(); ++i)
        expectSameCalendar(around[i], aroundLocal[i]);

    // Local times next to each change convert to the earliest instant that shows them, or to
    // the change itself when they were skipped.
    for (std::size_t i = 0; i < high.size() && !HasFailure(); ++i) {
        const Transition t{high[i], aroundLocal[i * 7 + 2].offset, aroundLocal[i * 7 + 3].offset};
        for (Seconds local : {t.at + t.before - 1, t.at + t.before, t.at + t.after - 1,
                              t.at + t.after, t.at + (t.before + t.after) / 2})
            expectInstant(local, expectedInstant(local, t));
    }
    // Away from any change a local time has one instant.
    for (std::size_t i = 0; i < samples.size() && !HasFailure(); ++i) {
        const Seconds s = samples[i];
        const bool nearChange = std::any_of(high.begin(), high.end(), [s](Seconds at) {
            return at - 2 * 86400 < s && s < at + 2 * 86400;
        });
        if (!nearChange)
            expectInstant(s + sampled[i].offset, s);
    }
}

}  // namespace
