#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/OperatingSystem.h"

using nix::type::Environment;
using nix::type::Memory;
using nix::type::OS;
using nix::type::TextPairs;
using nlohmann::json;

namespace {

auto members(const OS& o) {
    return std::tuple(o.type, o.hostname, o.architecture, o.name, o.releaseName, o.release,
                      o.servicePack, o.serialNumber, o.kernelVersion, o.kernelBuild,
                      o.kernelBuildDate, o.kernelIsSMP, o.rootFSName, o.isServer, o.distribution,
                      o.primaryUser, o.locale, o.installDate, o.lastBootTime, o.services);
}

auto members(const Memory& m) {
    return std::tuple(m.totalRamKB, m.freeRamKB, m.totalSwapKB, m.freeSwapKB);
}

template <typename T>
json written(const T& record, json target = nullptr) {
    to_json(target, record);
    return target;
}

const std::string KEY_ERROR = "cannot use key() for non-object iterators";

OS fullOS() {
    return {"Linux",       "host1",
            "x86_64",      "Debian GNU/Linux",
            "bookworm",    "12",
            "sp1",         "SN-1",
            "6.1.0",       "#1 SMP",
            "2026-12-01",  true,
            "/dev/sda1",   true,
            "debian",      "alice",
            "en_US.UTF-8", -5,
            1798761600,    {{"sshd", "running"}, {"cron", "stopped"}, {"cron", ""}, {"", "x"}}};
}
const char* const FULL_OS_JSON = R"({"type": "Linux", "hostname": "host1",
    "architecture": "x86_64", "name": "Debian GNU/Linux", "releaseName": "bookworm",
    "release": "12", "servicePack": "sp1", "serialNumber": "SN-1", "kernelVersion": "6.1.0",
    "kernelBuild": "#1 SMP", "kernelBuildDate": "2026-12-01", "kernelIsSMP": true,
    "rootFSName": "/dev/sda1", "isServer": true, "distribution": "debian", "primaryUser": "alice",
    "locale": "en_US.UTF-8", "installDate": -5, "lastBootTime": 1798761600,
    "services": [{"sshd": "running"}, {"cron": "stopped"}, {"cron": ""}, {"": "x"}]})";

TEST(OS, WritesItsDocumentAndReadsItBack) {
    EXPECT_EQ(written(OS{}), json::parse(R"({"kernelIsSMP": false, "isServer": false,
                                             "installDate": 0, "lastBootTime": 0})"));
    EXPECT_EQ(written(fullOS()), json::parse(FULL_OS_JSON));
    EXPECT_FALSE(written(fullOS())["lastBootTime"].is_number_unsigned());

    OS read;
    from_json(written(fullOS()), read);
    EXPECT_EQ(members(read), members(fullOS()));

    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([] { written(OS{}, "os"); }),
                         "cannot use operator[] with a string argument with string"));
}

TEST(OS, ReadsItsKeysInOrderIsServerBeforeRootFSName) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(OS&)> change;  // from the record before to the one expected
    };
    const auto none = [](OS&) {};
    const std::vector<Case> cases = {
        {R"({"installDate": true, "lastBootTime": 3.9})", NOTHING_THROWN,
         [](OS& o) {
             o.installDate = 1;
             o.lastBootTime = 3;
         }},
        {R"({"installDate": 4294967295, "lastBootTime": -3.9})", NOTHING_THROWN,
         [](OS& o) {
             o.installDate = -1;
             o.lastBootTime = -3;
         }},
        {R"({"installDate": "5"})", "type must be number, but is string", none},
        {R"({"rootFSName": 5, "isServer": "yes"})", "type must be boolean, but is string", none},
        {R"({"rootFSName": 5, "isServer": true})", "type must be string, but is number",
         [](OS& o) { o.isServer = true; }},
        {R"({"kernelBuildDate": "d", "kernelIsSMP": 1, "isServer": true})",
         "type must be boolean, but is number", [](OS& o) { o.kernelBuildDate = "d"; }},
        {R"({"locale": "C", "lastBootTime": null, "services": [{"a": "1"}]})",
         "type must be number, but is null", [](OS& o) { o.locale = "C"; }},
        {R"([{"hostname": "h"}])", NOTHING_THROWN, none},
        {R"("h")", NOTHING_THROWN, none},
        {R"(null)", NOTHING_THROWN, none},
    };
    for (const auto& c : cases) {
        OS os;
        os.hostname = "old";
        os.installDate = 9;
        os.services = {{"old", "running"}};
        OS expected = os;
        c.change(expected);
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), os); }), c.error))
            << c.document;
        EXPECT_EQ(members(os), members(expected)) << c.document;
    }
}

