// zone: America/New_York
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <date/date.h>

#include "schedule/Schedule.h"
#include "support/LogCapture.h"
#include "support/ScheduleFixtures.h"

namespace {

using nix::LogLevel;
using nix::Schedule;
using nix::type::Job;
using namespace std::chrono_literals;
using namespace date::literals;

class NewYork : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        ASSERT_EQ(Schedule::getTimeZone(), "America/New_York");
    }
};

TEST_F(NewYork, DayFiltersUseTheLocalDay) {
    // 03:00 UTC on Monday 4 March is 22:00 on Sunday 3 March in New York.
    const Schedule::TimePoint now = at(2024_y / 3 / 4, 3h);
    struct Case {
        std::uint32_t start, end;
        bool passes;
    };
    for (const Case& c : std::vector<Case>{{0, 0, true}, {1, 1, false}}) {
        Job job = namedJob();
        job.timeRange.dayOfWeekEnabled = true;
        job.timeRange.dayOfWeekStart = job.timeRange.dayOfWeekEnd = c.start;
        EXPECT_EQ(Schedule(job, now).dayOfWeekFilter(), c.passes) << c.start;
    }
    for (const Case& c : std::vector<Case>{{3, 3, true}, {4, 4, false}}) {
        Job job = namedJob();
        job.timeRange.dayOfMonthEnabled = true;
        job.timeRange.dayOfMonthStart = job.timeRange.dayOfMonthEnd = c.start;
        EXPECT_EQ(Schedule(job, now).dayOfMonthFilter(), c.passes) << c.start;
    }
    for (const Case& c : std::vector<Case>{{22, 22, true}, {3, 3, false}}) {
        Job job = namedJob();
        job.timeRange.enabled = true;
        job.timeRange.hourOfDayStart = job.timeRange.hourOfDayEnd = c.start;
        EXPECT_EQ(Schedule(job, now).timeOfDayFilter(), c.passes) << c.start;
    }
    // The records show the local weekday and day, but the time of day of the UTC instant.
    EXPECT_EQ(texts(LogLevel::Debug),
              (std::vector<std::string>{
                  "dayOfWeekFilter blocked the J job:\nday of week start: '1',\n"
                  "day of week end: '1',\nnow day of week: '0'",
                  "dayOfMonthFilter blocked the J job:\nday of month start: '4',\n"
                  "day of month end: '4',\nnow day of month: '03'",
                  "timeOfDayFilter blocked the J job:\ntime of day start: '10800',\n"
                  "time of day end: '10800',\nnow time of day: '03:00'",
              }));
}

TEST_F(NewYork, DayBeforeTheEpochFloorsToTheLocalDay) {
    // 03:00 UTC on Thursday 1 January 1970 is 22:00 on Wednesday 31 December 1969 here.
    const Schedule::TimePoint now = at(1970_y / 1 / 1, 3h);
    struct Case {
        bool weekday;  // else the day of month
        std::uint32_t day;
        bool passes;
    };
    const std::vector<Case> cases = {
        {true, 3, true}, {true, 4, false}, {false, 31, true}, {false, 1, false}};
    for (const Case& c : cases) {
        Job job = namedJob();
        job.timeRange.dayOfWeekEnabled = c.weekday;
        job.timeRange.dayOfMonthEnabled = !c.weekday;
        job.timeRange.dayOfWeekStart = job.timeRange.dayOfWeekEnd = c.day;
        job.timeRange.dayOfMonthStart = job.timeRange.dayOfMonthEnd = c.day;
        const Schedule schedule(job, now);
        EXPECT_EQ(c.weekday ? schedule.dayOfWeekFilter() : schedule.dayOfMonthFilter(), c.passes)
            << c.weekday << " " << c.day;
    }
}

TEST_F(NewYork, ParseTimeWithoutAZoneUsesTheSystemZone) {
    EXPECT_EQ(Schedule::parseTime("2024/07/01-12:00", Schedule::TIME_FORMAT, ""),
              at(2024_y / 7 / 1, 16h));
    EXPECT_EQ(Schedule::parseTime("20240301", Schedule::YYYYMMDD_FORMAT, ""), at(2024_y / 3 / 1));
}

TEST_F(NewYork, StartInstantsAcrossTheChanges) {
    struct Case {
        const char* date;
        std::uint32_t timeOfDay;
        Schedule::TimePoint expected;
    };
    const std::vector<Case> cases = {
        {"20240310", 150, at(2024_y / 3 / 10, 7h)},         // skipped 02:30
        {"20241103", 90, at(2024_y / 11 / 3, 5h + 30min)},  // repeated 01:30: the earlier
        {"20240310", 0, at(2024_y / 3 / 10, 5h)},
        {"20240310", 180, at(2024_y / 3 / 10, 7h)},
        {"20240701", 600, at(2024_y / 7 / 1, 14h)},
        {"20260115", 450, at(2026_y / 1 / 15, 12h + 30min)},
        {"20400701", 720, at(2040_y / 7 / 1, 16h)},
    };
    for (const Case& c : cases) {
        Job job = namedJob();
        job.startDate.YYYYMMDD = c.date;
        job.startDate.timeOfDay = c.timeOfDay;
        Schedule schedule(job, at(2024_y / 1 / 1));
        EXPECT_EQ(schedule.startAfterTimePoint(), c.expected) << c.date << " " << c.timeOfDay;
        // The instant the filter waits for is the same one.
        schedule.when(c.expected);
        EXPECT_FALSE(schedule.startAfterFilter());
        schedule.when(c.expected + 1s);
        EXPECT_TRUE(schedule.startAfterFilter());
    }
}

