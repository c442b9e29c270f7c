#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/ClientPolicy.h"

using nix::type::ClientPolicy;
using nix::type::ClientPolicyDetail;
using nix::type::PolicyInterval;
using nix::type::PolicyMode;
using nix::type::PolicyType;
using nlohmann::json;
namespace ModeExt = nix::type::PolicyModeExt;
namespace TypeExt = nix::type::PolicyTypeExt;
namespace IntervalExt = nix::type::PolicyIntervalExt;

namespace {

const std::string MODE_FAILS = "[0xb040621] PolicyModeExt::parse failed to determine known type: ";
const std::string TYPE_FAILS = "[0xb040621] PolicyTypeExt::parse failed to determine known type: ";
const std::string INTERVAL_FAILS =
    "[0xb040621] PolicyIntervalExt::parse failed to determine known type: ";
const std::string KEY_FAILS = "cannot use key() for non-object iterators";
const std::string NOT_TEXT = "type must be string, but is number";

template <typename E>
std::uint32_t number(E e) {
    return static_cast<std::uint32_t>(e);
}

auto members(const ClientPolicyDetail& d) {
    return std::tuple(d.filename, d.hash, d.target, d.name);
}

auto members(const ClientPolicy& p) {
    return std::tuple(p.valid, number(p.mode), number(p.type), p.id, p.leaveInPortal,
                      number(p.interval), p.hash, p.name, p.lastSavedDate, p.filename,
                      p.multiTaskProtection, p.pushTask, p.forceRedeployment, p.portalInfo,
                      p.runInfo, members(p.fileDetail));
}

template <typename T>
auto members(const std::vector<T>& list) {
    std::vector<decltype(members(T{}))> all;
    for (const T& element : list)
        all.push_back(members(element));
    return all;
}

template <typename T>
json written(const T& record) {
    json j;
    to_json(j, record);
    return j;
}

ClientPolicy policy(PolicyMode mode, PolicyType type, PolicyInterval interval) {
    ClientPolicy p;
    p.mode = mode;
    p.type = type;
    p.interval = interval;
    return p;
}

ClientPolicy fullPolicy() {
    ClientPolicy p = policy(PolicyMode::Recommended, PolicyType::Installer, PolicyInterval::Weekly);
    p.valid = true;
    p.id = 4000000000u;
    p.leaveInPortal = true;
    p.hash = "h";
    p.name = "n";
    p.lastSavedDate = "2026-12-31";
    p.filename = "f";
    p.multiTaskProtection = true;
    p.pushTask = true;
    p.forceRedeployment = true;
    p.portalInfo = {{"a", "1"}, {"e", ""}};
    p.runInfo = {{"r", "x"}};
    p.fileDetail = {"file.sh", "abc", "/opt", "script"};
    return p;
}

const char* const FULL_POLICY_JSON = R"({"mode": "Recommended", "type": "Installer",
    "interval": "Weekly", "valid": true, "id": 4000000000, "leaveInPortal": true, "hash": "h",
    "name": "n", "lastSavedDate": "2026-12-31", "filename": "f", "multiTaskProtection": true,
    "pushTask": true, "forceRedeployment": true, "portalInfo": {"a": "1", "e": ""},
    "runInfo": {"r": "x"},
    "fileDetail": {"filename": "file.sh", "hash": "abc", "target": "/opt", "name": "script"}})";

const char* const DEFAULT_POLICY_JSON = R"({"mode": "Unknown", "type": "Unknown",
    "interval": "Unknown", "valid": false, "id": 0, "leaveInPortal": false,
    "multiTaskProtection": false, "pushTask": false, "forceRedeployment": false})";

