// zone: America/New_York
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "schedule/Schedule.h"
#include "types/Job.h"

using nix::type::AgentSetting;
using nix::type::Job;

namespace {

Job startingAt(long long start) {
    AgentSetting setting;
    setting.options = {{"P_Timed_StartDate", std::to_string(start)}};
    return Job(setting, "P");
}

// The local "YYYYMMDD/HH/MM" of an instant as GNU date gives it.
std::string gnuDate(long long seconds) {
    const std::string command =
        "TZ=America/New_York date -d @" + std::to_string(seconds) + " +%Y%m%d/%H/%M";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    std::string text(buffer, n);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace

TEST(JobSettingNewYork, StartBeforeLocalMidnightOfTheEpochFloorsToTheDayBefore) {
    ASSERT_EQ(nix::Schedule::getTimeZone(), "America/New_York");
    struct Case {
        long long start;
        const char* day;
        std::uint32_t minute;
    };
    // Five hours west of UTC in 1970: local seconds below zero until 05:00 UTC.
    const std::vector<Case> cases = {
        {0, "19691231", 1140},
        {17999, "19691231", 1439},
        {18000, "19700101", 0},
    };
    for (const auto& c : cases) {
        const Job job = startingAt(c.start);
        EXPECT_EQ(job.startDate.YYYYMMDD, c.day) << c.start;
        EXPECT_EQ(job.startDate.timeOfDay, c.minute) << c.start;
    }
}

TEST(JobSettingNewYork, StartDateAgreesWithGnuDateAroundTheTransitions) {
    if (gnuDate(0) != "19691231/19/00")
        GTEST_SKIP() << "GNU date with zone data is not here";
    // 2024-03-10 07:00 UTC (clocks forward) and 2024-11-03 06:00 UTC (clocks back).
    for (const long long transition : {1710054000LL, 1730613600LL}) {
        for (long long start = transition - 3 * 3600; start <= transition + 3 * 3600; start += 97) {
            const Job job = startingAt(start);
            const unsigned minute = job.startDate.timeOfDay;
            char local[32];
            std::snprintf(local, sizeof local, "%s/%02u/%02u", job.startDate.YYYYMMDD.c_str(),
                          minute / 60, minute % 60);
            ASSERT_EQ(local, gnuDate(start)) << start;
        }
    }
}
