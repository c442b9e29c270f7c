#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/InventorySetting.h"

using nix::type::InventorySetting;
using nlohmann::json;

namespace {

auto members(const InventorySetting& s) {
    return std::tuple(s.scanFrequency, s.uuid, s.restoreUUID, s.alternateConsole, s.fileExtention,
                      s.scanFlags);
}

json written(const InventorySetting& setting) {
    json j;
    to_json(j, setting);
    return j;
}

TEST(InventorySetting, WritesItsKeysWithTheFileExtensionKeyAsItIsSpelled) {
    EXPECT_EQ(written(InventorySetting{}), json::parse(R"({"scanFrequency": 0})"));
    EXPECT_EQ(written({4294967295u, "u", "r", "c", ".inv", {"b", "a", ""}}),
              json::parse(R"({"scanFrequency": 4294967295, "uuid": "u", "restoreUUID": "r",
                              "alternateConsole": "c", "fileExtention": ".inv",
                              "scanFlags": ["b", "a", ""]})"));

    json array = json::array();
    EXPECT_TRUE(endsWith(thrownWhat<std::exception>([&] { to_json(array, InventorySetting{}); }),
                         "cannot use operator[] with a string argument with array"));
}

TEST(InventorySetting, ReadsEachKeyByItsRule) {
    struct Case {
        std::string document;
        std::string error;
        InventorySetting expected;
    };
    const InventorySetting before{7, "u0", "", "", ".old", {"f0"}};
    const std::vector<Case> cases = {
        {R"({"scanFrequency": 12, "uuid": "u", "restoreUUID": "r", "alternateConsole": "c",
             "fileExtention": ".inv", "scanFlags": ["a", "b"]})",
         NOTHING_THROWN,
         {12, "u", "r", "c", ".inv", {"f0", "a", "b"}}},
        {R"({"fileExtension": ".new"})", NOTHING_THROWN, before},
        {R"({"scanFrequency": true, "scanFlags": "a"})",
         NOTHING_THROWN,
         {1, "u0", "", "", ".old", {"f0", "a"}}},
        {R"({"scanFrequency": 2.9, "scanFlags": {"y": "2", "x": "1"}})",
         NOTHING_THROWN,
         {2, "u0", "", "", ".old", {"f0", "1", "2"}}},
        {R"({"scanFrequency": -1, "scanFlags": null})",
         NOTHING_THROWN,
         {4294967295u, "u0", "", "", ".old", {"f0"}}},
        {R"(["scanFrequency", 1])", NOTHING_THROWN, before},
        {R"({"scanFrequency": "5"})", "type must be number, but is string", before},
        {R"({"scanFrequency": 3, "uuid": "u", "restoreUUID": 1})",
         "type must be string, but is number",
         {3, "u", "", "", ".old", {"f0"}}},
        {R"({"scanFlags": ["a", 1]})",
         "type must be string, but is number",
         {7, "u0", "", "", ".old", {"f0", "a"}}},
    };
    for (const auto& c : cases) {
        InventorySetting setting = before;
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), setting); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(setting), members(c.expected)) << c.document;
    }
}

}  // namespace