TEST(ClientPolicyCompanions, MapEveryEnumeratorBothWays) {
    const std::vector<std::pair<std::string, std::uint32_t>> modes = {
        {"Unknown", 0}, {"Required", 1}, {"Recommended", 2}, {"Optional", 3}};
    for (const auto& [text, value] : modes) {
        EXPECT_EQ(number(ModeExt::parse(text)), value) << text;
        EXPECT_EQ(ModeExt::to_string(static_cast<PolicyMode>(value)), text);
    }
    const std::vector<std::pair<std::string, std::uint32_t>> types = {
        {"Unknown", 0},        {"Patch", 1}, {"SWD", 2},       {"Reboot", 3},
        {"ChangeSettings", 4}, {"AV", 5},    {"Installer", 6}, {"Provisioning", 7}};
    for (const auto& [text, value] : types) {
        EXPECT_EQ(number(TypeExt::parse(text)), value) << text;
        EXPECT_EQ(TypeExt::to_string(static_cast<PolicyType>(value)), text);
    }
    const std::vector<std::pair<std::string, std::uint32_t>> intervals = {
        {"Unknown", 0}, {"Monthly", 1}, {"Weekly", 2}, {"Daily", 3}, {"Hourly", 4}, {"Once", 5}};
    for (const auto& [text, value] : intervals) {
        EXPECT_EQ(number(IntervalExt::parse(text)), value) << text;
        EXPECT_EQ(IntervalExt::to_string(static_cast<PolicyInterval>(value)), text);
    }
}

TEST(ClientPolicyCompanions, ThrowSitesNameTheirFileLineAndSignature) {
    struct Case {
        std::function<void()> call;
        Thrown expected;
    };
    const std::string modeParse =
        "types/ClientPolicy[34] nix::type::PolicyMode nix::type::PolicyModeExt::parse(const "
        "string&)";
    const std::vector<Case> cases = {
        {[] { ModeExt::parse("required"); }, {MODE_FAILS + "required", modeParse}},
        {[] { ModeExt::parse("Required "); }, {MODE_FAILS + "Required ", modeParse}},
        {[] { ModeExt::parse(""); }, {MODE_FAILS, modeParse}},
        {[] { ModeExt::to_string(static_cast<PolicyMode>(4)); },
         {"[0xb040621] PolicyModeExt::to_string failed to determine known type: 4",
          "types/ClientPolicy[53] std::string "
          "nix::type::PolicyModeExt::to_string(nix::type::PolicyMode)"}},
        {[] { TypeExt::parse("unknown"); },
         {TYPE_FAILS + "unknown",
          "types/ClientPolicy[96] nix::type::PolicyType "
          "nix::type::PolicyTypeExt::parse(const string&)"}},
        {[] { TypeExt::to_string(static_cast<PolicyType>(8)); },
         {"[0xb040621] PolicyTypeExt::to_string failed to determine known type: 8",
          "types/ClientPolicy[123] std::string "
          "nix::type::PolicyTypeExt::to_string(nix::type::PolicyType)"}},
        {[] { IntervalExt::parse("Required"); },
         {INTERVAL_FAILS + "Required",
          "types/ClientPolicy[158] nix::type::PolicyInterval "
          "nix::type::PolicyIntervalExt::parse(const string&)"}},
        {[] { IntervalExt::to_string(static_cast<PolicyInterval>(0xffffffffu)); },
         {"[0xb040621] PolicyIntervalExt::to_string failed to determine known type: 4294967295",
          "types/ClientPolicy[181] std::string "
          "nix::type::PolicyIntervalExt::to_string(nix::type::PolicyInterval)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownNix(c.call), c.expected);
}

TEST(ClientPolicy, WritesItsKeysAndReadsThemBack) {
    EXPECT_EQ(written(fullPolicy()), json::parse(FULL_POLICY_JSON));
    EXPECT_EQ(written(ClientPolicy{}), json::parse(DEFAULT_POLICY_JSON));

    for (const ClientPolicy& original : {fullPolicy(), ClientPolicy{}}) {
        ClientPolicy read;
        from_json(written(original), read);
        EXPECT_EQ(members(read), members(original));
    }
}

TEST(ClientPolicy, WritesTheFileDetailOnlyWithAFileNameOrHash) {
    struct Case {
        ClientPolicyDetail detail;
        const char* fileDetail;  // the "fileDetail" written, or nullptr for none
    };
    const std::vector<Case> cases = {
        {{"", "", "/opt", "n"}, nullptr},
        {{"", "h", "", ""}, R"({"hash": "h"})"},
        {{"f", "", "t", ""}, R"({"filename": "f", "target": "t"})"},
    };
    for (const auto& c : cases) {
        ClientPolicy p;
        p.fileDetail = c.detail;
        json expected = json::parse(DEFAULT_POLICY_JSON);
        if (c.fileDetail)
            expected["fileDetail"] = json::parse(c.fileDetail);
        EXPECT_EQ(written(p), expected) << c.detail.hash << c.detail.target;
    }
}

TEST(ClientPolicy, AFailingWriterKeepsTheKeysWrittenBeforeIt) {
    struct Case {
        json target;
        ClientPolicy policy;
        std::string error;
        json after;
    };
    const std::vector<Case> cases = {
        {json(), policy(static_cast<PolicyMode>(9), PolicyType::AV, PolicyInterval::Once),
         "PolicyModeExt::to_string failed to determine known type: 9", json()},
        {json(), policy(PolicyMode::Optional, static_cast<PolicyType>(8), PolicyInterval::Once),
         "PolicyTypeExt::to_string failed to determine known type: 8",
         json::parse(R"({"mode": "Optional"})")},
        {json::array({1}), ClientPolicy{},
         "cannot use operator[] with a string argument with array", json::array({1})},
        {json::parse(R"({"keep": 1, "portalInfo": {"old": "o"}})"), fullPolicy(), NOTHING_THROWN,
         [] {
             json j = json::parse(FULL_POLICY_JSON);
             j["keep"] = 1;
             return j;
         }()},
    };
    for (auto c : cases) {
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { to_json(c.target, c.policy); }), c.error));
        EXPECT_EQ(c.target, c.after);
    }
}

