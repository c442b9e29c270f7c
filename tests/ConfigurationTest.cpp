#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/Configuration.h"

using nix::type::AgentSettingsConfiguration;
using nix::type::BrokerConfiguration;
using nix::type::Configuration;
using nix::type::CustomCommand;
using nix::type::InventoryConfiguration;
using nix::type::LoggingStream;
using nix::type::PolicyConfiguration;
using nix::type::ScheduleConfiguration;
using nix::type::SoftwareDistributionConfiguration;
using nix::type::VulnerabilityConfiguration;
using nlohmann::json;
using Texts = std::vector<std::string>;
using Settings = std::map<std::string, std::string>;

namespace {

auto members(const CustomCommand& c) {
    return std::tuple(c.id, c.path, c.timeoutInSeconds, c.privilegeEscalationRequired);
}

auto members(const LoggingStream& s) {
    return std::tuple(s.name, s.maxSizeInMB, s.numberToKeep, s.facility, s.ident);
}

template <typename T>
auto all(const std::vector<T>& records) {
    std::vector<decltype(members(T{}))> list;
    for (const T& r : records)
        list.push_back(members(r));
    return list;
}

auto members(const Configuration& c) {
    return std::tuple(c.installPrefix, c.consoleFQDN, c.uuid, c.AgentVersion,
                      c.privilegeEscalationAllowed, c.privilegeEscalationCommand,
                      c.defaultEnvironment, c.defaultShell, c.agentSettingsDirectory,
                      c.taskTimeoutInSeconds, c.level, c.modules, all(c.streams), all(c.commands),
                      c.packageManagers, c.configurationText, c.messages, c.logName, c.overwrite);
}

// Every member differs from the defaults and from what the documents below give, so that any
// change shows.
Configuration filled() {
    Configuration c;
    c.installPrefix = "/old";
    c.consoleFQDN = "old.console";
    c.uuid = "old-uuid";
    c.AgentVersion = "0.9";
    c.privilegeEscalationAllowed = true;
    c.privilegeEscalationCommand = "doas";
    c.defaultEnvironment = "OLD=1";
    c.defaultShell = "/bin/csh";
    c.agentSettingsDirectory = "/old/settings";
    c.taskTimeoutInSeconds = 99;
    c.level = "trace";
    c.modules = {"m0"};
    c.streams = {{"s0", 9, 9, "f0", "i0"}};
    c.commands = {{"c0", "/old/c0", 9, true}};
    c.packageManagers = {"pm0"};
    c.configurationText = "old text";
    c.messages = {"msg0"};
    c.logName = "old.log";
    c.overwrite = true;
    return c;
}

const char* const FULL_DOCUMENT = R"({
    "installPrefix": "/opt/agent", "consoleFQDN": "console.example.test", "uuid": "u-1",
    "AgentVersion": "5.2.1", "privilegeEscalationAllowed": false,
    "privilegeEscalationCommand": "sudo -n", "defaultEnvironment": "LANG=C",
    "defaultShell": "/bin/sh", "agentSettingsDirectory": "/opt/agent/settings",
    "taskTimeoutInSeconds": 600, "modules": ["inventory", "policy"],
    "logging": {"level": "debug", "streams": [
        {"name": "agent", "maxSizeInMB": 10, "numberToKeep": 3, "facility": "local0",
         "ident": "nixagent"},
        {"name": "audit"}]},
    "commands": [{"id": "scan", "path": "/opt/agent/bin/scan", "timeoutInSeconds": 30,
                  "privilegeEscalationRequired": true}],
    "packageManagers": ["apt", "snap"],
    "loggingMessages": {"logName": "messages.log", "overwrite": false, "messages": ["a", "b"]}
})";

