// zone: Etc/UTC
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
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

// Checks how Schedule decides whether a job may start at a given instant, and how it derives the
// start instant, the next period and the random delay. Tests build a Job from namedJob, override
// the fields under test, hand it to a Schedule with a chosen now, and read back the decision, the
// log record or the updated job. Filter tables go through expectFilter, which ties the return
// value to the captured debug records. Expected instants are written in UTC, so the tests depend
// on the zone check that runs before each body.
class ScheduleFilter : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so a wrong zone shows up once
        // here rather than as shifted hours in each table.
        ASSERT_EQ(Schedule::getTimeZone(), "Etc/UTC");
    }

    // The filter's decision for the job at now, and that it logs expectedLog (one debug
    // record) exactly when it blocks.
    void expectFilter(const Job& job, Schedule::TimePoint now, bool (Schedule::*filter)() const,
                      const std::string& expectedLog) {
        // The Schedule must exist before the records are cleared, so that whatever its
        // construction logs is not counted against the filter.
        const Schedule schedule(job, now);
        records.clear();
        // An empty expectedLog doubles as the expected decision: no text means the filter must
        // return true, while any text means it must return false.
        EXPECT_EQ((schedule.*filter)(), expectedLog.empty());
        // The whole list is compared, so a second debug record fails the test just as a missing
        // one does.
        EXPECT_EQ(texts(LogLevel::Debug), expectedLog.empty()
                                              ? std::vector<std::string>{}
                                              : std::vector<std::string>{expectedLog});
    }
};

// The comparison is strict. With 600 minutes the start is 10:00:00; that exact second is still
// blocked and 10:00:01 passes.
TEST_F(ScheduleFilter, StartDateBlocksUntilTheInstantHasPassed) {
    Job job = namedJob();
    job.startDate.YYYYMMDD = "20240301";
    job.startDate.timeOfDay = 600;
    const Schedule::TimePoint start = at(2024_y / 3 / 1, 10h);
    const std::string blocked =
        "startAfterFilter blocked the J job:\n"
        "StartDate.YYYYMMDD: '20240301',\n"
        "StartDate.timeOfDay: '600',\n"
        "now: '2024/03/01-10:00'";
    expectFilter(job, start, &Schedule::startAfterFilter, blocked);
    expectFilter(job, start + 1s, &Schedule::startAfterFilter, "");
    // A day earlier is 29 February because 2024 is a leap year, so the logged now also checks the
    // calendar conversion.
    expectFilter(job, start - 24h, &Schedule::startAfterFilter,
                 "startAfterFilter blocked the J job:\n"
                 "StartDate.YYYYMMDD: '20240301',\n"
                 "StartDate.timeOfDay: '600',\n"
                 "now: '2024/02/29-10:00'");
    // The zero instant stands for the clock, which is long past 2024.
    expectFilter(job, Schedule::DEFAULT_TIME, &Schedule::startAfterFilter, "");
    // With the switch off, the same early instant that was blocked above passes and logs nothing.
    job.startDate.enabled = false;
    expectFilter(job, start - 24h, &Schedule::startAfterFilter, "");
}

// The start stays at midnight on 1 March throughout while now moves forward, back and finally to
// the clock. Going back a single second blocks again, so an earlier pass is not remembered.
TEST_F(ScheduleFilter, WhenMovesOnlyTheEvaluationInstant) {
    Job job = namedJob();
    job.startDate.YYYYMMDD = "20240301";
    Schedule schedule(job, at(2024_y / 2 / 1));
    EXPECT_FALSE(schedule.startAfterFilter());
    schedule.when(at(2024_y / 3 / 1, 1s));
    EXPECT_TRUE(schedule.startAfterFilter());
    schedule.when(at(2024_y / 3 / 1));
    EXPECT_FALSE(schedule.startAfterFilter());
    schedule.when(Schedule::DEFAULT_TIME);
    EXPECT_TRUE(schedule.startAfterFilter());
}