TEST(ClientPolicy, ReadsIntoThePolicyInPlace) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(ClientPolicy&)> change;  // from the policy before to the one expected
    };
    const std::string enums = R"("mode": "Optional", "type": "Reboot", "interval": "Daily")";
    const auto doc = [&](const std::string& rest) {
        return "{" + enums + (rest.empty() ? "" : ", " + rest) + "}";
    };
    const auto withEnums = [](std::function<void(ClientPolicy&)> more = nullptr) {
        return [more](ClientPolicy& p) {
            p.mode = PolicyMode::Optional;
            p.type = PolicyType::Reboot;
            p.interval = PolicyInterval::Daily;
            if (more)
                more(p);
        };
    };
    const std::vector<Case> cases = {
        {FULL_POLICY_JSON, NOTHING_THROWN,
         [](ClientPolicy& p) {
             const ClientPolicy full = fullPolicy();
             p = full;
             p.portalInfo = {{"a", "1"}, {"b", "2"}, {"e", ""}};
             p.runInfo = {{"r", "x"}, {"s", "3"}};
         }},
        // The enumerations are mandatory and parsed in order, each from its own empty text.
        {"{}", MODE_FAILS, [](ClientPolicy&) {}},
        {R"("Required")", MODE_FAILS, [](ClientPolicy&) {}},
        {R"([{"mode": "Required", "type": "AV", "interval": "Once"}])", MODE_FAILS,
         [](ClientPolicy&) {}},
        {R"({"mode": "Required", "name": "n"})", TYPE_FAILS,
         [](ClientPolicy& p) { p.mode = PolicyMode::Required; }},
        {R"({"mode": "Required", "type": "Patchy"})", TYPE_FAILS + "Patchy",
         [](ClientPolicy& p) { p.mode = PolicyMode::Required; }},
        {R"({"mode": "Required", "type": "AV", "valid": true})", INTERVAL_FAILS,
         [](ClientPolicy& p) {
             p.mode = PolicyMode::Required;
             p.type = PolicyType::AV;
         }},
        {R"({"mode": 1})", "type must be string, but is number", [](ClientPolicy&) {}},
        // Plain members after the enumerations, in order, each when present.
        {doc(R"("id": true, "name": "n")"), NOTHING_THROWN, withEnums([](ClientPolicy& p) {
             p.id = 1;
             p.name = "n";
         })},
        {doc(R"("id": 2.9)"), NOTHING_THROWN, withEnums([](ClientPolicy& p) { p.id = 2; })},
        {doc(R"("hash": "h", "valid": "true")"), "type must be boolean, but is string",
         withEnums()},
        {doc(R"("id": 5, "filename": 7)"), NOT_TEXT, withEnums([](ClientPolicy& p) { p.id = 5; })},
        // The maps overwrite entries of the same key and keep the others.
        {doc(R"("portalInfo": {"a": "1"}, "runInfo": {"s": "4", "t": ""})"), NOTHING_THROWN,
         withEnums([](ClientPolicy& p) {
             p.portalInfo["a"] = "1";
             p.runInfo = {{"s", "4"}, {"t", ""}};
         })},
        {doc(R"("portalInfo": null, "runInfo": [])"), NOTHING_THROWN, withEnums()},
        {doc(R"("portalInfo": ["x"])"), KEY_FAILS, withEnums()},
        {doc(R"("portalInfo": "x")"), KEY_FAILS, withEnums()},
        {doc(R"("portalInfo": 1)"), NOT_TEXT, withEnums()},
        {doc(R"("portalInfo": {"a": "9", "b": 1, "c": "3"})"), NOT_TEXT,
         withEnums([](ClientPolicy& p) { p.portalInfo["a"] = "9"; })},
        {doc(R"("portalInfo": {"z": "9"}, "runInfo": {"s": null})"),
         "type must be string, but is null",
         withEnums([](ClientPolicy& p) { p.portalInfo["z"] = "9"; })},
        // The file detail is filled in place; a value that is not an object changes nothing.
        {doc(R"("fileDetail": {"hash": "new"})"), NOTHING_THROWN,
         withEnums([](ClientPolicy& p) { p.fileDetail.hash = "new"; })},
        {doc(R"("fileDetail": "f.sh")"), NOTHING_THROWN, withEnums()},
        {doc(R"("fileDetail": {"target": "t", "name": 3})"), NOT_TEXT,
         withEnums([](ClientPolicy& p) { p.fileDetail.target = "t"; })},
    };
    for (const auto& c : cases) {
        ClientPolicy before =
            policy(PolicyMode::Recommended, PolicyType::SWD, PolicyInterval::Monthly);
        before.name = "old";
        before.portalInfo = {{"a", "0"}, {"b", "2"}};
        before.runInfo = {{"s", "3"}};
        before.fileDetail = {"old.sh", "", "", ""};
        ClientPolicy expected = before;
        c.change(expected);
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), before); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(before), members(expected)) << c.document;
    }
}

