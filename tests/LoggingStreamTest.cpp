#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/LoggingStream.h"

using nix::type::LoggingStream;
using nlohmann::json;

namespace {

auto members(const LoggingStream& s) {
    return std::tuple(s.name, s.maxSizeInMB, s.numberToKeep, s.facility, s.ident);
}

// A stream whose every member differs from the defaults, so that a change shows.
LoggingStream filled() {
    return {"old", 9, 8, "fac", "id"};
}

TEST(LoggingStream, WritesTextsOnlyWhenNonEmptyAndNumbersAlways) {
    struct Case {
        LoggingStream stream;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {LoggingStream{}, R"({"maxSizeInMB": 1, "numberToKeep": 0})"},
        {{"agent", 4294967295u, 3, "local0", "nixagent"},
         R"({"name": "agent", "maxSizeInMB": 4294967295, "numberToKeep": 3,
             "facility": "local0", "ident": "nixagent"})"},
        {{"", 0, 0, "", "i"}, R"({"maxSizeInMB": 0, "numberToKeep": 0, "ident": "i"})"},
    };
    for (const auto& c : cases) {
        json written;
        to_json(written, c.stream);
        EXPECT_EQ(written, json::parse(c.expected));
        EXPECT_TRUE(written["maxSizeInMB"].is_number_unsigned());
    }

    json array = json::array();
    EXPECT_TRUE(endsWith(thrownWhat<json::type_error>([&] { to_json(array, LoggingStream{}); }),
                         "cannot use operator[] with a string argument with array"));
}

TEST(LoggingStream, ReadsPresentKeysIntoTheStreamInPlace) {
    struct Case {
        json document;
        LoggingStream expected;
    };
    const std::vector<Case> cases = {
        {json::object(), filled()},
        {nullptr, filled()},
        {json::array({json::parse(R"({"name": "x"})")}), filled()},
        {"name", filled()},
        {json::parse(R"({"name": "n", "maxSizeInMB": 5, "numberToKeep": 2, "facility": "f",
                         "ident": "i"})"),
         {"n", 5, 2, "f", "i"}},
        {json::parse(R"({"maxSizeInMB": true, "numberToKeep": false})"),
         {"old", 1, 0, "fac", "id"}},
        {json::parse(R"({"maxSizeInMB": 7.9, "numberToKeep": -1, "name": ""})"),
         {"", 7, 4294967295u, "fac", "id"}},
        {json::parse(R"({"Name": "n", "ident ": "i"})"), filled()},
    };
    for (const auto& c : cases) {
        LoggingStream stream = filled();
        from_json(c.document, stream);
        EXPECT_EQ(members(stream), members(c.expected)) << c.document.dump();
    }
}

TEST(LoggingStream, AWrongTypeStopsReadingAtItsKey) {
    struct Case {
        std::string document;
        std::string error;
        LoggingStream expected;
    };
    const std::vector<Case> cases = {
        {R"({"name": 5, "maxSizeInMB": 2})", "type must be string, but is number", filled()},
        {R"({"name": "n", "maxSizeInMB": "5", "numberToKeep": 1})",
         "type must be number, but is string",
         {"n", 9, 8, "fac", "id"}},
        {R"({"name": "n", "maxSizeInMB": 2, "numberToKeep": 1, "facility": null, "ident": "i"})",
         "type must be string, but is null",
         {"n", 2, 1, "fac", "id"}},
        {R"({"numberToKeep": [1]})", "type must be number, but is array", filled()},
        {R"({"facility": "f", "ident": true})",
         "type must be string, but is boolean",
         {"old", 9, 8, "f", "id"}},
    };
    for (const auto& c : cases) {
        LoggingStream stream = filled();
        EXPECT_TRUE(endsWith(
            thrownWhat<json::type_error>([&] { from_json(json::parse(c.document), stream); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(stream), members(c.expected)) << c.document;
    }
}

}  // namespace