// Each element gives its first member; every other form is refused with the JSON library's error,
// and the pairs appended before the failing element stay.
TEST(OS, ReadsServicesAsOneMemberObjects) {
    struct Case {
        std::string services;
        std::string error;
        TextPairs appended;
    };
    const std::vector<Case> cases = {
        {R"([{"sshd": "running"}, {"cron": ""}])",
         NOTHING_THROWN,
         {{"sshd", "running"}, {"cron", ""}}},
        {R"([{"b": "2", "a": "1"}])", NOTHING_THROWN, {{"a", "1"}}},
        {R"([{"a": "1"}, {"a": "2"}])", NOTHING_THROWN, {{"a", "1"}, {"a", "2"}}},
        {R"({"y": {"b": "2"}, "x": {"a": "1"}})", NOTHING_THROWN, {{"a", "1"}, {"b", "2"}}},
        {R"({"sshd": "running"})", KEY_ERROR, {}},
        {R"(null)", NOTHING_THROWN, {}},
        {R"([])", NOTHING_THROWN, {}},
        {R"([null])", "cannot get value", {}},
        {R"([[]])", KEY_ERROR, {}},
        {R"([["running"]])", KEY_ERROR, {}},
        {R"([[5]])", "type must be string, but is number", {}},
        {R"(["running"])", KEY_ERROR, {}},
        {R"("running")", KEY_ERROR, {}},
        {R"([5])", "type must be string, but is number", {}},
        {R"(true)", "type must be string, but is boolean", {}},
        {R"([{"a": 5}])", "type must be string, but is number", {}},
        {R"([{"a": {"b": "c"}}])", "type must be string, but is object", {}},
        // An empty object has no first member to take: it is itself the value, and no text.
        {R"([{}])", "type must be string, but is object", {}},
        {R"([{"a": "1"}, {}, {"b": "2"}])", "type must be string, but is object", {{"a", "1"}}},
        {R"([{"a": "1"}, null])", "cannot get value", {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        OS os;
        os.services = {{"old", "running"}};
        TextPairs expected = os.services;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        const json document = {{"services", json::parse(c.services)}};
        EXPECT_TRUE(endsWith(thrownWhat<std::exception>([&] { from_json(document, os); }), c.error))
            << c.services;
        EXPECT_EQ(os.services, expected) << c.services;
    }
}

TEST(Memory, WritesUnsignedCountsAndReadsThemByThe64BitRule) {
    const Memory full{16'000'000, 8'000'000, std::numeric_limits<std::uint64_t>::max(), 0};
    const json document = written(full);
    EXPECT_EQ(document, json::parse(R"({"totalRamKB": 16000000, "freeRamKB": 8000000,
        "totalSwapKB": 18446744073709551615, "freeSwapKB": 0})"));
    EXPECT_TRUE(document["freeSwapKB"].is_number_unsigned());
    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([] { written(Memory{}, json::array()); }),
                         "cannot use operator[] with a string argument with array"));

    struct Case {
        std::string document;
        std::string error;
        Memory expected;
    };
    const Memory before{1, 2, 3, 4};
    const std::vector<Case> cases = {
        {R"({"totalRamKB": 10})", NOTHING_THROWN, {10, 2, 3, 4}},
        {R"({"totalRamKB": 10.9, "freeRamKB": -1})",
         NOTHING_THROWN,
         {10, std::numeric_limits<std::uint64_t>::max(), 3, 4}},
        {R"({"totalRamKB": 10, "freeRamKB": true})",
         "type must be number, but is boolean",
         {10, 2, 3, 4}},
        {R"({"freeSwapKB": "4"})", "type must be number, but is string", before},
        {R"([10, 20])", NOTHING_THROWN, before},
    };
    for (const auto& c : cases) {
        Memory memory = before;
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), memory); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(memory), members(c.expected)) << c.document;
    }
}

TEST(Environment, IsTheWholeObjectOneMemberPerVariable) {
    const Environment environment{
        {{"PATH", "/bin"}, {"HOME", "/root"}, {"PATH", "/usr/bin"}, {"EMPTY", ""}}};
    const json document = written(environment);
    EXPECT_EQ(document, json::parse(R"({"EMPTY": "", "HOME": "/root", "PATH": "/usr/bin"})"));
    Environment read;
    from_json(document, read);
    EXPECT_EQ(read.variables, (TextPairs{{"EMPTY", ""}, {"HOME", "/root"}, {"PATH", "/usr/bin"}}));

    // Written into a target, the variables join its members.
    EXPECT_EQ(written(Environment{{{"A", "1"}}}, json::parse(R"({"A": "0", "B": "2"})")),
              json::parse(R"({"A": "1", "B": "2"})"));
    EXPECT_TRUE(written(Environment{}).is_null());
    EXPECT_EQ(written(Environment{}, json::array({1})), json::array({1}));
    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([&] { written(environment, json::array()); }),
                         "cannot use operator[] with a string argument with array"));
}

TEST(Environment, ReadsEveryMemberAndRefusesOtherDocuments) {
    struct Case {
        std::string document;
        std::string error;
        TextPairs appended;
    };
    const std::vector<Case> cases = {
        {R"({"B": "2", "A": ""})", NOTHING_THROWN, {{"A", ""}, {"B", "2"}}},
        {R"({"A": "1", "B": 2, "C": "3"})", "type must be string, but is number", {{"A", "1"}}},
        {R"({"A": null})", "type must be string, but is null", {}},
        {R"({})", NOTHING_THROWN, {}},
        {R"(null)", NOTHING_THROWN, {}},
        {R"([])", NOTHING_THROWN, {}},
        {R"(["A"])", KEY_ERROR, {}},
        {R"([1, "A"])", "type must be string, but is number", {}},
        {R"("A=1")", KEY_ERROR, {}},
        {R"(1)", "type must be string, but is number", {}},
        {R"(false)", "type must be string, but is boolean", {}},
    };
    for (const auto& c : cases) {
        Environment environment{{{"OLD", "x"}}};
        TextPairs expected = environment.variables;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), environment); }),
            c.error))
            << c.document;
        EXPECT_EQ(environment.variables, expected) << c.document;
    }
}

TEST(System, ReadingADocumentTwiceAppendsItsPairsTwice) {
    OS os;
    from_json(json::parse(FULL_OS_JSON), os);
    from_json(json::parse(FULL_OS_JSON), os);
    OS expected = fullOS();
    const TextPairs once = expected.services;
    expected.services.insert(expected.services.end(), once.begin(), once.end());
    EXPECT_EQ(members(os), members(expected));

    Environment environment;
    const json variables = json::parse(R"({"A": "1"})");
    from_json(variables, environment);
    from_json(variables, environment);
    EXPECT_EQ(environment.variables, (TextPairs{{"A", "1"}, {"A", "1"}}));
}

}  // namespace