// The hours are compared as seconds of the day, both ends included. When start is greater than end
// the window wraps over midnight: 22 to 6 accepts 23:30 and 06:00:00 but not 06:00:01. Equal ends
// leave a window one second long, so 9 to 9 accepts just 09:00:00.
TEST_F(ScheduleFilter, TimeOfDayIncludesBothEndsToTheSecond) {
    struct Case {
        bool enabled;
        std::uint32_t start, end;
        std::chrono::seconds time;
        const char* blocked;  // the record's last line; empty when the filter passes
    };
    // Blocked times are logged without their seconds, so 17:00:01 is refused although its record
    // reads '17:00', the same as the end of the window.
    const std::vector<Case> cases = {
        {true, 9, 17, 8h + 59min + 59s, "now time of day: '08:59'"},
        {true, 9, 17, 9h, ""},
        {true, 9, 17, 17h, ""},
        {true, 9, 17, 17h + 1s, "now time of day: '17:00'"},
        {false, 9, 17, 3h, ""},
        {true, 22, 6, 23h + 30min, ""},
        {true, 22, 6, 5h + 59min, ""},
        {true, 22, 6, 6h, ""},
        {true, 22, 6, 6h + 1s, "now time of day: '06:00'"},
        {true, 22, 6, 12h, "now time of day: '12:00'"},
        {true, 22, 6, 21h + 59min + 59s, "now time of day: '21:59'"},
        {true, 9, 9, 9h, ""},
        {true, 9, 9, 9h + 1s, "now time of day: '09:00'"},
        {true, 9, 9, 8h + 59min + 59s, "now time of day: '08:59'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end) + " at " +
                     std::to_string(c.time.count()));
        Job job = namedJob();
        job.timeRange.enabled = c.enabled;
        job.timeRange.hourOfDayStart = c.start;
        job.timeRange.hourOfDayEnd = c.end;
        // The record gives the bounds in seconds, not hours: a start of 9 is printed as 32400 and
        // an end of 17 as 61200.
        const std::string record =
            *c.blocked ? "timeOfDayFilter blocked the J job:\ntime of day start: '" +
                             std::to_string(c.start * 3600) + "',\ntime of day end: '" +
                             std::to_string(c.end * 3600) + "',\n" + c.blocked
                       : "";
        expectFilter(job, at(2024_y / 3 / 6, c.time), &Schedule::timeOfDayFilter, record);
    }
}

// Days count from Sunday as 0 to Saturday as 6, and both ends are included. A start above the end
// wraps over the weekend: 5 to 1 accepts 5, 6, 0 and 1 and blocks 3 and 4. Equal ends accept that
// one day.
TEST_F(ScheduleFilter, DayOfWeekWindowsWrapAroundTheWeek) {
    struct Case {
        std::uint32_t start, end;
        date::year_month_day day;
        std::uint32_t weekday;
        bool passes;
    };
    const std::vector<Case> cases = {
        {1, 5, 2024_y / 3 / 2, 6, false}, {1, 5, 2024_y / 3 / 3, 0, false},
        {1, 5, 2024_y / 3 / 4, 1, true},  {1, 5, 2024_y / 3 / 8, 5, true},
        {5, 1, 2024_y / 3 / 8, 5, true},  {5, 1, 2024_y / 3 / 9, 6, true},
        {5, 1, 2024_y / 3 / 10, 0, true}, {5, 1, 2024_y / 3 / 11, 1, true},
        {5, 1, 2024_y / 3 / 6, 3, false}, {5, 1, 2024_y / 3 / 7, 4, false},
        {3, 3, 2024_y / 3 / 6, 3, true},  {3, 3, 2024_y / 3 / 7, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end) + " on " +
                     date::format("%F", date::sys_days(c.day)));
        Job job = namedJob();
        job.timeRange.dayOfWeekEnabled = true;
        job.timeRange.dayOfWeekStart = c.start;
        job.timeRange.dayOfWeekEnd = c.end;
        const std::string record =
            c.passes
                ? ""
                : "dayOfWeekFilter blocked the J job:\nday of week start: '" +
                      std::to_string(c.start) + "',\nday of week end: '" + std::to_string(c.end) +
                      "',\nnow day of week: '" + std::to_string(c.weekday) + "'";
        expectFilter(job, at(c.day, 12h), &Schedule::dayOfWeekFilter, record);
    }
}

