// zone: Etc/UTC
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Exception.h"
#include "schedule/Schedule.h"
#include "support/JobSnapshot.h"
#include "support/LogCapture.h"
#include "types/Job.h"

using nix::type::AgentSetting;
using nix::type::Job;
using nlohmann::json;
using Options = std::map<std::string, std::string>;

namespace {

AgentSetting settingWith(Options options) {
    AgentSetting setting;
    setting.options = std::move(options);
    return setting;
}

std::int64_t nowSeconds() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
        .time_since_epoch()
        .count();
}

// A job built under the prefix "P" from a start of 86399 (the last second of the first day) and
// the given options.
Job built(Options options) {
    options.emplace("P_Timed_StartDate", "86399");
    return Job(settingWith(std::move(options)), "P");
}

}  // namespace

class JobSettingUtc : public LogCapture {};

TEST_F(JobSettingUtc, SystemZoneIsUtc) {
    EXPECT_EQ(nix::Schedule::getTimeZone(), "Etc/UTC");
}

TEST_F(JobSettingUtc, OptionsSetTheirMembers) {
    struct Case {
        const char* title;
        Options options;
        std::function<void(Job&)> change;  // applied to the job that the start alone gives
    };
    const std::vector<Case> cases = {
        {"start only", {}, [](Job&) {}},
        {"events copied unchanged",
         {{"P_Login_UserLoginEvent", "TRUE "}, {"P_IPChange_IPChange", "false"}},
         [](Job& j) {
             j.events["userLogin"] = "TRUE ";
             j.events["ipAddressChange"] = "false";
         }},
        {"all windows, frequency in hours, delay",
         {{"P_Timed_Enabled", "true"},
          {"P_Timed_TimeOfDayEnabled", "true"},
          {"P_Timed_HourOfDayStart", "22"},
          {"P_Timed_HourOfDayEnd", "4"},
          {"P_Timed_DayOfWeekEnabled", "true"},
          {"P_Timed_DayOfWeekStart", "1"},
          {"P_Timed_DayOfWeekEnd", "5"},
          {"P_Timed_DayOfMonthEnabled", "true"},
          {"P_Timed_DayOfMonthStart", "10"},
          {"P_Timed_DayOfMonthEnd", "20"},
          {"P_Timed_FrequencyEnabled", "true"},
          {"P_Timed_FrequencyType", "1"},
          {"P_Timed_FrequencyValue", "6"},
          {"P_Timed_RandomDelayChecked", "true"},
          {"P_Timed_RandomDelayHours", "2"},
          {"P_Timed_MinDelayMinutes", "15"}},
         [](Job& j) {
             j.timeRange = {true, 22, 4, true, 1, 5, true, 10, 20};
             j.repeatAfter.enabled = true;
             j.repeatAfter.repeatAfterHours = 6;
             j.randomDelay = {true, 2, 15};
         }},
        {"frequency in minutes",
         {{"P_Timed_FrequencyEnabled", "true"},
          {"P_Timed_FrequencyType", "0"},
          {"P_Timed_FrequencyValue", "45"}},
         [](Job& j) {
             j.repeatAfter.enabled = true;
             j.repeatAfter.repeatAfterMinutes = 45;
         }},
        {"frequency in days",
         {{"P_Timed_FrequencyEnabled", "True"},
          {"P_Timed_FrequencyType", "2"},
          {"P_Timed_FrequencyValue", "3"}},
         [](Job& j) {
             j.repeatAfter.enabled = true;
             j.repeatAfter.repeatAfterDays = 3;
         }},
        // Windows need "Enabled"; their numbers are then not even read.
        {"windows without Enabled",
         {{"P_Timed_Enabled", "false"},
          {"P_Timed_TimeOfDayEnabled", "true"},
          {"P_Timed_HourOfDayStart", "x"},
          {"P_Timed_DayOfWeekEnabled", "true"},
          {"P_Timed_DayOfMonthEnabled", "true"},
          {"P_Timed_RandomDelayChecked", "TRUE"},
          {"P_Timed_RandomDelayHours", "1"},
          {"P_Timed_MinDelayMinutes", "0"}},
         [](Job& j) {
             j.randomDelay = {true, 1, 0};
         }},
        {"one window only",
         {{"P_Timed_Enabled", "tRuE"},
          {"P_Timed_DayOfWeekEnabled", "true"},
          {"P_Timed_DayOfWeekStart", "6"},
          {"P_Timed_DayOfWeekEnd", "0"},
          {"P_Timed_HourOfDayStart", "x"}},
         [](Job& j) {
             j.timeRange.dayOfWeekEnabled = true;
             j.timeRange.dayOfWeekStart = 6;
         }},
        // Only "true" in any letter case is true.
        {"flags that are false",
         {{"P_Timed_FrequencyEnabled", "1"},
          {"P_Timed_RandomDelayChecked", " true"},
          {"P_Timed_Enabled", "true "},
          {"P_Timed_TimeOfDayEnabled", "true"}},
         [](Job&) {}},
        {"other prefix", {{"Q_Timed_FrequencyEnabled", "true"}, {"settasklog", "x"}}, [](Job&) {}},
    };
    for (const auto& c : cases) {
        Job expected;
        expected.startDate = {true, "19700101", 1439};
        expected.events = {{"ipAddressChange", ""}, {"now", "true"}, {"userLogin", ""}};
        c.change(expected);
        EXPECT_EQ(everything(built(c.options)), everything(expected)) << c.title;
    }
    EXPECT_TRUE(records.empty());
}

