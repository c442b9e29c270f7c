// zone: Etc/UTC
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <date/date.h>

#include "schedule/Schedule.h"
#include "support/GnuDateCheck.h"
#include "support/ScheduleFixtures.h"

// Zone files whose closing rules take the forms that the system's files use rarely or not at
// all today: day numbers counted with and without 29 February, times past midnight or before
// it, year-round daylight time, offsets with minutes. Each is written into the private zone
// folder that zone-run provides, made the system zone, and checked against GNU date.

namespace {

using namespace date::literals;
using Seconds = std::int64_t;

void bigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (i * 8)));
}

// A version 2 zone file: offset `initial` until `change`, `after` from then on, and `rule`
// after that.
std::string zoneFile(std::int32_t initial, Seconds change, std::int32_t after,
                     const std::string& rule) {
    auto header = [](std::string& out, std::uint32_t times, std::uint32_t types) {
        out += "TZif2";
        out.append(15, '\0');
        for (std::uint32_t count : {0u, 0u, 0u, times, types, 4u})
            bigEndian(out, count, 4);
    };
    auto type = [](std::string& out, std::int32_t offset) {
        bigEndian(out, static_cast<std::uint32_t>(offset), 4);
        out += '\0';  // not daylight time
        out += '\0';  // abbreviation at 0
    };
    std::string file;
    header(file, 0, 1);  // the 32-bit block that old readers take
    type(file, initial);
    file.append("LMT", 4);
    header(file, 1, 2);
    bigEndian(file, static_cast<std::uint64_t>(change), 8);
    file += '\1';
    type(file, initial);
    type(file, after);
    file.append("LMT", 4);
    return file + "\n" + rule + "\n";
}

Seconds secondsAt(date::year_month_day day) {
    return date::sys_seconds(date::sys_days(day)).time_since_epoch().count();
}

// Writes the zone file under the name and makes it the system zone.
void makeSystemZone(const std::string& name, std::int32_t initial, std::int32_t after,
                    const std::string& rule) {
    ASSERT_TRUE(::mkdir("/usr/share/zoneinfo/Test", 0755) == 0 || errno == EEXIST);
    std::ofstream("/usr/share/zoneinfo/" + name, std::ios::binary)
        << zoneFile(initial, secondsAt(2000_y / 1 / 1), after, rule);
    std::remove("/etc/localtime");
    ASSERT_EQ(::symlink(("/usr/share/zoneinfo/" + name).c_str(), "/etc/localtime"), 0);
    ASSERT_EQ(nix::Schedule::getTimeZone(), name);
}

class ZoneRules : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* zones = std::getenv("ZONE_RUN_PRIVATE_ZONES");
        if (!std::getenv("ZONE_RUN_PRIVATE_ETC") || !zones || !*zones)
            GTEST_SKIP() << "adds zones: runs only inside zone-run with a zone folder of its own";
    }
};

// Daylight time from 1 January 00:00 to 31 December 24:00 + 1 h leaves no standard time: the
// rule stands for daylight time all year. GNU date shows standard time for the first hours of
// each year by UTC instead, so this one is checked on its own.
TEST_F(ZoneRules, YearRoundDaylightTime) {
    ASSERT_NO_FATAL_FAILURE(
        makeSystemZone("Test/YearRound", -18000, -14400, "EST5EDT4,0/0,J365/25"));
    struct Case {
        Seconds instant;
        const char* date;
        std::uint32_t minute;
    };
    const std::vector<Case> cases = {
        {secondsAt(1999_y / 12 / 31) + 86399, "19991231", 18 * 60 + 59},  // before the rule
        {secondsAt(2000_y / 1 / 1), "19991231", 20 * 60},
        {secondsAt(2030_y / 1 / 1) + 3 * 3600, "20291231", 23 * 60},
        {secondsAt(2030_y / 1 / 1) + 4 * 3600, "20300101", 0},
        {secondsAt(2030_y / 1 / 1) + 5 * 3600, "20300101", 60},
        {secondsAt(2030_y / 7 / 1), "20300630", 20 * 60},
        {secondsAt(2031_y / 1 / 1) + 4 * 3600 + 59, "20310101", 0},
    };
    for (const Case& c : cases) {
        const nix::Schedule::TimePoint t{std::chrono::seconds(c.instant)};
        nix::Schedule schedule(namedJob(), t);
        const auto [minute, date] = schedule.localStartAfterDate(t);
        EXPECT_EQ(date, c.date) << c.instant;
        EXPECT_EQ(minute, c.minute) << c.instant;
    }
    EXPECT_EQ(nix::Schedule::parseTime("2030/01/01-00:30", nix::Schedule::TIME_FORMAT, ""),
              nix::Schedule::TimePoint(
                  std::chrono::seconds(secondsAt(2030_y / 1 / 1) + 4 * 3600 + 1800)));
}