// Both ends are included, and 25 to 5 wraps over the month's end, accepting 28 and 3 but not 6 or
// 15. The bounds are narrowed to eight bits before comparing: 257 becomes 1, so 1 to 257 accepts
// day 1 and blocks day 2. The record still prints 257.
TEST_F(ScheduleFilter, DayOfMonthComparesEightBitDays) {
    struct Case {
        std::uint32_t start, end;
        unsigned day;
        const char* blocked;  // the record; empty when the filter passes
    };
    const std::vector<Case> cases = {
        {25, 5, 28, ""},
        {25, 5, 3, ""},
        {25, 5, 25, ""},
        {25, 5, 5, ""},
        {25, 5, 15,
         "dayOfMonthFilter blocked the J job:\nday of month start: '25',\n"
         "day of month end: '5',\nnow day of month: '15'"},
        {25, 5, 6,
         "dayOfMonthFilter blocked the J job:\nday of month start: '25',\n"
         "day of month end: '5',\nnow day of month: '06'"},
        {1, 257, 1, ""},
        {1, 257, 2,
         "dayOfMonthFilter blocked the J job:\nday of month start: '1',\n"
         "day of month end: '257',\nnow day of month: '02'"},
        {1, 31, 31, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end) + " on " +
                     std::to_string(c.day));
        Job job = namedJob();
        job.timeRange.dayOfMonthEnabled = true;
        job.timeRange.dayOfMonthStart = c.start;
        job.timeRange.dayOfMonthEnd = c.end;
        // January has 31 days, so each day in the table is a valid date.
        expectFilter(job, at(2024_y / 1 / c.day, 12h), &Schedule::dayOfMonthFilter, c.blocked);
    }
}

// Saturday 2 March at 03:00 lies outside all three windows: the hour is not in 9 to 17, weekday 6
// is not in 1 to 5, and day 2 is not 10. Just the weekday switch is on, so the other two filters
// must pass.
TEST_F(ScheduleFilter, EachWindowHasItsOwnSwitch) {
    Job job = namedJob();
    job.timeRange = {.enabled = false,
                     .hourOfDayStart = 9,
                     .hourOfDayEnd = 17,
                     .dayOfWeekEnabled = true,
                     .dayOfWeekStart = 1,
                     .dayOfWeekEnd = 5,
                     .dayOfMonthEnabled = false,
                     .dayOfMonthStart = 10,
                     .dayOfMonthEnd = 10};
    const Schedule saturdayNight(job, at(2024_y / 3 / 2, 3h));
    EXPECT_TRUE(saturdayNight.timeOfDayFilter());
    EXPECT_FALSE(saturdayNight.dayOfWeekFilter());
    EXPECT_TRUE(saturdayNight.dayOfMonthFilter());
}

// The result is in seconds, while the settings are in hours and minutes. The hours set the upper
// bound and minDelayMinutes the lower: 2 hours with at least 90 minutes gives 5400 to 7200. If the
// minimum exceeds the upper bound the minimum wins, so 1 hour with 61 minutes gives exactly 3660.
// Disabled gives 0.
TEST_F(ScheduleFilter, RandomDelayIsWholeMinutesBetweenItsBounds) {
    struct Case {
        bool enabled;
        std::uint32_t hours, minDelayMinutes;
        std::uint32_t low, high;
    };
    const std::vector<Case> cases = {
        {false, 1, 5, 0, 0},       {true, 0, 5, 300, 300},    {true, 1, 60, 3600, 3600},
        {true, 1, 0, 0, 3600},     {true, 2, 90, 5400, 7200}, {true, 0, 0, 0, 0},
        {true, 1, 61, 3660, 3660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hours) + "h, at least " + std::to_string(c.minDelayMinutes));
        Job job = namedJob();
        job.randomDelay = {c.enabled, c.hours, c.minDelayMinutes};
        const Schedule schedule(job, at(2024_y / 3 / 1));
        std::set<std::uint32_t> drawn;
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t delay = schedule.randomDelay();
            // Delays are drawn in whole minutes and then scaled, so a value such as 5430 would be
            // wrong even though it lies within the bounds.
            EXPECT_EQ(delay % 60, 0u) << delay;
            EXPECT_GE(delay, c.low);
            EXPECT_LE(delay, c.high);
            drawn.insert(delay);
        }
        // 200 draws from 31 or more values are never all the same.
        if (c.low != c.high) {
            EXPECT_GT(drawn.size(), 1u);
        }
    }
}