TEST_F(JobSettingUtc, BadNumbersThrowWithTheirPlace) {
    const std::string parse32 = "types/Job[66] uint32_t {anonymous}::strToNum32(std::string)";
    const std::string parse64 = "types/Job[52] uint64_t {anonymous}::strToNum64(std::string)";
    struct Case {
        Options options;
        std::string what;
        std::string where;
    };
    const std::vector<Case> cases = {
        {{}, "[0xb040621] Unable to parse uint64_t from string: ''", parse64},
        {{{"P_Timed_StartDate", "-1"}},
         "[0xb040621] Unable to parse uint64_t from string: '-1'",
         parse64},
        {{{"P_Timed_StartDate", "18446744073709551616"}},
         "[0xb040621] Unable to parse uint64_t from string: '18446744073709551616'",
         parse64},
        // The last second that the system clock can count is 9223372036; later starts are
        // refused like texts that are no number.
        {{{"P_Timed_StartDate", "9223372037"}},
         "[0xb040621] Unable to parse uint64_t from string: '9223372037'",
         parse64},
        // The start is read first.
        {{{"P_Timed_StartDate", "1x"},
          {"P_Timed_Enabled", "true"},
          {"P_Timed_TimeOfDayEnabled", "true"}},
         "[0xb040621] Unable to parse uint64_t from string: '1x'",
         parse64},
        {{{"P_Timed_StartDate", "0"},
          {"P_Timed_Enabled", "true"},
          {"P_Timed_TimeOfDayEnabled", "true"},
          {"P_Timed_HourOfDayStart", "8"},
          {"P_Timed_HourOfDayEnd", " 9"}},
         "[0xb040621] Unable to parse uint32_t from string: ' 9'",
         parse32},
        {{{"P_Timed_StartDate", "0"},
          {"P_Timed_FrequencyEnabled", "true"},
          {"P_Timed_FrequencyType", "3"}},
         "[0xb040621] Unrecognized schedule frequency interval: '3'",
         "types/Job[158] nix::type::Job::Job(nix::type::AgentSetting, std::string)"},
        {{{"P_Timed_StartDate", "0"},
          {"P_Timed_FrequencyEnabled", "true"},
          {"P_Timed_FrequencyType", "hours"}},
         "[0xb040621] Unable to parse uint32_t from string: 'hours'",
         parse32},
        {{{"P_Timed_StartDate", "0"},
          {"P_Timed_FrequencyEnabled", "true"},
          {"P_Timed_FrequencyType", "2"},
          {"P_Timed_FrequencyValue", "4294967296"}},
         "[0xb040621] Unable to parse uint32_t from string: '4294967296'",
         parse32},
        {{{"P_Timed_StartDate", "0"},
          {"P_Timed_RandomDelayChecked", "true"},
          {"P_Timed_RandomDelayHours", "1"}},
         "[0xb040621] Unable to parse uint32_t from string: ''",
         parse32},
    };
    for (const auto& c : cases) {
        const AgentSetting setting = settingWith(c.options);
        try {
            Job job(setting, "P");
            ADD_FAILURE() << "built: " << c.what;
        } catch (const nix::Exception& e) {
            EXPECT_EQ(e.what(), c.what);
            EXPECT_EQ(e.where(), c.where) << c.what;
        }
        // The lookups work on the job's own copy.
        EXPECT_EQ(setting.options, c.options);
    }
}