Configuration fullRead() {
    Configuration c = filled();
    c.installPrefix = "/opt/agent";
    c.consoleFQDN = "console.example.test";
    c.uuid = "u-1";
    c.AgentVersion = "5.2.1";
    c.privilegeEscalationAllowed = false;
    c.privilegeEscalationCommand = "sudo -n";
    c.defaultEnvironment = "LANG=C";
    c.defaultShell = "/bin/sh";
    c.agentSettingsDirectory = "/opt/agent/settings";
    c.taskTimeoutInSeconds = 600;
    c.level = "debug";
    c.modules = {"m0", "inventory", "policy"};
    c.streams.push_back({"agent", 10, 3, "local0", "nixagent"});
    c.streams.push_back({"audit", 1, 0, "", ""});
    c.commands.push_back({"scan", "/opt/agent/bin/scan", 30, true});
    c.packageManagers = {"pm0", "apt", "snap"};
    c.configurationText = json::parse(FULL_DOCUMENT).dump();
    c.messages = {"msg0", "a", "b"};
    c.logName = "messages.log";
    c.overwrite = false;
    return c;
}

json written(const CustomCommand& command) {
    json j;
    to_json(j, command);
    return j;
}

TEST(CustomCommand, WritesTextsOnlyWhenNonEmptyAndTheRestAlways) {
    EXPECT_EQ(written(CustomCommand{}),
              json::parse(R"({"timeoutInSeconds": 0, "privilegeEscalationRequired": false})"));
    const json full = written({"scan", "/usr/bin/scan", 4294967295u, true});
    EXPECT_EQ(full, json::parse(R"({"id": "scan", "path": "/usr/bin/scan",
                                    "timeoutInSeconds": 4294967295,
                                    "privilegeEscalationRequired": true})"));
    EXPECT_TRUE(full["timeoutInSeconds"].is_number_unsigned());
}

