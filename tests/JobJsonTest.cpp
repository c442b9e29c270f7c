#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Exception.h"
#include "types/Job.h"

using nix::type::Job;
using nlohmann::json;

namespace {

json write(const Job& job) {
    json j;
    to_json(j, job);
    return j;
}

// Everything a job holds, also what its JSON form drops, to tell whether a reader changed it.
json everything(const Job& job) {
    json j = write(job);
    j["allEvents"] = job.events;
    j["allStatus"] = job.status;
    j["cacheFile"] = job.cacheFile;
    return j;
}

// "run first" to "run last".
std::vector<std::string> lines(int last, int first = 1) {
    std::vector<std::string> result;
    for (int i = first; i <= last; ++i)
        result.push_back("run " + std::to_string(i));
    return result;
}

Job filledJob() {
    Job job;
    job.name = "inventory";
    job.commandLine = "/opt/agent/bin/inventory --full";
    job.taskTimeoutInSeconds = 600;
    job.privilegeEscalationAllowed = true;
    job.loggingLevel = nix::LogLevel::Debug;
    job.startDate = {false, "20240301", 125};
    job.repeatAfter = {true, true, 1, 2, 3};
    job.timeRange = {true, 8, 17, true, 1, 5, true, 10, 20};
    job.randomDelay = {true, 2, 15};
    job.logging = {"jobs", 5, 3, "local0", "agent"};
    job.events = {{"ipAddressChange", "false"}, {"now", "true"}, {"userLogin", "true"}};
    job.status = {"first", ""};
    job.cacheFile = "/tmp/inventory.json";
    return job;
}

}  // namespace

TEST(JobJson, WritesEveryMemberUnderItsKey) {
    EXPECT_EQ(write(filledJob()), json::parse(R"({
        "name": "inventory",
        "commandLine": "/opt/agent/bin/inventory --full",
        "taskTimeoutInSeconds": 600,
        "privilegeEscalationAllowed": true,
        "logging": {"loggingLevel": "debug", "name": "jobs", "maxSizeInMB": 5, "numberToKeep": 3,
                    "facility": "local0", "ident": "agent"},
        "events": {"ipAddressChange": "false", "now": "true", "userLogin": "true"},
        "status": ["first", ""],
        "startDate": {"enabled": false, "YYYYMMDD": "20240301", "timeOfDay": 125},
        "repeatAfter": {"enabled": true, "timezoneAware": true, "repeatAfterDays": 1,
                        "repeatAfterHours": 2, "repeatAfterMinutes": 3},
        "timeRange": {"enabled": true, "hourOfDayStart": 8, "hourOfDayEnd": 17,
                      "dayOfWeekEnabled": true, "dayOfWeekStart": 1, "dayOfWeekEnd": 5,
                      "dayOfMonthEnabled": true, "dayOfMonthStart": 10, "dayOfMonthEnd": 20},
        "randomDelay": {"enabled": true, "hours": 2, "minDelayMinutes": 15}
    })"));
}

TEST(JobJson, DefaultJobWritesNoTextsNoEventsNoStatus) {
    const json written = write(Job{});
    EXPECT_EQ(written, json::parse(R"({
        "taskTimeoutInSeconds": 0,
        "privilegeEscalationAllowed": false,
        "logging": {"loggingLevel": "warn", "maxSizeInMB": 1, "numberToKeep": 0},
        "startDate": {"enabled": true, "timeOfDay": 0},
        "repeatAfter": {"enabled": false, "timezoneAware": false, "repeatAfterDays": 0,
                        "repeatAfterHours": 0, "repeatAfterMinutes": 0},
        "timeRange": {"enabled": false, "hourOfDayStart": 0, "hourOfDayEnd": 0,
                      "dayOfWeekEnabled": false, "dayOfWeekStart": 0, "dayOfWeekEnd": 0,
                      "dayOfMonthEnabled": false, "dayOfMonthStart": 0, "dayOfMonthEnd": 0},
        "randomDelay": {"enabled": false, "hours": 0, "minDelayMinutes": 0}
    })"));
    // Counts are unsigned numbers, as the job file has always held them.
    EXPECT_TRUE(written["taskTimeoutInSeconds"].is_number_unsigned());
    EXPECT_TRUE(written["startDate"]["timeOfDay"].is_number_unsigned());
    EXPECT_TRUE(written["logging"]["maxSizeInMB"].is_number_unsigned());
}

