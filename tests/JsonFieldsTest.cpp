#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Fields.h"
#include "common/Json.h"
#include "support/Thrown.h"

using nlohmann::json;

namespace fieldtest {

// A record of texts only, a record of every list kind and a nested record: the shapes whose
// writing and reading rules every record family shares.
struct Names {
    std::string first;
    std::string last;
};

struct Roster {
    std::string title;
    std::uint32_t size = 0;
    Names lead;
    std::vector<std::string> tags;
    std::vector<Names> people;
    std::map<std::string, std::string> notes;
};

const auto s_namesFields = std::tuple{
    nix::detail::field("first", &Names::first),
    nix::detail::field("last", &Names::last),
};

const auto s_rosterFields = std::tuple{
    nix::detail::field("title", &Roster::title),   nix::detail::field("size", &Roster::size),
    nix::detail::field("lead", &Roster::lead),     nix::detail::field("tags", &Roster::tags),
    nix::detail::field("people", &Roster::people), nix::detail::field("notes", &Roster::notes),
};

void to_json(json& j, const Names& n) {
    nix::detail::writeFields(j, n, s_namesFields);
}
void from_json(const json& j, Names& n) {
    nix::detail::readFields(j, n, s_namesFields);
}
void to_json(json& j, const Roster& r) {
    nix::detail::writeFields(j, r, s_rosterFields);
}
void from_json(const json& j, Roster& r) {
    nix::detail::readFields(j, r, s_rosterFields);
}

}  // namespace fieldtest