TEST(CustomCommand, ReadsPresentKeysInPlaceAndStopsAtAWrongType) {
    struct Case {
        std::string document;
        std::string error;
        CustomCommand expected;
    };
    const CustomCommand before{"old", "/old", 9, true};
    const std::vector<Case> cases = {
        {R"({"id": "i", "path": "/p", "timeoutInSeconds": 30,
             "privilegeEscalationRequired": false})",
         NOTHING_THROWN,
         {"i", "/p", 30, false}},
        {R"({"timeoutInSeconds": true})", NOTHING_THROWN, {"old", "/old", 1, true}},
        {R"({"timeoutInSeconds": 12.7, "id": ""})", NOTHING_THROWN, {"", "/old", 12, true}},
        {R"({})", NOTHING_THROWN, before},
        {R"(null)", NOTHING_THROWN, before},
        {R"([{"id": "i"}])", NOTHING_THROWN, before},
        {R"("i")", NOTHING_THROWN, before},
        {R"({"id": "i", "path": "/p", "timeoutInSeconds": "30",
             "privilegeEscalationRequired": false})",
         "type must be number, but is string",
         {"i", "/p", 9, true}},
        {R"({"id": "i", "privilegeEscalationRequired": 1})",
         "type must be boolean, but is number",
         {"i", "/old", 9, true}},
        {R"({"id": 5, "path": "/p"})", "type must be string, but is number", before},
    };
    for (const auto& c : cases) {
        CustomCommand command = before;
        EXPECT_TRUE(endsWith(
            thrownWhat<json::exception>([&] { from_json(json::parse(c.document), command); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(command), members(c.expected)) << c.document;
    }
}

TEST(FindCommand, ReturnsACopyOfTheFirstCommandWhosePathHoldsTheText) {
    const CustomCommand scanA{"a", "/opt/agent/bin/scan-a", 30, true};
    const CustomCommand scan{"scanner", "/usr/bin/scan", 5, false};
    const std::vector<CustomCommand> commands = {scanA, scan};
    struct Case {
        std::string text;
        std::vector<CustomCommand> commands;
        CustomCommand expected;
    };
    const std::vector<Case> cases = {
        {"", commands, scanA},
        {"scan", commands, scanA},
        {"bin/scan", commands, scanA},
        {"/usr", commands, scan},
        {"n-a", commands, scanA},
        {"/opt/agent/bin/scan-a", commands, scanA},
        {"scan-b", commands, {}},
        {"scanner", commands, {}},  // the id is never compared
        {"SCAN", commands, {}},
        {"/opt/agent/bin/scan-ab", commands, {}},
        {"", {}, {}},
        {"scan", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(members(nix::type::ConfigurationExt::findCommand(c.text, c.commands)),
                  members(c.expected))
            << c.text;
}

TEST(Configuration, ReadsAFullDocumentIntoTheRecordAppendingToItsLists) {
    Configuration c = filled();
    from_json(json::parse(FULL_DOCUMENT), c);
    EXPECT_EQ(members(c), members(fullRead()));
}

TEST(Configuration, ReadingTheSameDocumentTwiceAppendsEveryListItemTwice) {
    const json document = json::parse(FULL_DOCUMENT);
    Configuration c;
    from_json(document, c);
    from_json(document, c);
    EXPECT_EQ(c.modules, (Texts{"inventory", "policy", "inventory", "policy"}));
    EXPECT_EQ(c.streams.size(), 4u);
    EXPECT_EQ(all(c.commands),
              all(std::vector<CustomCommand>(2, {"scan", "/opt/agent/bin/scan", 30, true})));
    EXPECT_EQ(c.packageManagers, (Texts{"apt", "snap", "apt", "snap"}));
    EXPECT_EQ(c.messages, (Texts{"a", "b", "a", "b"}));
    EXPECT_EQ(c.configurationText, document.dump());
}

// Each case names the members that the document changes; every other member keeps its value.
TEST(Configuration, ReadsKeysInItsOwnOrderAndStopsAtAWrongType) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(Configuration&)> change;
        bool textTaken;
    };
    const std::vector<Case> cases = {
        // The time-out comes before the settings directory, "AgentVersion" after both.
        {R"({"defaultShell": "sh", "taskTimeoutInSeconds": "5", "agentSettingsDirectory": "d",
             "AgentVersion": "v"})",
         "type must be number, but is string", [](Configuration& c) { c.defaultShell = "sh"; },
         false},
        {R"({"taskTimeoutInSeconds": 5, "agentSettingsDirectory": 7, "AgentVersion": "v"})",
         "type must be string, but is number", [](Configuration& c) { c.taskTimeoutInSeconds = 5; },
         false},
        {R"({"installPrefix": "p", "AgentVersion": true, "agentSettingsDirectory": "d",
             "modules": ["m"]})",
         "type must be string, but is boolean",
         [](Configuration& c) {
             c.installPrefix = "p";
             c.agentSettingsDirectory = "d";
         },
         false},
        {R"({"uuid": "u", "privilegeEscalationAllowed": 1, "privilegeEscalationCommand": "x"})",
         "type must be boolean, but is number", [](Configuration& c) { c.uuid = "u"; }, false},
        // Lists keep the items appended before the failing one.
        {R"({"AgentVersion": "v", "modules": ["m", 1], "logging": {"level": "debug"}})",
         "type must be string, but is number",
         [](Configuration& c) {
             c.AgentVersion = "v";
             c.modules.push_back("m");
         },
         false},
        {R"({"modules": "m", "logging": {"level": "debug",
             "streams": [{"name": "s"}, {"maxSizeInMB": "1"}]}, "commands": [{"id": "c"}]})",
         "type must be number, but is string",
         [](Configuration& c) {
             c.modules.push_back("m");
             c.level = "debug";
             c.streams.push_back({"s", 1, 0, "", ""});
         },
         false},
        {R"({"logging": {"level": 3, "streams": [{"name": "s"}]}})",
         "type must be string, but is number", [](Configuration&) {}, false},
        {R"({"logging": {"level": "debug"}, "commands": [{"id": "c"}, {"path": 5}],
             "loggingMessages": {"logName": "l"}})",
         "type must be string, but is number",
         [](Configuration& c) {
             c.level = "debug";
             c.commands.push_back({"c", "", 0, false});
         },
         false},
        {R"({"commands": {"id": "c"}, "loggingMessages": {"logName": "l", "overwrite": 1,
             "messages": ["x"]}, "packageManagers": ["apt"]})",
         "type must be boolean, but is number",
         [](Configuration& c) {
             c.commands.emplace_back();  // the member value "c" is an item, and no object
             c.logName = "l";
         },
         false},
        {R"({"loggingMessages": {"messages": ["x"]}, "packageManagers": ["apt", false],
             "Core": "core"})",
         "type must be string, but is boolean",
         [](Configuration& c) {
             c.messages.push_back("x");
             c.packageManagers.push_back("apt");
         },
         false},
        // The text is taken before the three keys with the last word.
        {R"({"packageManagers": ["apt"], "Core": 5, "Device ID": "dev"})",
         "type must be string, but is number",
         [](Configuration& c) { c.packageManagers.push_back("apt"); }, true},
        {R"({"Core": "core", "Device ID": null, "loggingLevel": "warn"})",
         "type must be string, but is null", [](Configuration& c) { c.consoleFQDN = "core"; },
         true},
        {R"({"Device ID": "dev", "loggingLevel": []})", "type must be string, but is array",
         [](Configuration& c) { c.uuid = "dev"; }, true},
    };
    for (const auto& c : cases) {
        const json document = json::parse(c.document);
        Configuration configuration = filled();
        Configuration expected = filled();
        c.change(expected);
        if (c.textTaken)
            expected.configurationText = document.dump();
        EXPECT_TRUE(endsWith(
            thrownWhat<json::exception>([&] { from_json(document, configuration); }), c.error))
            << c.document;
        EXPECT_EQ(members(configuration), members(expected)) << c.document;
    }
}