// A file in the zone folder that is no sound zone file is no zone: the lookup error, never a
// crash or an allocation the file's counts ask for.
TEST_F(ZoneRules, BrokenFilesAreNoZones) {
    const std::string good =
        zoneFile(-18000, secondsAt(2000_y / 1 / 1), -14400, "EST5EDT,M3.2.0,M11.1.0");
    auto replaced = [&good](std::size_t at, std::string bytes) {
        std::string file = good;
        return file.replace(at, bytes.size(), bytes);
    };
    // Offsets of the second header's counts and of its transition's type index.
    const std::size_t second = 44 + 6 + 4, counts = second + 20, index = second + 44 + 8;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not a zone file", "# tzdata\nZ America/New_York\n"},
        {"header only", good.substr(0, 44)},
        {"cut in the transitions", good.substr(0, second + 44 + 4)},
        {"counts beyond the file", replaced(counts + 12, std::string("\xff\xff\xff\xff", 4))},
        {"no type", replaced(counts + 16, std::string(4, '\0'))},
        {"type index out of range", replaced(index, "\x07")},
        {"offset beyond a day and two hours", replaced(second + 44 + 9, "\x7f")},
    };
    ASSERT_TRUE(::mkdir("/usr/share/zoneinfo/Test", 0755) == 0 || errno == EEXIST);
    for (const auto& [title, bytes] : cases) {
        std::ofstream("/usr/share/zoneinfo/Test/Broken", std::ios::binary | std::ios::trunc)
            << bytes;
        try {
            nix::Schedule::parseTime("2030/07/01-12:00", nix::Schedule::TIME_FORMAT, "Test/Broken");
            ADD_FAILURE() << title << ": read as a zone";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(),
                         "Test/Broken: zone file /usr/share/zoneinfo/Test/Broken could not be read")
                << title;
        }
    }
    // The same file whole is a zone: the cases above break it, not the way it is written.
    std::ofstream("/usr/share/zoneinfo/Test/Broken", std::ios::binary | std::ios::trunc) << good;
    EXPECT_EQ(
        nix::Schedule::parseTime("2030/07/01-12:00", nix::Schedule::TIME_FORMAT, "Test/Broken"),
        nix::Schedule::TimePoint(std::chrono::seconds(secondsAt(2030_y / 7 / 1) + 16 * 3600)));
}