TEST(ClientPolicyDetail, WritesOnlyNonEmptyTextsAndReadsWhatIsPresent) {
    EXPECT_EQ(written(ClientPolicyDetail{"f", "h", "t", "n"}),
              json::parse(R"({"filename": "f", "hash": "h", "target": "t", "name": "n"})"));
    EXPECT_EQ(written(ClientPolicyDetail{}), json());
    json array = json::array();
    to_json(array, ClientPolicyDetail{});
    EXPECT_EQ(array, json::array());

    ClientPolicyDetail detail{"f", "h", "", ""};
    from_json(json::parse(R"({"name": "n", "hash": "g"})"), detail);
    EXPECT_EQ(members(detail), members(ClientPolicyDetail{"f", "g", "", "n"}));
    from_json(json::parse(R"(["x"])"), detail);
    EXPECT_EQ(members(detail), members(ClientPolicyDetail{"f", "g", "", "n"}));
}

TEST(ClientPolicyLists, WriteByAppendingElementByElement) {
    struct Case {
        json target;
        std::function<void(json&)> write;
        std::string error;
        json after;
    };
    const auto details = [](std::vector<ClientPolicyDetail> list) {
        return [list](json& j) { to_json(j, list); };
    };
    const auto policies = [](std::vector<ClientPolicy> list) {
        return [list](json& j) { to_json(j, list); };
    };
    const json defaultPolicy = json::parse(DEFAULT_POLICY_JSON);
    const std::vector<Case> cases = {
        {json(), details({}), NOTHING_THROWN, json()},
        {json(), policies({}), NOTHING_THROWN, json()},
        {json("text"), policies({}), NOTHING_THROWN, json("text")},
        {json(), details({ClientPolicyDetail{}, {"f", "", "", ""}}), NOTHING_THROWN,
         json::parse(R"([null, {"filename": "f"}])")},
        {json::array({1}), policies({ClientPolicy{}}), NOTHING_THROWN,
         json::array({1, defaultPolicy})},
        {json("text"), details({{"f", "", "", ""}}), "cannot use push_back() with string",
         json("text")},
        {json::object(), policies({ClientPolicy{}}), "cannot use push_back() with object",
         json::object()},
        // A failing element keeps those appended before it.
        {json(),
         policies({fullPolicy(),
                   policy(PolicyMode::Required, static_cast<PolicyType>(8), PolicyInterval::Once)}),
         "PolicyTypeExt::to_string failed to determine known type: 8",
         json::array({json::parse(FULL_POLICY_JSON)})},
    };
    for (auto c : cases) {
        EXPECT_TRUE(endsWith(thrownWhat<std::exception>([&] { c.write(c.target); }), c.error));
        EXPECT_EQ(c.target, c.after);
    }
}