TEST(Configuration, CoreDeviceIdAndLoggingLevelHaveTheLastWordWhenNonEmpty) {
    struct Case {
        std::string document;
        std::tuple<std::string, std::string, std::string> expected;  // consoleFQDN, uuid, level
    };
    const std::vector<Case> cases = {
        {R"({"consoleFQDN": "a", "Core": "b"})", {"b", "old-uuid", "trace"}},
        {R"({"consoleFQDN": "a", "Core": ""})", {"a", "old-uuid", "trace"}},
        {R"({"Core": "b"})", {"b", "old-uuid", "trace"}},
        {R"({"Core": ""})", {"old.console", "old-uuid", "trace"}},
        {R"({"uuid": "u", "Device ID": "x"})", {"old.console", "x", "trace"}},
        {R"({"DeviceID": "x", "Device  ID": "y", "device id": "z"})",
         {"old.console", "old-uuid", "trace"}},
        {R"({"uuid": "u", "Device ID": ""})", {"old.console", "u", "trace"}},
        {R"({"logging": {"level": "debug"}, "loggingLevel": "warn"})",
         {"old.console", "old-uuid", "warn"}},
        {R"({"logging": {"level": "debug"}})", {"old.console", "old-uuid", "debug"}},
        {R"({"logging": {"level": "debug"}, "loggingLevel": ""})",
         {"old.console", "old-uuid", "debug"}},
        {R"({"logging": {"loggingLevel": "warn"}, "level": "error"})",
         {"old.console", "old-uuid", "trace"}},
        {R"({"loggingLevel": "warn"})", {"old.console", "old-uuid", "warn"}},
    };
    for (const auto& c : cases) {
        Configuration configuration = filled();
        from_json(json::parse(c.document), configuration);
        EXPECT_EQ(std::tuple(configuration.consoleFQDN, configuration.uuid, configuration.level),
                  c.expected)
            << c.document;
    }
}

// Such values change nothing but the document text, and raise nothing.
TEST(Configuration, PassesOverNestedValuesAndDocumentsThatAreNoObjects) {
    const std::vector<std::string> documents = {
        R"({"logging": "debug"})",
        R"({"logging": null})",
        R"({"logging": [{"level": "x", "streams": [{}]}]})",
        R"({"logging": 5, "loggingMessages": [1, 2]})",
        R"({"loggingMessages": true})",
        R"({"loggingMessages": "messages.log"})",
        R"(null)",
        R"([{"installPrefix": "/p"}])",
        R"("installPrefix")",
        R"(5)",
    };
    for (const auto& document : documents) {
        const json j = json::parse(document);
        Configuration configuration = filled();
        EXPECT_EQ(thrownWhat<std::exception>([&] { from_json(j, configuration); }), NOTHING_THROWN);
        Configuration expected = filled();
        expected.configurationText = j.dump();
        EXPECT_EQ(members(configuration), members(expected)) << document;
    }

    Configuration fromNull;
    from_json(json(), fromNull);
    EXPECT_EQ(fromNull.configurationText, "null");
}