TEST(JobJson, WritesOnlyTheLastThirtyStatusLines) {
    struct Case {
        int count;
        json expected;  // null: no "status" key
    };
    const std::vector<Case> cases = {
        {0, nullptr},
        {1, json::array({"run 1"})},
        {30, json(lines(30))},
        {31, json(lines(31, 2))},
        {45, json(lines(45, 16))},
    };
    for (const auto& c : cases) {
        Job job;
        job.status = lines(c.count);
        const json written = write(job);
        if (c.expected.is_null()) {
            EXPECT_FALSE(written.contains("status")) << c.count;
        } else {
            EXPECT_EQ(written["status"], c.expected) << c.count;
            ASSERT_LE(written["status"].size(), 30u);
            EXPECT_EQ(written["status"].back(), "run " + std::to_string(c.count));
        }
    }
}

TEST(JobJson, StatusLinesAppendAndAStatusOfFortyKeepsThirtyOnTheNextWrite) {
    Job job;
    job.status = {"old"};
    from_json(json::parse(R"({"status": ["a", "b"]})"), job);
    EXPECT_EQ(job.status, (std::vector<std::string>{"old", "a", "b"}));

    Job forty;
    from_json(json{{"status", lines(40)}}, forty);
    EXPECT_EQ(forty.status, lines(40));
    EXPECT_EQ(write(forty)["status"], json(lines(40, 11)));

    // The list rule: an object gives its values, a lone text counts once, null adds nothing.
    const std::vector<std::pair<const char*, std::vector<std::string>>> forms = {
        {R"({"status": {"b": "y", "a": "x"}})", {"x", "y"}},
        {R"({"status": "alone"})", {"alone"}},
        {R"({"status": null})", {}},
    };
    for (const auto& [document, expected] : forms) {
        Job read;
        from_json(json::parse(document), read);
        EXPECT_EQ(read.status, expected) << document;
    }
}

TEST(JobJson, EventsWriteOnlyNonEmptyTexts) {
    struct Case {
        std::map<std::string, std::string> events;
        const char* expected;  // the whole document's "events" value, or nullptr for no key
    };
    const std::vector<Case> cases = {
        {{}, nullptr},
        {{{"ipAddressChange", ""}, {"userLogin", ""}}, "null"},
        {{{"now", "true"}, {"userLogin", ""}}, R"({"now": "true"})"},
        {{{"custom", "x"}, {"userLogin", "false"}}, R"({"custom": "x", "userLogin": "false"})"},
    };
    for (const auto& c : cases) {
        Job job;
        job.events = c.events;
        const json written = write(job);
        if (c.expected == nullptr) {
            EXPECT_FALSE(written.contains("events"));
        } else {
            ASSERT_TRUE(written.contains("events"));
            EXPECT_EQ(written["events"], json::parse(c.expected)) << c.expected;
        }
    }
}

TEST(JobJson, EventsReadThroughTheThreeFixedKeys) {
    using Events = std::map<std::string, std::string>;
    struct Case {
        const char* document;
        Events before;
        Events after;
    };
    const Events allFalse = {
        {"ipAddressChange", "false"}, {"now", "false"}, {"userLogin", "false"}};
    const std::vector<Case> cases = {
        {R"({"events": null})", {}, allFalse},
        {R"({"events": [1, 2]})", {}, allFalse},
        {R"({"events": {}})", {}, allFalse},
        {R"({"events": {"now": "true", "other": "x"}})",
         {},
         {{"ipAddressChange", "false"}, {"now", "true"}, {"userLogin", "false"}}},
        {R"({"events": {"now": "true"}})",
         {{"now", "false"}},
         {{"ipAddressChange", "false"}, {"now", "false"}, {"userLogin", "false"}}},
        {R"({"events": {"userLogin": "maybe"}})",
         {{"custom", "kept"}},
         {{"custom", "kept"},
          {"ipAddressChange", "false"},
          {"now", "false"},
          {"userLogin", "maybe"}}},
        {R"({})", {{"userLogin", "true"}}, {{"userLogin", "true"}}},
    };
    for (const auto& c : cases) {
        Job job;
        job.events = c.before;
        from_json(json::parse(c.document), job);
        EXPECT_EQ(job.events, c.after) << c.document;
    }

    Job job;
    try {
        from_json(json::parse(R"({"events": {"now": true}})"), job);
        FAIL() << "a boolean event was read";
    } catch (const json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("type must be string, but is boolean"),
                  std::string::npos)
            << e.what();
    }
}

TEST(JobJson, EventsThatWereEmptyReadBackAsFalse) {
    Job job;
    job.events = {{"ipAddressChange", ""}, {"userLogin", ""}};
    Job back;
    from_json(write(job), back);
    EXPECT_EQ(back.events,
              (std::map<std::string, std::string>{
                  {"ipAddressChange", "false"}, {"now", "false"}, {"userLogin", "false"}}));
}