namespace {

using fieldtest::Names;
using fieldtest::Roster;

// Reads {"k": value} into a member that starts as sentinel.
template <typename T>
T readK(const json& value, T sentinel) {
    nix::detail::readValue(json::object({{"k", value}}), "k", sentinel);
    return sentinel;
}

template <typename T>
struct Conversion {
    json value;
    T expected;
};

template <typename T>
void expectConversions(const std::vector<Conversion<T>>& cases, T sentinel) {
    for (const auto& c : cases) {
        EXPECT_EQ(readK(c.value, sentinel), c.expected) << "from " << c.value.dump();
    }
}

struct Refusal {
    json value;
    std::string error;  // how the JSON library's text ends
};

// Each refusal raises the JSON library's type error and leaves the member as it was.
template <typename T>
void expectRefusals(const std::vector<Refusal>& cases, T sentinel) {
    for (const auto& c : cases) {
        T out = sentinel;
        const json doc = json::object({{"k", c.value}});
        EXPECT_TRUE(endsWith(
            thrownWhat<json::type_error>([&] { nix::detail::readValue(doc, "k", out); }), c.error))
            << "from " << c.value.dump();
        EXPECT_EQ(out, sentinel) << "from " << c.value.dump();
    }
}

TEST(GetValue, LeavesOutAsItWasWhenTheKeyIsNotThere) {
    const std::vector<json> documents = {
        nullptr, json::array(),  json::array({json::object({{"k", "x"}})}), "k", 5,
        true,    json::object(), json::object({{"K", "x"}, {"k ", "x"}}),
    };
    for (const json& doc : documents) {
        std::string text = "keep";
        bool flag = true;
        unsigned int number = 7;
        getValue(doc, "k", text);
        getValue(doc, "k", flag);
        getValue(doc, "k", number);
        EXPECT_EQ(text, "keep") << doc.dump();
        EXPECT_TRUE(flag) << doc.dump();
        EXPECT_EQ(number, 7u) << doc.dump();
    }
}

TEST(GetValue, TakesAPresentMemberByItsTypeRule) {
    const json doc = json::parse(R"({"t": "", "b": false, "n": 4294967295, "f": 2.9})");
    std::string text = "keep";
    bool flag = true;
    unsigned int number = 7, truncated = 7;
    getValue(doc, "t", text);
    getValue(doc, "b", flag);
    getValue(doc, "n", number);
    getValue(doc, "f", truncated);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(flag);
    EXPECT_EQ(number, 4294967295u);
    EXPECT_EQ(truncated, 2u);

    EXPECT_EQ(thrownWhat<json::type_error>([&] { getValue(doc, "t", number); }),
              "[json.exception.type_error.302] type must be number, but is string");
    EXPECT_EQ(thrownWhat<json::type_error>([&] { getValue(doc, "n", text); }),
              "[json.exception.type_error.302] type must be string, but is number");
    EXPECT_EQ(thrownWhat<json::type_error>([&] { getValue(doc, "n", flag); }),
              "[json.exception.type_error.302] type must be boolean, but is number");
    EXPECT_EQ(text, "");
    EXPECT_FALSE(flag);
}

TEST(FieldRules, TextsAndFlagsTakeOnlyTheirOwnJsonType) {
    expectConversions<std::string>({{"abc", "abc"}, {"", ""}, {"5", "5"}}, "keep");
    expectRefusals<std::string>({{nullptr, "type must be string, but is null"},
                                 {5, "type must be string, but is number"},
                                 {2.5, "type must be string, but is number"},
                                 {true, "type must be string, but is boolean"},
                                 {json::object(), "type must be string, but is object"},
                                 {json::array({"x"}), "type must be string, but is array"}},
                                "keep");
    expectConversions<bool>({{true, true}, {false, false}}, true);
    expectRefusals<bool>({{1, "type must be boolean, but is number"},
                          {0.0, "type must be boolean, but is number"},
                          {"true", "type must be boolean, but is string"},
                          {nullptr, "type must be boolean, but is null"},
                          {json::array(), "type must be boolean, but is array"}},
                         true);
}

TEST(FieldRules, ThirtyTwoBitNumbersTakeIntegersFloatsAndBooleans) {
    expectConversions<std::uint32_t>({{5, 5u},
                                      {true, 1u},
                                      {false, 0u},
                                      {2.9, 2u},
                                      {0.99, 0u},
                                      {-1, 4294967295u},
                                      {4294967296LL, 0u},
                                      {-2.9, 4294967294u},
                                      {1e300, 4294967295u},
                                      {-1e300, 0u},
                                      {std::nan(""), 0u}},
                                     7u);
    expectConversions<std::int32_t>({{-5, -5},
                                     {true, 1},
                                     {-2.9, -2},
                                     {4294967295u, -1},
                                     {1e300, std::numeric_limits<std::int32_t>::max()},
                                     {-1e300, std::numeric_limits<std::int32_t>::min()},
                                     {2147483648.0, std::numeric_limits<std::int32_t>::max()}},
                                    7);
    expectRefusals<std::uint32_t>({{"5", "type must be number, but is string"},
                                   {nullptr, "type must be number, but is null"},
                                   {json::object(), "type must be number, but is object"},
                                   {json::array({1}), "type must be number, but is array"}},
                                  7u);
}

TEST(FieldRules, SixtyFourBitNumbersRefuseBooleans) {
    constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    expectConversions<std::uint64_t>({{u64max, u64max},
                                      {-1, u64max},
                                      {2.9, 2u},
                                      {1e19, 10000000000000000000u},
                                      {1e300, u64max},
                                      {-1e300, 9223372036854775808u},
                                      {std::nan(""), 0u}},
                                     7u);
    expectConversions<std::int64_t>(
        {{i64min, i64min}, {u64max, -1}, {-2.9, -2}, {1e300, i64max}, {-1e300, i64min}}, 7);
    const std::vector<Refusal> refusals = {{true, "type must be number, but is boolean"},
                                           {false, "type must be number, but is boolean"},
                                           {"12", "type must be number, but is string"},
                                           {nullptr, "type must be number, but is null"}};
    expectRefusals<std::uint64_t>(refusals, 7u);
    expectRefusals<std::int64_t>(refusals, 7);
}

TEST(SetValue, WritesOnlyANonEmptyText) {
    struct Case {
        json target;
        std::string value;
        json expected;
    };
    const std::vector<Case> cases = {
        {nullptr, "", nullptr},
        {nullptr, "v", json::parse(R"({"k": "v"})")},
        {json::parse(R"({"k": "old"})"), "", json::parse(R"({"k": "old"})")},
        {json::parse(R"({"k": 5, "a": 1})"), "new", json::parse(R"({"a": 1, "k": "new"})")},
        {json::array({1}), "", json::array({1})},
        {5, "", 5},
    };
    for (auto c : cases) {
        setValue<std::string, 0>(c.target, "k", c.value);
        EXPECT_EQ(c.target, c.expected) << "'" << c.value << "'";
    }
}

TEST(SetValue, RefusesATargetThatIsNoObject) {
    const std::vector<std::pair<json, std::string>> cases = {
        {json::array({1}), "array"}, {"s", "string"}, {5, "number"}, {false, "boolean"}};
    for (const auto& [before, typeName] : cases) {
        json target = before;
        EXPECT_EQ(thrownWhat<json::type_error>([&] { setValue(target, "k", "v"); }),
                  "[json.exception.type_error.305] cannot use operator[] with a string argument "
                  "with " +
                      typeName);
        EXPECT_EQ(target, before);
    }
}

TEST(RecordWriting, AWriterWithoutKeysLeavesItsTargetAsItWas) {
    json null;
    json array = json::array({1});
    to_json(null, Names{});
    to_json(array, Names{});
    EXPECT_TRUE(null.is_null());
    EXPECT_EQ(array, json::array({1}));
    EXPECT_TRUE(endsWith(thrownWhat<json::type_error>([&] {
                             to_json(array, Names{"a", ""});
                         }),
                         "cannot use operator[] with a string argument with array"));

    // A nested record or list element whose writer writes nothing comes out as null; empty lists
    // and maps are left out, an empty text in a map is kept.
    Roster roster;
    roster.people = {Names{}, Names{"", "b"}};
    roster.notes = {{"n", ""}};
    json written;
    to_json(written, roster);
    EXPECT_EQ(written, json::parse(R"({"size": 0, "lead": null,
                                       "people": [null, {"last": "b"}], "notes": {"n": ""}})"));
    roster.tags = {"x", "y"};
    roster.people.clear();
    roster.notes.clear();
    roster.lead.first = "l";
    json second;
    to_json(second, roster);
    EXPECT_EQ(second, json::parse(R"({"size": 0, "lead": {"first": "l"}, "tags": ["x", "y"]})"));
}

TEST(RecordReading, ListsAppendAndMapsKeepTheirFirstEntry) {
    struct Case {
        std::string document;
        std::vector<std::string> tags;
        std::vector<std::string> people;  // first names
        std::map<std::string, std::string> notes;
    };
    const std::vector<Case> cases = {
        {R"({"tags": "x", "people": {"first": "p"}})", {"had", "x"}, {"h", ""}, {{"a", "0"}}},
        {R"({"tags": null, "people": null, "notes": null})", {"had"}, {"h"}, {{"a", "0"}}},
        {R"({"tags": {"b": "2", "a": "1"}, "people": [5, {"first": "q"}]})",
         {"had", "1", "2"},
         {"h", "", "q"},
         {{"a", "0"}}},
        {R"({"notes": {"b": "2", "a": "1"}, "tags": []})",
         {"had"},
         {"h"},
         {{"a", "0"}, {"b", "2"}}},
        {R"({"notes": []})", {"had"}, {"h"}, {{"a", "0"}}},
    };
    for (const auto& c : cases) {
        Roster roster;
        roster.tags = {"had"};
        roster.people = {Names{"h", "h"}};
        roster.notes = {{"a", "0"}};
        from_json(json::parse(c.document), roster);
        std::vector<std::string> firsts;
        for (const auto& p : roster.people)
            firsts.push_back(p.first);
        EXPECT_EQ(roster.tags, c.tags) << c.document;
        EXPECT_EQ(firsts, c.people) << c.document;
        EXPECT_EQ(roster.notes, c.notes) << c.document;
    }

    Roster twice;
    const json doc = json::parse(R"({"tags": ["x"], "people": [{"last": "l"}]})");
    from_json(doc, twice);
    from_json(doc, twice);
    EXPECT_EQ(twice.tags, (std::vector<std::string>{"x", "x"}));
    EXPECT_EQ(twice.people.size(), 2u);
}

TEST(RecordReading, AFailureStopsAtItsKeyAfterTheKeysBeforeIt) {
    struct Case {
        std::string document;
        std::string error;
        std::string title;
        std::uint32_t size;
        std::string leadFirst;
        std::vector<std::string> tags;
    };
    const std::vector<Case> cases = {
        {R"({"title": "t", "size": 3, "lead": {"first": 1}, "tags": ["x"]})",
         "type must be string, but is number",
         "t",
         3,
         "old",
         {}},
        {R"({"title": "t", "size": "3"})", "type must be number, but is string", "t", 9, "old", {}},
        {R"({"title": "t", "notes": ["x"]})",
         "cannot use key() for non-object iterators",
         "t",
         9,
         "old",
         {}},
        {R"({"title": "t", "notes": "x"})",
         "cannot use key() for non-object iterators",
         "t",
         9,
         "old",
         {}},
        {R"({"title": "t", "notes": {"a": null}})",
         "type must be string, but is null",
         "t",
         9,
         "old",
         {}},
    };
    for (const auto& c : cases) {
        Roster roster;
        roster.title = "old";
        roster.size = 9;
        roster.lead.first = "old";
        EXPECT_TRUE(endsWith(
            thrownWhat<json::exception>([&] { from_json(json::parse(c.document), roster); }),
            c.error))
            << c.document;
        EXPECT_EQ(roster.title, c.title) << c.document;
        EXPECT_EQ(roster.size, c.size) << c.document;
        EXPECT_EQ(roster.lead.first, c.leadFirst) << c.document;
        EXPECT_EQ(roster.tags, c.tags) << c.document;
    }
}

}  // namespace