TEST(Configuration, ListItemsStartFromTheirRecordsDefaults) {
    Configuration c;
    from_json(json::parse(R"({"logging": {"streams": [{"name": "a"}, 7]},
                              "commands": {"b": {"id": "b"}, "a": {"id": "a"}},
                              "modules": "m", "packageManagers": null,
                              "loggingMessages": {"messages": {"y": "2", "x": "1"}}})"),
              c);
    EXPECT_EQ(all(c.streams), all(std::vector<LoggingStream>{{"a", 1, 0, "", ""}, {}}));
    EXPECT_EQ(all(c.commands),
              all(std::vector<CustomCommand>{{"a", "", 0, false}, {"b", "", 0, false}}));
    EXPECT_EQ(c.modules, Texts{"m"});
    EXPECT_TRUE(c.packageManagers.empty());
    EXPECT_EQ(c.messages, (Texts{"1", "2"}));
}

TEST(Configuration, KeepsTheDocumentAsTheJsonLibrarysCompactText) {
    const auto text = [](const json& document) {
        Configuration c;
        from_json(document, c);
        return c.configurationText;
    };
    EXPECT_EQ(text(json::parse(R"({"b":1,"a":[true,null]})")), R"({"a":[true,null],"b":1})");

    // Nested past the depth up to which the JSON library's own writer serves, with every kind
    // of value on the way down: the same text as the library's.
    const json kinds = json::parse(R"({"s": "t\"\\\n\u0001\u007f\u00e9\ud83d\ude00", "i": -7,
        "u": 18446744073709551615, "f": [1.5, 3.0, -0.0, 1e300, 5e-324], "b": false, "n": null,
        "e": {}, "a": [], "k\t": {"": 0}})");
    json nested = kinds;
    for (int depth = 0; depth < 300; ++depth)
        nested = json{{"x", depth}, {"down", nested}, {"list", json::array({depth, kinds})}};
    EXPECT_EQ(text(kinds), kinds.dump());
    EXPECT_EQ(text(nested), nested.dump());

    // Far deeper than any stack could take by recursion.
    const std::size_t depth = 100000;
    const std::string deep =
        R"({"a":)" + std::string(depth, '[') + R"({"x":true})" + std::string(depth, ']') + "}";
    EXPECT_EQ(text(json::parse(deep)), deep);

    // Bytes that are not UTF-8 come out as U+FFFD, at any depth, keys included.
    const json bad = {{"a", "x\xff"}, {"k\xfe", 1}};
    EXPECT_EQ(text(bad), "{\"a\":\"x\xEF\xBF\xBD\",\"k\xEF\xBF\xBD\":1}");
    json deepBad = bad;
    for (int i = 0; i < 200; ++i)
        deepBad = json::array({deepBad});
    EXPECT_EQ(text(deepBad), std::string(200, '[') +
                                 "{\"a\":\"x\xEF\xBF\xBD\",\"k\xEF\xBF\xBD\":1}" +
                                 std::string(200, ']'));
}

// A task configuration reads the whole agent-wide part first (the text holds its own keys too),
// then its own keys in member order.
template <typename T, typename Own>
void expectReadsOwnKeysAfterTheAgentWidePart(const std::string& ownKeys, Own own,
                                             const decltype(own(T{}))& expected) {
    SCOPED_TRACE(ownKeys);
    const json document = json::parse(R"({"installPrefix": "/opt/agent", )" + ownKeys + "}");
    T configuration;
    from_json(document, configuration);
    EXPECT_EQ(own(configuration), expected);
    EXPECT_EQ(configuration.installPrefix, "/opt/agent");
    EXPECT_EQ(configuration.configurationText, document.dump());

    // A failure in the agent-wide part leaves every own key unread.
    T failed;
    json bad = document;
    bad["Core"] = 1;
    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([&] { from_json(bad, failed); }),
                         "type must be string, but is number"));
    EXPECT_EQ(own(failed), own(T{}));
    EXPECT_EQ(failed.installPrefix, "/opt/agent");
}

