// zone: none
#include <gtest/gtest.h>

#include <vector>

#include "schedule/Schedule.h"
#include "support/LogCapture.h"
#include "types/Job.h"

using nix::LogLevel;

namespace {

// The fallback's whole record; the tests compare complete lists, so an extra record fails them
// too.
const LogRecord s_noZone{LogLevel::Warn,
                         "Error determining current timezone; using UTC as timezone"};

}  // namespace

class TimeZoneNone : public LogCapture {};

// The second call must warn again: the failed lookup is not remembered silently.
TEST_F(TimeZoneNone, EveryCallFallsBackToUtcAndSaysSo) {
    EXPECT_EQ(nix::Schedule::getTimeZone(), "Etc/UTC");
    EXPECT_EQ(records, std::vector<LogRecord>{s_noZone});
    EXPECT_EQ(nix::Schedule::getTimeZone(), "Etc/UTC");
    EXPECT_EQ(records, (std::vector<LogRecord>{s_noZone, s_noZone}));
}

TEST_F(TimeZoneNone, JobFromASettingUsesUtc) {
    nix::type::AgentSetting setting;
    setting.options = {{"P_Timed_StartDate", "86399"}};
    const nix::type::Job job(setting, "P");
    EXPECT_EQ(job.startDate.YYYYMMDD, "19700101");
    // 86399 s is 23:59:59, and 86399 / 60 gives minute 1439 with the seconds dropped.
    EXPECT_EQ(job.startDate.timeOfDay, 1439u);
    EXPECT_EQ(records, std::vector<LogRecord>{s_noZone});
}