TEST_F(JobSettingUtc, NumbersAreReadInTheirOrder) {
    // Every number option holds a bad text; mending them one at a time shows which is read next.
    const std::string timed = "LinuxPatchSchedule_Timed_";
    Options options = {{timed + "StartDate", "0"},
                       {timed + "Enabled", "true"},
                       {timed + "TimeOfDayEnabled", "true"},
                       {timed + "DayOfWeekEnabled", "true"},
                       {timed + "DayOfMonthEnabled", "true"},
                       {timed + "FrequencyEnabled", "true"},
                       {timed + "RandomDelayChecked", "true"}};
    const std::vector<std::string> order = {timed + "HourOfDayStart",
                                            timed + "HourOfDayEnd",
                                            timed + "DayOfWeekStart",
                                            timed + "DayOfWeekEnd",
                                            timed + "DayOfMonthStart",
                                            timed + "DayOfMonthEnd",
                                            timed + "FrequencyType",
                                            timed + "FrequencyValue",
                                            timed + "RandomDelayHours",
                                            timed + "MinDelayMinutes",
                                            "settasklog"};
    for (const auto& key : order)
        options[key] = "bad " + key;
    for (const auto& key : order) {
        try {
            Job job(settingWith(options), "LinuxPatchSchedule");
            ADD_FAILURE() << "built before " << key;
        } catch (const nix::Exception& e) {
            EXPECT_EQ(e.what(),
                      "[0xb040621] Unable to parse uint32_t from string: 'bad " + key + "'");
        }
        options[key] = "1";
    }
    Job expected;
    expected.startDate = {true, "19700101", 0};
    expected.events = {{"ipAddressChange", ""}, {"now", "true"}, {"userLogin", ""}};
    expected.timeRange = {true, 1, 1, true, 1, 1, true, 1, 1};
    expected.repeatAfter = {true, false, 0, 1, 0};
    expected.randomDelay = {true, 1, 1};
    EXPECT_EQ(everything(Job(settingWith(options), "LinuxPatchSchedule")), everything(expected));
}

TEST_F(JobSettingUtc, TaskLogLevelOnlyForLinuxPatchSchedule) {
    const std::vector<LogRecord> warned = {
        {nix::LogLevel::Warn, "Unrecognized logging level; defaulting to warn"}};
    struct Case {
        std::string prefix;
        std::string settasklog;
        nix::LogLevel level;
        std::vector<LogRecord> logged;
    };
    const std::vector<Case> cases = {
        {"LinuxPatchSchedule", "0", nix::LogLevel::Error, {}},
        {"LinuxPatchSchedule", "1", nix::LogLevel::Warn, {}},
        {"LinuxPatchSchedule", "2", nix::LogLevel::Debug, {}},
        {"LinuxPatchSchedule", "3", nix::LogLevel::Warn, warned},
        {"LinuxPatchSchedule", "7", nix::LogLevel::Warn, warned},
        {"linuxPatchSchedule", "0", nix::LogLevel::Warn, {}},
        {"LinuxPatchScheduleX", "0", nix::LogLevel::Warn, {}},
    };
    for (const auto& c : cases) {
        records.clear();
        const Job job(
            settingWith({{c.prefix + "_Timed_StartDate", "0"}, {"settasklog", c.settasklog}}),
            c.prefix);
        EXPECT_EQ(job.loggingLevel, c.level) << c.prefix << " " << c.settasklog;
        EXPECT_EQ(records, c.logged) << c.prefix << " " << c.settasklog;
    }

    try {
        Job job(settingWith({{"LinuxPatchSchedule_Timed_StartDate", "0"}, {"settasklog", "warn"}}),
                "LinuxPatchSchedule");
        ADD_FAILURE() << "a level text was read as a number";
    } catch (const nix::Exception& e) {
        EXPECT_STREQ(e.what(), "[0xb040621] Unable to parse uint32_t from string: 'warn'");
    }
}

TEST_F(JobSettingUtc, NowEventOnceTheStartHasPassed) {
    auto nowEventOf = [](std::int64_t start) {
        const Job job(settingWith({{"P_Timed_StartDate", std::to_string(start)}}), "P");
        return job.events.count("now") ? job.events.at("now") : std::string("(none)");
    };
    EXPECT_EQ(nowEventOf(nowSeconds()), "true");
    EXPECT_EQ(nowEventOf(nowSeconds() - 1), "true");
    EXPECT_EQ(nowEventOf(0), "true");
    EXPECT_EQ(nowEventOf(nowSeconds() + 3600), "(none)");

    // One second ahead: valid only when the clock did not reach it meanwhile.
    bool checked = false;
    for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
        const std::int64_t before = nowSeconds();
        const std::string event = nowEventOf(before + 1);
        if (nowSeconds() != before)
            continue;
        EXPECT_EQ(event, "(none)");
        checked = true;
    }
    EXPECT_TRUE(checked);
}

TEST_F(JobSettingUtc, StartDateIsTheLocalDayAndMinute) {
    struct Case {
        const char* start;
        const char* day;
        std::uint32_t minute;
    };
    const std::vector<Case> cases = {
        {"0", "19700101", 0},
        {"59", "19700101", 0},
        {"60", "19700101", 1},
        {"86399", "19700101", 1439},
        {"86400", "19700102", 0},
        {"951782400", "20000229", 0},
        {"1709251199", "20240229", 1439},
        {"9223372036", "22620411", 1427},
    };
    for (const auto& c : cases) {
        const Job job(settingWith({{"P_Timed_StartDate", c.start}}), "P");
        EXPECT_TRUE(job.startDate.enabled);
        EXPECT_EQ(job.startDate.YYYYMMDD, c.day) << c.start;
        EXPECT_EQ(job.startDate.timeOfDay, c.minute) << c.start;
    }
}
