#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <date/date.h>

#include "schedule/Schedule.h"
#include "support/LogCapture.h"

namespace {

using nix::LogLevel;
using nix::Schedule;
using namespace std::chrono_literals;

// Another pointer to the same text as YYYYMMDD_FORMAT: it takes the general branch.
const char s_otherDateFormat[] = "%Y%m%d";

Schedule::TimePoint utc(date::year_month_day day, std::chrono::seconds time = 0s) {
    return date::sys_days(day) + time;
}

using ParseTime = LogCapture;

TEST_F(ParseTime, ConvertsLocalTextsOfAZone) {
    using namespace date::literals;
    struct Case {
        const char* text;
        const char* format;
        const char* zone;
        Schedule::TimePoint expected;
    };
    const std::vector<Case> cases = {
        // Skipped by the spring change: the instant at which daylight time begins.
        {"2024/03/10-02:30", Schedule::TIME_FORMAT, "America/New_York", utc(2024_y / 3 / 10, 7h)},
        // Repeated by the autumn change: the earlier of the two instants.
        {"2024/11/03-01:30", Schedule::TIME_FORMAT, "America/New_York",
         utc(2024_y / 11 / 3, 5h + 30min)},
        {"2024/07/01-12:00", Schedule::TIME_FORMAT, "America/New_York", utc(2024_y / 7 / 1, 16h)},
        // After the last transition that a zone file lists (2037 in fat files), its rule.
        {"2040/07/01-12:00", Schedule::TIME_FORMAT, "America/New_York", utc(2040_y / 7 / 1, 16h)},
        {"2099/03/08-02:30", Schedule::TIME_FORMAT, "America/New_York", utc(2099_y / 3 / 8, 7h)},
        {"2099/11/01-01:30", Schedule::TIME_FORMAT, "America/New_York",
         utc(2099_y / 11 / 1, 5h + 30min)},
        {"2063/10/07-02:15", Schedule::TIME_FORMAT, "Australia/Lord_Howe",
         utc(2063_y / 10 / 6, 15h + 30min)},
        {"2024/07/01-12:00 and more", Schedule::TIME_FORMAT, "Etc/UTC", utc(2024_y / 7 / 1, 12h)},
        {"2024/03/31-02:30", Schedule::TIME_FORMAT, "Europe/Berlin", utc(2024_y / 3 / 31, 1h)},
        // The date-only format, recognised by its pointer, ignores the zone.
        {"20240301", Schedule::YYYYMMDD_FORMAT, "America/New_York", utc(2024_y / 3 / 1)},
        {"20240301 and more", Schedule::YYYYMMDD_FORMAT, "Asia/Tokyo", utc(2024_y / 3 / 1)},
        {"20240301", s_otherDateFormat, "America/New_York", utc(2024_y / 3 / 1, 5h)},
        {"20240301", s_otherDateFormat, "Asia/Tokyo", utc(2024_y / 2 / 29, 15h)},
    };
    ASSERT_NE(s_otherDateFormat, Schedule::YYYYMMDD_FORMAT);
    for (const Case& c : cases) {
        records.clear();
        EXPECT_EQ(Schedule::parseTime(c.text, c.format, c.zone), c.expected)
            << c.text << " " << c.format << " " << c.zone;
        const std::vector<LogRecord> expectedLog = {
            {LogLevel::Trace, std::string("parseTime - timeString: '") + c.text + "'"},
            {LogLevel::Trace, std::string("parseTime - format: '") + c.format + "'"},
        };
        EXPECT_EQ(records, expectedLog);
    }
}

TEST_F(ParseTime, EmptyTextGivesTheClockInWholeSeconds) {
    const auto before = std::chrono::system_clock::now();
    const Schedule::TimePoint parsed = Schedule::parseTime("", "%H", "Nowhere/Atlantis");
    const auto after = std::chrono::system_clock::now();
    EXPECT_GE(parsed, std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_LE(parsed, after);
    const std::vector<LogRecord> expectedLog = {
        {LogLevel::Trace, "parseTime - timeString: ''"},
        {LogLevel::Trace, "parseTime - format: '%H'"},
        {LogLevel::Trace, "Using system time."},
    };
    EXPECT_EQ(records, expectedLog);
}

TEST_F(ParseTime, UnknownZoneRaisesTheLookupError) {
    try {
        Schedule::parseTime("2024/03/10-02:30", Schedule::TIME_FORMAT, "Nowhere/Atlantis");
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Nowhere/Atlantis not found in timezone database");
    }
}

TEST(ParseTimeExit, TextNotMatchingItsFormatEndsTheProcess) {
    struct Case {
        const char* text;
        const char* format;
        const char* record;
    };
    const std::vector<Case> cases = {
        {"2024-03-01", Schedule::YYYYMMDD_FORMAT,
         "Error parsing time '2024-03-01', expected format '%Y%m%d'\\."},
        {"2024/03/10", Schedule::TIME_FORMAT,
         "Error parsing time '2024/03/10', expected format '%Y/%m/%d-%H:%M'\\."},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(Schedule::parseTime(c.text, c.format, "Etc/UTC"), testing::ExitedWithCode(99),
                    std::string("^error: ") + c.record + "\n$")
            << c.text;
    }
}

}  // namespace