TEST(JobJson, LoggingLevelTravelsInsideLogging) {
    struct Case {
        const char* document;
        nix::LogLevel level;
        nix::type::LoggingStream logging;
    };
    const nix::type::LoggingStream before{"old", 9, 8, "f", "i"};
    const std::vector<Case> cases = {
        {R"({"logging": {"loggingLevel": "debug"}})", nix::LogLevel::Debug, before},
        {R"({"logging": {"loggingLevel": "error", "name": "new", "maxSizeInMB": 2}})",
         nix::LogLevel::Error,
         {"new", 2, 8, "f", "i"}},
        // Without a level text the empty text is converted: the warning level.
        {R"({})", nix::LogLevel::Warn, before},
        {R"({"logging": {"numberToKeep": 4}})", nix::LogLevel::Warn, {"old", 9, 4, "f", "i"}},
        {R"({"logging": "debug"})", nix::LogLevel::Warn, before},
    };
    for (const auto& c : cases) {
        Job job;
        job.loggingLevel = nix::LogLevel::Trace;
        job.logging = before;
        from_json(json::parse(c.document), job);
        EXPECT_EQ(job.loggingLevel, c.level) << c.document;
        json stream;
        to_json(stream, c.logging);
        json logging;
        to_json(logging, job.logging);
        EXPECT_EQ(logging, stream) << c.document;
    }

    Job job;
    job.name = "kept";
    EXPECT_THROW(
        from_json(json::parse(R"({"name": "read", "logging": {"loggingLevel": "loud"}})"), job),
        nix::Exception);
    EXPECT_EQ(job.name, "read");

    Job unknownLevel;
    unknownLevel.loggingLevel = static_cast<nix::LogLevel>(9);
    EXPECT_THROW(write(unknownLevel), nix::Exception);
}

TEST(JobJson, NestedRecordsAreFilledInPlace) {
    Job job = filledJob();
    const json before = everything(job);
    from_json(json::parse(R"({
        "timeRange": {"enabled": false},
        "startDate": {"YYYYMMDD": "20250101"},
        "repeatAfter": {},
        "randomDelay": [1]
    })"),
              job);
    json expected = before;
    expected["timeRange"]["enabled"] = false;
    expected["startDate"]["YYYYMMDD"] = "20250101";
    // A document without "logging" converts the empty level text.
    expected["logging"]["loggingLevel"] = "warn";
    EXPECT_EQ(everything(job), expected);
}

TEST(JobJson, RoundTripKeepsEveryMemberButThePath) {
    const Job original = filledJob();
    Job back;
    back.cacheFile = "/other/path";
    from_json(write(original), back);
    json expected = everything(original);
    expected["cacheFile"] = "/other/path";
    EXPECT_EQ(everything(back), expected);
    EXPECT_FALSE(write(original).contains("cacheFile"));
}

TEST(JobJson, NonObjectDocumentRaisesAndLeavesTheJobUnchanged) {
    for (const char* document : {"[]", "null", "\"text\"", "5", "true"}) {
        Job job = filledJob();
        const json before = everything(job);
        const json value = json::parse(document);
        try {
            from_json(value, job);
            FAIL() << document << " was read";
        } catch (const json::type_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("[json.exception.type_error.305] cannot use "
                                                  "operator[] with a string argument with ",
                                                  0),
                      0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(value.type_name()), std::string::npos) << e.what();
        }
        EXPECT_EQ(everything(job), before) << document;
    }
}