TEST(ClientPolicyLists, ReadByAppendingAFreshRecordPerItem) {
    std::vector<ClientPolicyDetail> details{{"kept", "", "", ""}};
    from_json(json::parse(R"([{"hash": "h"}, 5, null])"), details);
    EXPECT_EQ(members(details), members(std::vector<ClientPolicyDetail>{
                                    {"kept", "", "", ""}, {"", "h", "", ""}, {}, {}}));

    // An object's member values are the items, in key order; a lone value is the only item.
    details.clear();
    from_json(json::parse(R"({"filename": "f", "hash": "h"})"), details);
    EXPECT_EQ(members(details), members(std::vector<ClientPolicyDetail>{{}, {}}));
    details.clear();
    from_json(json("f"), details);
    EXPECT_EQ(members(details), members(std::vector<ClientPolicyDetail>{{}}));

    std::vector<ClientPolicy> policies;
    const json pq = json::parse(R"({"q": {"mode": "Optional", "type": "AV", "interval": "Once"},
                                    "p": {"mode": "Required", "type": "SWD", "interval": "Daily"}})");
    from_json(pq, policies);
    from_json(pq, policies);
    const ClientPolicy p = policy(PolicyMode::Required, PolicyType::SWD, PolicyInterval::Daily);
    const ClientPolicy q = policy(PolicyMode::Optional, PolicyType::AV, PolicyInterval::Once);
    EXPECT_EQ(members(policies), members(std::vector<ClientPolicy>{p, q, p, q}));

    // One policy not wrapped in an array: its member values are taken as policies.
    policies.clear();
    EXPECT_EQ(thrownNix([&] {
                  from_json(json::parse(R"({"mode": "Required", "type": "SWD",
                                            "interval": "Daily"})"),
                            policies);
              }).what,
              MODE_FAILS);
    EXPECT_TRUE(policies.empty());

    // A failing item is not appended; those before it stay.
    EXPECT_EQ(thrownNix([&] {
                  from_json(json::parse(R"([{"mode": "Required", "type": "SWD",
                                             "interval": "Daily"},
                                            {"mode": "Required", "type": "SWD"}])"),
                            policies);
              }).what,
              INTERVAL_FAILS);
    EXPECT_EQ(members(policies), members(std::vector<ClientPolicy>{p}));
}

// A host converting a std::vector through the JSON library gets these lists' own rules, not the
// library's generic sequence conversion.
TEST(ClientPolicyLists, AreWhatTheJsonLibraryUsesForVectors) {
    const json empty = std::vector<ClientPolicy>{};
    EXPECT_TRUE(empty.is_null());
    const json nulls = std::vector<ClientPolicyDetail>{{}, {}};
    EXPECT_EQ(nulls, json::parse("[null, null]"));

    std::vector<ClientPolicy> policies{fullPolicy()};
    json::parse(R"([{"mode": "Optional", "type": "AV", "interval": "Once"}])").get_to(policies);
    EXPECT_EQ(
        members(policies),
        members(std::vector<ClientPolicy>{
            fullPolicy(), policy(PolicyMode::Optional, PolicyType::AV, PolicyInterval::Once)}));

    const auto details = json::parse(R"({"b": {"hash": "2"}, "a": {"hash": "1"}})")
                             .get<std::vector<ClientPolicyDetail>>();
    EXPECT_EQ(members(details),
              members(std::vector<ClientPolicyDetail>{{"", "1", "", ""}, {"", "2", "", ""}}));
}

}  // namespace