// The start advances by whole periods, at least one, until it is no longer before now. From 10:00
// with an hourly period, 12:30 gives three periods and 13:00, or 780 minutes. At exactly 12:00 two
// periods suffice, so the new start may equal now. At 09:00 one period is still added, giving
// 11:00.
TEST_F(ScheduleFilter, UpdateStartAfterMovesToTheNextPeriod) {
    constexpr std::uint32_t all = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        // The last three numbers in each row are days, hours and minutes, and the first is the
        // switch.
        nix::type::RepeatAfter repeat;
        std::string date;
        std::uint32_t timeOfDay;
        Schedule::TimePoint now;
        std::string expectedDate;
        std::uint32_t expectedTimeOfDay;
    };
    // The period is computed in 32-bit seconds. 49711 days are 4295030400 s, which wraps to 63104;
    // added to 10:00 that gives 03:31:44 next day, stored as minute 211 with the seconds dropped.
    // Minutes of 1 << 30 times 60 wrap to 0, which leaves the start alone. So does a days, hours
    // and minutes sum that wraps to 0, as with 0xFFFFFFFF days plus 1 hour.
    const std::vector<Case> cases = {
        {"hourly, 2.5 periods late",
         {true, false, 0, 1, 0},
         "20240301",
         600,
         at(2024_y / 3 / 1, 12h + 30min),
         "20240301",
         780},
        {"hourly, exactly 2 periods late",
         {true, false, 0, 1, 0},
         "20240301",
         600,
         at(2024_y / 3 / 1, 12h),
         "20240301",
         720},
        {"hourly, now before the start",
         {true, false, 0, 1, 0},
         "20240301",
         600,
         at(2024_y / 3 / 1, 9h),
         "20240301",
         660},
        {"hourly, now at the start",
         {true, false, 0, 1, 0},
         "20240301",
         600,
         at(2024_y / 3 / 1, 10h),
         "20240301",
         660},
        {"daily, days late",
         {true, false, 1, 0, 0},
         "20240301",
         600,
         at(2024_y / 3 / 5, 9h),
         "20240305",
         600},
        {"90 minutes, into a leap day",
         {true, false, 0, 0, 90},
         "20240228",
         1380,
         at(2024_y / 2 / 29, 10min),
         "20240229",
         30},
        {"a period wrapping to 63104 s",
         {true, false, 49711, 0, 0},
         "20240301",
         600,
         at(2024_y / 3 / 1, 12h),
         "20240302",
         211},
        {"repeat off",
         {false, false, 0, 1, 0},
         "20240301",
         600,
         at(2024_y / 3 / 1, 12h),
         "20240301",
         600},
        {"no period",
         {true, false, 0, 0, 0},
         "20240301",
         600,
         at(2024_y / 3 / 1, 12h),
         "20240301",
         600},
        {"a sum wrapping to 0",
         {true, false, all, 1, 0},
         "20240301",
         600,
         at(2024_y / 3 / 1, 12h),
         "20240301",
         600},
        {"a period wrapping to 0",
         {true, false, 0, 0, 1u << 30},
         "20240301",
         600,
         at(2024_y / 3 / 1, 12h),
         "20240301",
         600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job = namedJob();
        job.repeatAfter = c.repeat;
        job.startDate.YYYYMMDD = c.date;
        job.startDate.timeOfDay = c.timeOfDay;
        Schedule schedule(job, c.now);
        schedule.updateStartAfter();
        EXPECT_EQ(schedule.getJob().startDate.YYYYMMDD, c.expectedDate);
        EXPECT_EQ(schedule.getJob().startDate.timeOfDay, c.expectedTimeOfDay);
        // Rescheduling must leave the start date switched on, including in the rows where nothing
        // moves.
        EXPECT_TRUE(schedule.getJob().startDate.enabled);
    }
}