TEST(JobJson, WrongTypesRaiseAfterTheMembersBeforeThem) {
    struct Case {
        const char* document;
        const char* error;
        const char* name;  // the name afterwards: read when it precedes the failing key
    };
    const std::vector<Case> cases = {
        {R"({"name": 5})", "type must be string, but is number", "kept"},
        {R"({"name": "new", "commandLine": ["x"]})", "type must be string, but is array", "new"},
        {R"({"name": "new", "taskTimeoutInSeconds": "5"})", "type must be number, but is string",
         "new"},
        {R"({"name": "new", "privilegeEscalationAllowed": 1})",
         "type must be boolean, but is number", "new"},
        {R"({"name": "new", "startDate": {"timeOfDay": "1"}})",
         "type must be number, but is string", "new"},
        {R"({"name": "new", "status": [1]})", "type must be string, but is number", "new"},
        {R"({"name": "new", "logging": {"loggingLevel": 3}})", "type must be string, but is number",
         "new"},
    };
    for (const auto& c : cases) {
        Job job;
        job.name = "kept";
        try {
            from_json(json::parse(c.document), job);
            FAIL() << c.document << " was read";
        } catch (const json::type_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(job.name, c.name) << c.document;
    }

    // 32-bit counts also take booleans and truncated floating numbers.
    Job job;
    from_json(json::parse(R"({"taskTimeoutInSeconds": 7.9, "randomDelay": {"hours": true}})"), job);
    EXPECT_EQ(job.taskTimeoutInSeconds, 7u);
    EXPECT_EQ(job.randomDelay.hours, 1u);
}

TEST(JobJson, WriterNeedsAnObjectTarget) {
    const std::vector<std::pair<json, const char*>> targets = {
        {json::array(), "cannot use operator[] with a string argument with array"},
        {json{{"logging", 5}}, "cannot use operator[] with a string argument with number"},
        {json{{"events", "x"}}, "cannot use operator[] with a string argument with string"},
    };
    Job job;
    job.events = {{"now", "true"}};
    for (auto [target, error] : targets) {
        try {
            to_json(target, job);
            FAIL() << target.dump() << " was written";
        } catch (const json::type_error& e) {
            EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
        }
    }
}

TEST(JobJson, WriterAddsToTheTargetsLoggingAndEventsButReplacesItsStatus) {
    Job job;
    job.events = {{"now", "true"}, {"userLogin", ""}};
    job.status = {"new"};
    json target = json::parse(R"({
        "extra": 1,
        "logging": {"ident": "host", "maxSizeInMB": 9},
        "events": {"userLogin": "kept", "custom": "x"},
        "status": ["old 1", "old 2"],
        "startDate": {"stale": true}
    })");
    to_json(target, job);
    EXPECT_EQ(target, json::parse(R"({
        "extra": 1,
        "taskTimeoutInSeconds": 0,
        "privilegeEscalationAllowed": false,
        "logging": {"ident": "host", "loggingLevel": "warn", "maxSizeInMB": 1, "numberToKeep": 0},
        "events": {"userLogin": "kept", "custom": "x", "now": "true"},
        "status": ["new"],
        "startDate": {"enabled": true, "timeOfDay": 0},
        "repeatAfter": {"enabled": false, "timezoneAware": false, "repeatAfterDays": 0,
                        "repeatAfterHours": 0, "repeatAfterMinutes": 0},
        "timeRange": {"enabled": false, "hourOfDayStart": 0, "hourOfDayEnd": 0,
                      "dayOfWeekEnabled": false, "dayOfWeekStart": 0, "dayOfWeekEnd": 0,
                      "dayOfMonthEnabled": false, "dayOfMonthStart": 0, "dayOfMonthEnd": 0},
        "randomDelay": {"enabled": false, "hours": 0, "minDelayMinutes": 0}
    })"));
}

TEST(JobJson, ScheduleRecordsWriteEveryMemberAndReadOnlyPresentKeys) {
    using nix::type::RandomDelay;
    using nix::type::RepeatAfter;
    using nix::type::StartDate;
    using nix::type::TimeRange;
    auto written = [](const auto& record) {
        json j;
        to_json(j, record);
        return j;
    };
    EXPECT_EQ(written(StartDate{}), json::parse(R"({"enabled": true, "timeOfDay": 0})"));
    EXPECT_EQ(written(StartDate{false, "19700101", 1439}),
              json::parse(R"({"enabled": false, "YYYYMMDD": "19700101", "timeOfDay": 1439})"));
    EXPECT_EQ(written(RepeatAfter{false, true, 0, 0, 5}), json::parse(R"({"enabled": false,
        "timezoneAware": true, "repeatAfterDays": 0, "repeatAfterHours": 0,
        "repeatAfterMinutes": 5})"));
    EXPECT_EQ(written(RandomDelay{true, 0, 0}),
              json::parse(R"({"enabled": true, "hours": 0, "minDelayMinutes": 0})"));
    EXPECT_EQ(written(TimeRange{false, 0, 0, false, 0, 6, false, 0, 0}),
              json::parse(R"({"enabled": false, "hourOfDayStart": 0, "hourOfDayEnd": 0,
        "dayOfWeekEnabled": false, "dayOfWeekStart": 0, "dayOfWeekEnd": 6,
        "dayOfMonthEnabled": false, "dayOfMonthStart": 0, "dayOfMonthEnd": 0})"));

    // A value that is not an object changes nothing and raises nothing.
    TimeRange range{true, 1, 2, true, 3, 4, true, 5, 6};
    from_json(json::array({1}), range);
    from_json(json::parse(R"({"dayOfWeekEnd": 0, "unknown": 1})"), range);
    EXPECT_EQ(written(range), written(TimeRange{true, 1, 2, true, 3, 0, true, 5, 6}));
}
