// zone: Etc/GMT-2
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schedule/Schedule.h"
#include "types/Job.h"

using nix::type::AgentSetting;
using nix::type::Job;

// Two hours east of UTC: the local day begins at 22:00 UTC of the day before.
TEST(JobSettingEast, StartDateIsTheLocalDayAndMinute) {
    ASSERT_EQ(nix::Schedule::getTimeZone(), "Etc/GMT-2");
    struct Case {
        const char* start;
        const char* day;
        std::uint32_t minute;
    };
    const std::vector<Case> cases = {
        {"0", "19700101", 120},
        {"79199", "19700101", 1439},
        {"79200", "19700102", 0},
        {"86399", "19700102", 119},
    };
    for (const auto& c : cases) {
        AgentSetting setting;
        setting.options = {{"P_Timed_StartDate", c.start}};
        const Job job(setting, "P");
        EXPECT_EQ(job.startDate.YYYYMMDD, c.day) << c.start;
        EXPECT_EQ(job.startDate.timeOfDay, c.minute) << c.start;
    }
}
