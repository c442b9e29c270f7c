#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/ScriptResult.h"

using nix::type::ScriptResult;
using nlohmann::json;

namespace {

auto members(const ScriptResult& r) {
    return std::tuple(r.id, r.script, r.stdout, r.stderr, r.returnValue);
}

TEST(ScriptResult, WritesNonEmptyTextsAndTheSignedReturnValueAlways) {
    struct Case {
        ScriptResult result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {ScriptResult{}, R"({"returnValue": 0})"},
        {{"s-1", "echo hi", "hi\n", "", 3},
         R"({"id": "s-1", "script": "echo hi", "stdout": "hi\n", "returnValue": 3})"},
        {{"", "", "", "boom", -1}, R"({"stderr": "boom", "returnValue": -1})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json(c.result), json::parse(c.expected));
    EXPECT_TRUE(json(ScriptResult{"", "", "", "", -1})["returnValue"].is_number_integer());
    EXPECT_FALSE(json(ScriptResult{"", "", "", "", -1})["returnValue"].is_number_unsigned());

    json target = json::array();
    EXPECT_TRUE(endsWith(thrownWhat<json::type_error>([&] { to_json(target, ScriptResult{}); }),
                         "cannot use operator[] with a string argument with array"));
}

TEST(ScriptResult, ReadsPresentKeysInPlace) {
    struct Case {
        std::string document;
        std::string error;
        ScriptResult expected;
    };
    const ScriptResult before{"old", "old.sh", "out", "err", 5};
    const std::vector<Case> cases = {
        {R"({"id": "i", "script": "s", "stdout": "o", "stderr": "e", "returnValue": -2})",
         NOTHING_THROWN,
         {"i", "s", "o", "e", -2}},
        {"{}", NOTHING_THROWN, before},
        {R"([{"id": "i"}])", NOTHING_THROWN, before},
        {"null", NOTHING_THROWN, before},
        {R"({"returnValue": true})", NOTHING_THROWN, {"old", "old.sh", "out", "err", 1}},
        {R"({"returnValue": 2.7})", NOTHING_THROWN, {"old", "old.sh", "out", "err", 2}},
        {R"({"returnValue": 4294967295})", NOTHING_THROWN, {"old", "old.sh", "out", "err", -1}},
        {R"({"returnValue": "0"})", "type must be number, but is string", before},
        {R"({"id": "i", "stdout": "o", "returnValue": null})",
         "type must be number, but is null",
         {"i", "old.sh", "o", "err", 5}},
        {R"({"id": "i", "stderr": 1})",
         "type must be string, but is number",
         {"i", "old.sh", "out", "err", 5}},
    };
    for (const auto& c : cases) {
        ScriptResult result = before;
        EXPECT_TRUE(endsWith(
            thrownWhat<json::exception>([&] { from_json(json::parse(c.document), result); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(result), members(c.expected)) << c.document;
    }
}

}  // namespace