// updateStartAfter rewrites the job's startDate but not the start instant the filters compare
// with. At 10:00:01 the filter still passes against the old 10:00, although the job now says
// 13:00.
TEST_F(ScheduleFilter, UpdateStartAfterLeavesTheFiltersOnTheOldStart) {
    Job job = namedJob();
    job.repeatAfter = {true, false, 0, 1, 0};
    job.startDate = {true, "20240301", 600};
    Schedule schedule(job, at(2024_y / 3 / 1, 12h + 30min));
    schedule.updateStartAfter();
    ASSERT_EQ(schedule.getJob().startDate.timeOfDay, 780u);
    schedule.when(at(2024_y / 3 / 1, 10h + 1s));
    EXPECT_TRUE(schedule.startAfterFilter());
    // startAfterTimePoint works from the job's current fields, so it already gives the new 13:00.
    EXPECT_EQ(schedule.startAfterTimePoint(), at(2024_y / 3 / 1, 13h));
}

// An empty date takes its day from the system clock, not from the Schedule's now, which is set to
// 2001 to tell the two apart.
TEST_F(ScheduleFilter, EmptyStartDateCountsFromTheClocksUtcDate) {
    Job job = namedJob();
    job.startDate = {true, "", 600};
    const auto today = [] { return date::floor<date::days>(std::chrono::system_clock::now()); };
    // The clock's date is read on both sides of the call because midnight may pass in between;
    // either day is then accepted.
    const date::sys_days before = today();
    Schedule schedule(job, at(2001_y / 1 / 1));
    const Schedule::TimePoint startAfter = schedule.startAfterTimePoint();
    const date::sys_days after = today();
    EXPECT_TRUE(startAfter == before + 10h || startAfter == after + 10h)
        << date::format("%F %T", startAfter);
    EXPECT_FALSE(schedule.startAfterFilter());
}

// startAfterTimePoint ignores the enabled switch, which is off in each row, and does not limit the
// minutes to one day.
TEST_F(ScheduleFilter, StartInstantIsTheDatesMidnightPlusTheMinutes) {
    struct Case {
        const char* date;
        std::uint32_t timeOfDay;
        Schedule::TimePoint expected;
    };
    const std::vector<Case> cases = {
        {"20240301", 0, at(2024_y / 3 / 1)},
        {"20240229", 1439, at(2024_y / 2 / 29, 23h + 59min)},
        // Minutes past the day's end carry into the next days.
        {"20240228", 1440 + 90, at(2024_y / 2 / 29, 1h + 30min)},
        // The minutes become seconds in 32 bits: 71582789 * 60 wraps to 44.
        {"20240301", 71582789, at(2024_y / 3 / 1, 44s)},
        // Text after the eight digits is not read.
        {"20240301T12", 60, at(2024_y / 3 / 1, 1h)},
    };
    for (const Case& c : cases) {
        Job job = namedJob();
        job.startDate = {false, c.date, c.timeOfDay};
        Schedule schedule(job, at(2024_y / 1 / 1));
        EXPECT_EQ(schedule.startAfterTimePoint(), c.expected) << c.date << " " << c.timeOfDay;
    }
}

