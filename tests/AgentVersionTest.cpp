#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/AgentVersion.h"

using nix::type::AgentVersion;
using nlohmann::json;
using Libraries = std::vector<std::pair<std::string, std::string>>;

namespace {

auto members(const AgentVersion& v) {
    return std::tuple(v.installPrefix, v.version, v.buildDate, v.agentRelease, v.libraries);
}

TEST(AgentVersion, WritesLibrariesAsObjectsWithBothKeys) {
    struct Case {
        json target;
        AgentVersion version;
        std::string error;
        json after;
    };
    const std::vector<Case> cases = {
        {json(),
         {"/opt/agent", "1.2", "2026-12-01", "r7", {{"a", ""}, {"", "2"}}},
         NOTHING_THROWN,
         json::parse(R"({"installPrefix": "/opt/agent", "version": "1.2",
                         "buildDate": "2026-12-01", "agentRelease": "r7",
                         "libraries": [{"name": "a", "version": ""},
                                       {"name": "", "version": "2"}]})")},
        {json::parse(R"({"libraries": [1], "other": 2})"),
         {"", "", "", "", {{"b", "1"}}},
         NOTHING_THROWN,
         json::parse(R"({"libraries": [{"name": "b", "version": "1"}], "other": 2})")},
        // An all-empty version writes nothing, whatever the target holds.
        {json(), {}, NOTHING_THROWN, json()},
        {json::array({1}), {}, NOTHING_THROWN, json::array({1})},
        {json::array({1}),
         {"", "1.2", "", "", {}},
         "cannot use operator[] with a string argument with array",
         json::array({1})},
    };
    for (auto c : cases) {
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { to_json(c.target, c.version); }), c.error));
        EXPECT_EQ(c.target, c.after);
    }
}

TEST(AgentVersion, ReadsTextsAndAppendsOnePairPerLibraryItem) {
    struct Case {
        std::string document;
        std::string error;
        AgentVersion expected;
    };
    const AgentVersion before{"/old", "0.9", "", "", {{"kept", "1"}}};
    const std::vector<Case> cases = {
        {R"({"installPrefix": "/opt", "version": "1", "buildDate": "d", "agentRelease": "r",
             "libraries": [{"name": "a", "version": "1", "extra": 3}, 5, {"version": "2"}]})",
         NOTHING_THROWN,
         {"/opt", "1", "d", "r", {{"kept", "1"}, {"a", "1"}, {"", ""}, {"", "2"}}}},
        {R"({"libraries": {"y": {"name": "b"}, "x": {"name": "a"}}})",
         NOTHING_THROWN,
         {"/old", "0.9", "", "", {{"kept", "1"}, {"a", ""}, {"b", ""}}}},
        {R"({"libraries": {"name": "a", "version": "1"}})",
         NOTHING_THROWN,
         {"/old", "0.9", "", "", {{"kept", "1"}, {"", ""}, {"", ""}}}},
        {R"({"libraries": null})", NOTHING_THROWN, before},
        {R"({"libraries": "a"})",
         NOTHING_THROWN,
         {"/old", "0.9", "", "", {{"kept", "1"}, {"", ""}}}},
        {R"("1.2")", NOTHING_THROWN, before},
        {R"({"version": "2", "libraries": [{"name": "a"}, {"name": 1}]})",
         "type must be string, but is number",
         {"/old", "2", "", "", {{"kept", "1"}, {"a", ""}}}},
        {R"({"libraries": [{"name": "a", "version": null}]})", "type must be string, but is null",
         before},
    };
    for (const auto& c : cases) {
        AgentVersion version = before;
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), version); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(version), members(c.expected)) << c.document;
    }
}

}  // namespace