TEST_F(NewYork, LocalMinuteInEveryYear) {
    struct Case {
        Schedule::TimePoint t;
        const char* date;
        std::uint32_t minute;
    };
    const std::vector<Case> cases = {
        {at(2026_y / 1 / 15, 12h), "20260115", 7 * 60},
        {at(2026_y / 7 / 15, 12h), "20260715", 8 * 60},
        {at(2040_y / 7 / 1, 12h), "20400701", 8 * 60},
        {at(2040_y / 12 / 1, 12h), "20401201", 7 * 60},
        {at(2100_y / 7 / 1, 3h), "21000630", 23 * 60},
    };
    for (const Case& c : cases) {
        Schedule schedule(namedJob(), c.t);
        const auto [minute, date] = schedule.localStartAfterDate(c.t);
        EXPECT_EQ(date, c.date) << c.date;
        EXPECT_EQ(minute, c.minute) << c.date;
    }
}

TEST_F(NewYork, UpdateStartAfterAddsElapsedSeconds) {
    struct Case {
        const char* date;
        std::uint32_t timeOfDay;
        nix::type::RepeatAfter repeat;
        Schedule::TimePoint now;
        std::string expectedDate;
        std::uint32_t expectedTimeOfDay;
    };
    const std::vector<Case> cases = {
        // A day of 86400 s after 10:00 EST is 11:00 EDT.
        {"20240309", 600, {true, false, 1, 0, 0}, at(2024_y / 3 / 9, 16h), "20240310", 660},
        // and after 10:00 EDT is 09:00 EST.
        {"20241102", 600, {true, false, 1, 0, 0}, at(2024_y / 11 / 2, 15h), "20241103", 540},
        // Hourly across the skipped hour: 01:00 EST + 1 h is 03:00 EDT.
        {"20240310", 60, {true, false, 0, 1, 0}, at(2024_y / 3 / 10, 6h), "20240310", 180},
    };
    for (const Case& c : cases) {
        Job job = namedJob();
        job.startDate.YYYYMMDD = c.date;
        job.startDate.timeOfDay = c.timeOfDay;
        job.repeatAfter = c.repeat;
        Schedule schedule(job, c.now);
        schedule.updateStartAfter();
        EXPECT_EQ(schedule.getJob().startDate.YYYYMMDD, c.expectedDate) << c.date;
        EXPECT_EQ(schedule.getJob().startDate.timeOfDay, c.expectedTimeOfDay) << c.date;
    }
}

// GNU date's view of each instant in New York: weekday, day of month, date, hour, minute.
std::vector<std::string> gnuDate(const std::vector<std::int64_t>& instants) {
    std::string command = "printf '@%s\\n'";
    for (std::int64_t s : instants)
        command += " " + std::to_string(s);
    command += " | TZ=America/New_York date -f - +%w/%d/%Y%m%d/%H/%M";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    if (!pipe)
        return lines;
    char buffer[64];
    while (fgets(buffer, sizeof buffer, pipe.get())) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST_F(NewYork, LocalCalendarAgreesWithGnuDateAroundTheChanges) {
    std::vector<std::int64_t> instants;
    for (Schedule::TimePoint change : {at(2024_y / 3 / 10, 7h), at(2024_y / 11 / 3, 6h)}) {
        const std::int64_t c = change.time_since_epoch().count();
        for (std::int64_t s = c - 36 * 3600; s <= c + 36 * 3600; s += 997)
            instants.push_back(s);
        for (std::int64_t s : {c - 1, c, c + 1, c - 3600, c + 3600})
            instants.push_back(s);
    }
    const std::vector<std::string> expected = gnuDate(instants);
    ASSERT_EQ(expected.size(), instants.size()) << "GNU date gave no answer";

    Job weekday = namedJob();
    weekday.timeRange.dayOfWeekEnabled = true;
    Job monthDay = namedJob();
    monthDay.timeRange.dayOfMonthEnabled = true;
    for (std::size_t i = 0; i < instants.size(); ++i) {
        const Schedule::TimePoint t{std::chrono::seconds(instants[i])};
        std::istringstream fields(expected[i]);
        unsigned w = 0, d = 0, hour = 0, minute = 0;
        std::string date;
        char slash;
        fields >> w >> slash >> d >> slash;
        std::getline(fields, date, '/');
        fields >> hour >> slash >> minute;
        ASSERT_TRUE(fields) << expected[i];
        SCOPED_TRACE("@" + std::to_string(instants[i]) + " " + expected[i]);

        weekday.timeRange.dayOfWeekStart = weekday.timeRange.dayOfWeekEnd = w;
        EXPECT_TRUE(Schedule(weekday, t).dayOfWeekFilter());
        weekday.timeRange.dayOfWeekStart = weekday.timeRange.dayOfWeekEnd = (w + 1) % 7;
        EXPECT_FALSE(Schedule(weekday, t).dayOfWeekFilter());

        monthDay.timeRange.dayOfMonthStart = monthDay.timeRange.dayOfMonthEnd = d;
        EXPECT_TRUE(Schedule(monthDay, t).dayOfMonthFilter());
        monthDay.timeRange.dayOfMonthStart = monthDay.timeRange.dayOfMonthEnd = d % 31 + 1;
        EXPECT_FALSE(Schedule(monthDay, t).dayOfMonthFilter());

        Schedule schedule(namedJob(), t);
        const auto [minutes, text] = schedule.localStartAfterDate(t);
        EXPECT_EQ(minutes, hour * 60 + minute);
        EXPECT_EQ(text, date);
    }
}

}  // namespace