// A date that does not match the eight-digit format is fatal: the process logs an error and exits
// with code 99. Both ways for a job to enter a Schedule are covered, the constructor and
// parseFile.
TEST(ScheduleExitDeathTest, MalformedStartDateEndsTheProcess) {
    // The threadsafe style starts the test binary again for each death check and reruns this test
    // up to that statement. The setup between the two checks therefore also runs in the second
    // child, which makes its own directory and file.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // gtest matches this regex against the child's stderr, and the anchors leave no room for other
    // output around the record.
    const std::string record =
        "^error: Error parsing time '2024-03-01', expected format '%Y%m%d'\\.\n$";
    Job job = namedJob();
    job.startDate = {false, "2024-03-01", 0};
    // Also with the start date off, when the schedule is built.
    EXPECT_EXIT(Schedule(job, at(2024_y / 3 / 1)), testing::ExitedWithCode(99), record);

    std::string dir = (std::filesystem::temp_directory_path() / "schedule-exit-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so dir must be a writable string and holds the real
    // path afterwards.
    ASSERT_TRUE(mkdtemp(dir.data()));
    job.commandLine = "true";
    job.cache(dir + "/bad.json");
    // This Schedule is built from a valid job, so the exit below can come only from reading the
    // file with the malformed date.
    Schedule schedule(namedJob(), at(2024_y / 3 / 1));
    EXPECT_EXIT(schedule.parseFile(dir + "/bad.json"), testing::ExitedWithCode(99), record);
    std::filesystem::remove_all(dir);
}

// The day is the floor of the instant, and the rest becomes whole minutes. One second before 1970
// must give 19691231 and minute 1439; rounding towards zero would put it on 1 January with a
// negative remainder.
TEST_F(ScheduleFilter, LocalStartAfterDateSplitsDaysByFloorDivision) {
    struct Case {
        Schedule::TimePoint t;
        std::uint32_t minutes;
        std::string date;
    };
    const std::vector<Case> cases = {
        {at(2024_y / 2 / 29, 23h + 59min + 59s), 1439, "20240229"},
        {at(2024_y / 3 / 1), 0, "20240301"},
        {at(1970_y / 1 / 1) - 1s, 1439, "19691231"},
        {at(1970_y / 1 / 1, 3h), 180, "19700101"},
    };
    Schedule schedule(namedJob(), at(2024_y / 3 / 1));
    for (const Case& c : cases) {
        const auto [minutes, date] = schedule.localStartAfterDate(c.t);
        EXPECT_EQ(minutes, c.minutes) << c.date;
        EXPECT_EQ(date, c.date);
    }
}

// A successful parse swaps in both the stored job and its start instant but keeps now. Noon on 1
// March passes the first start and is then blocked by the stored one, midnight on 2 March.
TEST_F(ScheduleFilter, ParseFileReplacesTheJobAndItsStart) {
    std::string dir = (std::filesystem::temp_directory_path() / "schedule-filter-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir.data()));
    Job stored = namedJob();
    stored.name = "stored";
    stored.commandLine = "true";
    stored.startDate = {true, "20240302", 0};
    stored.cache(dir + "/stored.json");

    Job job = namedJob();
    job.startDate = {true, "20240301", 600};
    Schedule schedule(job, at(2024_y / 3 / 1, 12h));
    EXPECT_TRUE(schedule.startAfterFilter());
    EXPECT_TRUE(schedule.parseFile(dir + "/stored.json"));
    EXPECT_EQ(schedule.name(), "stored");
    EXPECT_FALSE(schedule.startAfterFilter());
    schedule.when(at(2024_y / 3 / 2, 1s));
    EXPECT_TRUE(schedule.startAfterFilter());

    // A file that cannot be read returns false and must leave the previous job and start in place.
    EXPECT_FALSE(schedule.parseFile(dir + "/missing.json"));
    EXPECT_EQ(schedule.name(), "stored");
    // Exactly midnight on 2 March is blocked by the stored start but would pass the first job's,
    // so this shows that the failed parse kept the stored instant.
    schedule.when(at(2024_y / 3 / 2));
    EXPECT_FALSE(schedule.startAfterFilter());
    std::filesystem::remove_all(dir);
}

}  // namespace