// The system zone named by its link, with a damaged file: the zone keeps its name, and the
// conversions say that its file could not be read rather than that the zone is unknown.
TEST_F(ZoneRules, BrokenSystemZoneSaysItsFileCouldNotBeRead) {
    const std::string path = "/usr/share/zoneinfo/Europe/Berlin";
    std::string saved;
    {
        std::ifstream in(path, std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(saved.empty());
    std::remove(path.c_str());
    std::ofstream(path, std::ios::binary) << saved.substr(0, saved.size() / 2);
    std::remove("/etc/localtime");
    ASSERT_EQ(::symlink(path.c_str(), "/etc/localtime"), 0);
    EXPECT_EQ(nix::Schedule::getTimeZone(), "Europe/Berlin");
    const std::string expected =
        "Europe/Berlin: zone file /usr/share/zoneinfo/Europe/Berlin could not be read";
    try {
        nix::Schedule::parseTime("2030/07/01-12:00", nix::Schedule::TIME_FORMAT, "");
        ADD_FAILURE() << "read as a zone";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    const nix::Schedule::TimePoint t{std::chrono::seconds(secondsAt(2030_y / 7 / 1))};
    try {
        nix::Schedule(namedJob(), t).localStartAfterDate(t);
        ADD_FAILURE() << "read as a zone";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    std::remove(path.c_str());
    std::ofstream(path, std::ios::binary) << saved;
}

// A rule that this reader refuses, as the C library refuses it, leaves the last listed offset
// in force after the last listed change.
TEST_F(ZoneRules, UnreadableRulesKeepTheLastOffset) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Quoted", "<+14AAAA<A>-14"},
        {"QuotedBlank", "<+1 4>-14"},
        {"QuotedUnderscore", "<A_B>-14"},
        {"QuotedDaylight", "<+01>-1<+0/2>,M3.5.0,M10.5.0"},
    };
    for (const auto& [title, rule] : cases) {
        const std::string name = std::string("Test/Unreadable") + title;
        SCOPED_TRACE(name + " " + rule);
        ASSERT_NO_FATAL_FAILURE(makeSystemZone(name, 0, 3600, rule));
        for (const Seconds s : {secondsAt(2030_y / 1 / 15), secondsAt(2030_y / 7 / 1)}) {
            const nix::Schedule::TimePoint t{std::chrono::seconds(s)};
            EXPECT_EQ(nix::Schedule(namedJob(), t).localStartAfterDate(t).first, 60u) << s;
        }
    }
}

TEST_F(ZoneRules, ClosingRulesAgreeWithGnuDate) {
    if (!gnudate::available("Etc/UTC"))
        GTEST_SKIP() << "GNU date is not here";
    struct Case {
        const char* name;
        std::int32_t initial, after;
        const char* rule;
    };
    const std::vector<Case> cases = {
        {"Julian", -12000, -10800, "<-03>3<-02>,J60/2,J300/2"},
        {"DayOfYear", 3000, 3600, "<+01>-1<+02>,59/2,299/2"},
        {"NegativeTime", -10800, -7200, "<-02>2<-01>,M3.5.0/-1,M10.5.0/0"},
        {"LateTime", 7200, 7200, "IST-2IDT,M3.4.4/26,M10.5.0"},
        {"Southern", 36000, 36000, "AEST-10AEDT,M10.1.0,M4.1.0/3"},
        {"HalfHour", 37800, 37800, "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"},
        {"FifthWeek", -18000, -18000, "EST5EDT,M3.5.0,M10.5.6/23:30:15"},
        {"Fixed", -12600, -9000, "<-0230>2:30"},
        {"DaylightDefault", 0, 0, "GMT0BST,M3.5.0/1,M10.5.0"},
        // Times that push each year's change past the next year's: each year is decided by
        // its own two changes, daylight time all year for the first, none for the second.
        {"CrossingDaylight", 3600, 3600, "XXX-1YYY,J1/-167,J365/167"},
        {"CrossingStandard", 7200, 7200, "XXX-1YYY,M12.5.6/167,M1.1.0/-167"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("Test/") + c.name;
        SCOPED_TRACE(name + " " + c.rule);
        ASSERT_NO_FATAL_FAILURE(makeSystemZone(name, c.initial, c.after, c.rule));
        gnudate::expectAgreesWithGnuDate(name, secondsAt(1999_y / 1 / 1), secondsAt(2061_y / 1 / 1),
                                         5 * 86400 + 3661);
        if (::testing::Test::HasFailure())
            break;
    }
}

// The rule holds however far from the epoch: past the years that the calendar can name, the
// local time of day and weekday still read as GNU date reads them.
TEST_F(ZoneRules, RuleHoldsFarFromTheEpoch) {
    if (!gnudate::available("Etc/UTC"))
        GTEST_SKIP() << "GNU date is not here";
    const std::string name = "Test/FarFuture";
    ASSERT_NO_FATAL_FAILURE(makeSystemZone(name, -18000, -18000, "EST5EDT,M3.2.0,M11.1.0"));
    std::vector<Seconds> samples;  // three years from June 39996 on
    for (Seconds s = 1'200'000'000'000; s < 1'200'100'000'000; s += 5 * 86400 + 3661)
        samples.push_back(s);
    const std::vector<gnudate::GnuLocal> local = gnudate::GnuDate(name).local(samples);
    ASSERT_EQ(local.size(), samples.size());
    for (std::size_t i = 0; i < samples.size() && !HasFailure(); ++i) {
        const nix::Schedule::TimePoint t{std::chrono::seconds(samples[i])};
        EXPECT_EQ(nix::Schedule(namedJob(), t).localStartAfterDate(t).first,
                  local[i].hour * 60 + local[i].minute)
            << samples[i];
        nix::type::Job job = namedJob();
        job.timeRange.dayOfWeekEnabled = true;
        job.timeRange.dayOfWeekStart = job.timeRange.dayOfWeekEnd = local[i].weekday;
        EXPECT_TRUE(nix::Schedule(job, t).dayOfWeekFilter()) << samples[i];
    }
}

}  // namespace