TEST(TaskConfigurations, ReadTheirOwnKeysAfterTheAgentWidePart) {
    expectReadsOwnKeysAfterTheAgentWidePart<ScheduleConfiguration>(
        R"("outputFilename": "out.json", "jobDefinition": "job")",
        [](const ScheduleConfiguration& c) {
            return std::tuple(c.outputFilename, c.jobDefinition);
        },
        {"out.json", "job"});
    expectReadsOwnKeysAfterTheAgentWidePart<SoftwareDistributionConfiguration>(
        R"("cacheDirectory": "/c", "cacheExpirationInDays": 7, "cacheMaxSizeInMB": 2.5,
           "packageId": "p", "taskId": "t")",
        [](const SoftwareDistributionConfiguration& c) {
            return std::tuple(c.cacheDirectory, c.cacheExpirationInDays, c.cacheMaxSizeInMB,
                              c.packageId, c.taskId);
        },
        {"/c", 7, 2, "p", "t"});
    expectReadsOwnKeysAfterTheAgentWidePart<VulnerabilityConfiguration>(
        R"("language": "en", "consoleURL": "https://c", "cacheDirectory": "/c",
           "cacheExpirationInDays": true, "cacheMaxSizeInMB": 64, "taskId": "t", "group": "g",
           "scanmode": "full", "scantypes": "08", "scanfilter": "f", "output": "o",
           "vuldefs": "v", "fixnow": true, "autofix": false, "agentbehavior": "b",
           "runtimeSettings": {"reboot": false, "mode": "quiet"})",
        [](const VulnerabilityConfiguration& c) {
            return std::tuple(c.language, c.consoleURL, c.cacheDirectory, c.cacheExpirationInDays,
                              c.cacheMaxSizeInMB, c.taskId, c.group, c.scanmode, c.scantypes,
                              c.scanfilter, c.output, c.vuldefs, c.fixnow, c.autofix,
                              c.agentbehavior, c.runtimeSettings);
        },
        {"en", "https://c", "/c", 1, 64, "t", "g", "full", Texts{"Vulnerabilities", "Antivirus"},
         "f", "o", "v", true, false, "b", Settings{{"mode", "quiet"}, {"reboot", "false"}}});
    expectReadsOwnKeysAfterTheAgentWidePart<PolicyConfiguration>(
        R"("cacheDirectory": "/c", "jobDirectory": "/j", "runtimeSettings": {"a": true})",
        [](const PolicyConfiguration& c) {
            return std::tuple(c.cacheDirectory, c.jobDirectory, c.runtimeSettings);
        },
        {"/c", "/j", Settings{{"a", "true"}}});
    expectReadsOwnKeysAfterTheAgentWidePart<AgentSettingsConfiguration>(
        R"("outputFilename": "o", "jobDirectory": "/j", "runtimeSettings": {"a": "1"})",
        [](const AgentSettingsConfiguration& c) {
            return std::tuple(c.outputFilename, c.jobDirectory, c.runtimeSettings);
        },
        {"o", "/j", Settings{{"a", "1"}}});
    expectReadsOwnKeysAfterTheAgentWidePart<BrokerConfiguration>(
        R"("outputFilename": "o", "brokerDirectory": "/b", "certDirectory": "/cert",
           "runtimeSettings": {"proxy": "on"})",
        [](const BrokerConfiguration& c) {
            return std::tuple(c.outputFilename, c.brokerDirectory, c.certDirectory,
                              c.runtimeSettings);
        },
        {"o", "/b", "/cert", Settings{{"proxy", "on"}}});
    expectReadsOwnKeysAfterTheAgentWidePart<InventoryConfiguration>(
        R"("outputFilename": "o", "consoleURL": "https://c", "scanType": "Full",
           "customInventories": [{"id": "i", "path": "/i"}, 5])",
        [](const InventoryConfiguration& c) {
            return std::tuple(c.outputFilename, c.consoleURL, c.scanType, all(c.customInventories));
        },
        {"o", "https://c", "Full",
         all(std::vector<CustomCommand>{{"i", "/i", 0, false}, {"", "", 0, false}})});
}

TEST(TaskConfigurations, StopAtTheFirstOwnKeyOfAWrongType) {
    SoftwareDistributionConfiguration software;
    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([&] {
                             from_json(json::parse(R"({"cacheDirectory": "/c",
                                 "cacheExpirationInDays": "7", "cacheMaxSizeInMB": 5,
                                 "packageId": "p"})"),
                                       software);
                         }),
                         "type must be number, but is string"));
    EXPECT_EQ(std::tuple(software.cacheDirectory, software.cacheExpirationInDays,
                         software.cacheMaxSizeInMB, software.packageId),
              std::tuple("/c", 0u, 0u, ""));

    VulnerabilityConfiguration vulnerability;
    vulnerability.scantypes = {"Spyware"};
    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([&] {
                             from_json(json::parse(R"({"scanmode": "m", "scantypes": ["0"],
                                 "scanfilter": "f"})"),
                                       vulnerability);
                         }),
                         "type must be string, but is array"));
    EXPECT_EQ(std::tuple(vulnerability.scanmode, vulnerability.scantypes, vulnerability.scanfilter),
              std::tuple("m", Texts{"Spyware"}, ""));
}

TEST(VulnerabilityConfiguration, ReplacesItsScanTypesOnEveryRead) {
    struct Case {
        std::string document;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {R"({"scantypes": "013"})", {"Vulnerabilities", "Spyware", "VantrelUpdates"}},
        {R"({"scantypes": "9a 1"})", {"Spyware"}},
        {R"({"scantypes": "22"})", {"SecurityThreats", "SecurityThreats"}},
        {R"({"scantypes": ""})", {}},
        {R"({"scanmode": "full"})", {}},
        {R"(null)", {}},
        {R"(["013"])", {}},
    };
    for (const auto& c : cases) {
        const json document = json::parse(c.document);
        VulnerabilityConfiguration configuration;
        configuration.scantypes = {"Antivirus"};
        from_json(document, configuration);
        EXPECT_EQ(configuration.scantypes, c.expected) << c.document;
        from_json(document, configuration);
        EXPECT_EQ(configuration.scantypes, c.expected) << c.document << ", read twice";
    }
    const std::vector<std::pair<std::string, std::string>> wrongTypes = {
        {R"({"scantypes": 13})", "number"},
        {R"({"scantypes": null})", "null"},
        {R"({"scantypes": {"a": "0"}})", "object"},
    };
    for (const auto& [document, type] : wrongTypes) {
        VulnerabilityConfiguration configuration;
        EXPECT_TRUE(endsWith(
            thrownWhat<json::exception>([&] { from_json(json::parse(document), configuration); }),
            "type must be string, but is " + type))
            << document;
    }
}

TEST(RuntimeSettings, TakeTextsAndFlagsAndKeepTheEntriesAlreadyHeld) {
    struct Case {
        std::string settings;
        std::string error;
        Settings expected;
    };
    const Settings before{{"a", "old"}};
    const std::vector<Case> cases = {
        {R"({"a": "new", "b": "x", "c": true, "d": false, "e": ""})",
         NOTHING_THROWN,
         {{"a", "old"}, {"b", "x"}, {"c", "true"}, {"d", "false"}, {"e", ""}}},
        {R"({})", NOTHING_THROWN, before},
        {R"([])", NOTHING_THROWN, before},
        {R"(null)", NOTHING_THROWN, before},
        {R"({"b": "x", "n": 1, "z": "z"})",
         "type must be string, but is number",
         {{"a", "old"}, {"b", "x"}}},
        {R"({"n": null})", "type must be string, but is null", before},
        {R"({"n": ["true"]})", "type must be string, but is array", before},
        {R"({"n": {"v": "1"}})", "type must be string, but is object", before},
        {R"(["a"])", "cannot use key() for non-object iterators", before},
        {R"("x")", "cannot use key() for non-object iterators", before},
        {R"(true)", "cannot use key() for non-object iterators", before},
    };
    for (const auto& c : cases) {
        PolicyConfiguration configuration;
        configuration.runtimeSettings = before;
        EXPECT_TRUE(endsWith(
            thrownWhat<json::exception>([&] {
                from_json(json::parse(R"({"runtimeSettings": )" + c.settings + "}"), configuration);
            }),
            c.error))
            << c.settings;
        EXPECT_EQ(configuration.runtimeSettings, c.expected) << c.settings;
    }
}

}  // namespace
