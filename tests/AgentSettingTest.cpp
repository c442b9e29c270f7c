/*
 * Pins how agent settings, their requests and broker entries are written to and read from JSON,
 * and how scan type codes select names, down to the error texts and the state left behind by a
 * failure. The reading tests parse a document, let from_json fill a record that already holds
 * known values, then compare both the exception text and the resulting members. For that
 * comparison the members overloads turn records into tuples, while written turns a record into
 * JSON to hold against a parsed literal. Each test builds its own records; what they share is
 * constant.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/AgentSetting.h"

using nix::type::AgentSetting;
using nix::type::AgentSettingAction;
using nix::type::AgentSettingRequest;
using nix::type::AgentSettingType;
using nix::type::BrokerConfig;
using nlohmann::json;
namespace TypeExt = nix::type::AgentSettingTypeExt;
namespace ActionExt = nix::type::AgentSettingActionExt;

namespace {

// The text that could not be parsed follows the prefix. For a document without a type the expected
// message ends right after the prefix, as it does for an empty text.
const std::string TYPE_FAILS =
    "[0xb040621] AgentSettingTypeExt::parse failed to determine known type: ";
const std::string ACTION_FAILS =
    "[0xb040621] AgentSettingActionExt::parse failed to determine known type: ";

// Converted to an integer so that a mismatch is reported as a number.
std::uint32_t number(AgentSettingType t) {
    return static_cast<std::uint32_t>(t);
}
std::uint32_t number(AgentSettingAction a) {
    return static_cast<std::uint32_t>(a);
}

// A field left out of this tuple goes uncompared in the reading tests, so a new field of
// BrokerConfig has to be added here too. The tuple holds copies, independent of the record it was
// made from.
auto members(const BrokerConfig& b) {
    return std::tuple(b.useProxy, b.fqdn, b.ipaddress, b.publicUsed, b.publicfqdn,
                      b.publicipaddress, b.serviceUser, b.proxyHost, b.proxyUser, b.proxyPort,
                      b.proxyPasswd, b.brokerEnabled, b.isDefault, b.ID);
}

auto members(const AgentSetting& s) {
    // The element type is taken from the overload above, so it follows that tuple when fields are
    // added. A vector keeps the entries in order, which makes their order part of the comparison.
    std::vector<decltype(members(BrokerConfig{}))> brokers;
    for (const auto& b : s.brokerConfigs)
        brokers.push_back(members(b));
    return std::tuple(number(s.type), s.name, s.lastSavedDate, s.remoteConsole, s.syncEnabled,
                      s.isDefaultBehavior, s.options, brokers);
}

auto members(const AgentSettingRequest& r) {
    return std::tuple(number(r.type), number(r.action), r.filenamePart, r.isNewDefault);
}

template <typename T>
json written(const T& record) {
    // Starts as null, so whatever the result holds was put there by to_json.
    json j;
    to_json(j, record);
    return j;
}

// The pointer to member selects the one text to set; the others keep their defaults.
// broker(&BrokerConfig::ID, "7") is an entry with nothing but an ID.
BrokerConfig broker(std::string BrokerConfig::*member, std::string text) {
    BrokerConfig b;
    b.*member = std::move(text);
    return b;
}

AgentSetting ofType(AgentSettingType type, bool isDefaultBehavior = false) {
    AgentSetting s;
    s.type = type;
    s.isDefaultBehavior = isDefaultBehavior;
    return s;
}

// A broker entry whose every text differs, written under its key.
BrokerConfig fullBroker() {
    // The values are matched to fields by position, so the order must be the order of declaration
    // in BrokerConfig. As no two are alike, two swapped keys show up in the comparison.
    return {"u", "f", "ip", "pu", "pf", "pip", "su", "ph", "pus", "8080", "pw", "be", "d", "id"};
}
// The port is a quoted text here like the other values; a bare 8080 is refused with a type error
// in the reading test.
const char* const FULL_BROKER_JSON = R"({"useProxy": "u", "fqdn": "f", "ipaddress": "ip",
    "publicUsed": "pu", "publicfqdn": "pf", "publicipaddress": "pip", "serviceUser": "su",
    "proxyHost": "ph", "proxyUser": "pus", "proxyPort": "8080", "proxyPasswd": "pw",
    "brokerEnabled": "be", "isDefault": "d", "ID": "id"})";

TEST(AgentSettingCompanions, MapEveryEnumeratorBothWays) {
    // The numbers are spelled out instead of taken from the enumerators, so renumbering an
    // enumerator fails here. Types start at 1 but actions at 0, which is why the next test can use
    // 0 as an unknown type and needs 3 for an unknown action.
    const std::vector<std::pair<std::string, std::uint32_t>> types = {{"DefaultAgentBehaviors", 1},
                                                                      {"AgentBehavior", 2},
                                                                      {"ClientConnectivity", 3},
                                                                      {"Inventory", 4}};
    for (const auto& [text, value] : types) {
        EXPECT_EQ(number(TypeExt::parse(text)), value) << text;
        EXPECT_EQ(TypeExt::to_string(static_cast<AgentSettingType>(value)), text);
    }

    const std::vector<std::pair<std::string, std::uint32_t>> actions = {
        {"Retrieve", 0}, {"Remove", 1}, {"Reload", 2}};
    for (const auto& [text, value] : actions) {
        EXPECT_EQ(number(ActionExt::parse(text)), value) << text;
        EXPECT_EQ(ActionExt::to_string(static_cast<AgentSettingAction>(value)), text);
    }
}

TEST(AgentSettingCompanions, ThrowSitesNameTheirFileLineAndSignature) {
    struct Case {
        std::function<void()> call;
        Thrown expected;
    };
    // "inventory" differs from a known type only in its first letter, which pins parsing as
    // case-sensitive. The second text of each expected result is compared too, so the number in
    // brackets and the signature must change here along with the throw site.
    const std::vector<Case> cases = {
        {[] { TypeExt::parse("inventory"); },
         {TYPE_FAILS + "inventory",
          "types/AgentSetting[75] nix::type::AgentSettingType "
          "nix::type::AgentSettingTypeExt::parse(const string&)"}},
        {[] { TypeExt::to_string(static_cast<AgentSettingType>(0)); },
         {"[0xb040621] AgentSettingTypeExt::to_string failed to determine known type: 0",
          "types/AgentSetting[96] std::string "
          "nix::type::AgentSettingTypeExt::to_string(nix::type::AgentSettingType)"}},
        {[] { ActionExt::parse(""); },
         {ACTION_FAILS,
          "types/AgentSetting[118] nix::type::AgentSettingAction "
          "nix::type::AgentSettingActionExt::parse(const string&)"}},
        {[] { ActionExt::to_string(static_cast<AgentSettingAction>(3)); },
         {"[0xb040621] AgentSettingActionExt::to_string failed to determine known type: 3",
          "types/AgentSetting[136] std::string "
          "nix::type::AgentSettingActionExt::to_string(nix::type::AgentSettingAction)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownNix(c.call), c.expected);
}

TEST(AgentSettingRequest, WritesItsFourKeys) {
    // Objects compare by key and value, so the order of keys in the literal does not matter.
    EXPECT_EQ(written(AgentSettingRequest{AgentSettingType::Inventory, AgentSettingAction::Reload,
                                          "part", true}),
              json::parse(R"({"type": "Inventory", "action": "Reload", "filenamePart": "part",
                              "isNewDefault": true})"));
    // An empty filenamePart leaves its key out, while a false isNewDefault is still written.
    EXPECT_EQ(written(AgentSettingRequest{AgentSettingType::ClientConnectivity,
                                          AgentSettingAction::Retrieve, "", false}),
              json::parse(R"({"type": "ClientConnectivity", "action": "Retrieve",
                              "isNewDefault": false})"));

    // The type is in the target before the action's text is made.
    json target;
    // Action 9 has no text, so to_json throws halfway. A "p" in the target would mean that the
    // file name part had been written ahead of the action.
    AgentSettingRequest badAction{AgentSettingType::Inventory, static_cast<AgentSettingAction>(9),
                                  "p", false};
    EXPECT_EQ(thrownNix([&] { to_json(target, badAction); }).what,
              "[0xb040621] AgentSettingActionExt::to_string failed to determine known type: 9");
    EXPECT_EQ(target, json::parse(R"({"type": "Inventory"})"));
}

TEST(AgentSettingRequest, ReadsTypeAndActionAlwaysAndTheRestWhenPresent) {
    struct Case {
        std::string document;
        std::string error;
        AgentSettingRequest expected;
    };
    // These values differ from the ones the first document supplies, so a field that was kept can
    // be told from one that was read.
    const AgentSettingRequest before{AgentSettingType::AgentBehavior, AgentSettingAction::Remove,
                                     "old", true};
    // Fields are filled in the order type, action, filenamePart, isNewDefault, whatever the order
    // in the document. In the last case isNewDefault stands before filenamePart, yet "p" is
    // already stored when the number 0 is refused as a boolean. Documents that are no object, such
    // as null or an array, fail just like an object without a type.
    const std::vector<Case> cases = {
        {R"({"type": "Inventory", "action": "Reload", "filenamePart": "p", "isNewDefault": false})",
         NOTHING_THROWN,
         {AgentSettingType::Inventory, AgentSettingAction::Reload, "p", false}},
        {R"({"type": "Inventory", "action": "Retrieve"})",
         NOTHING_THROWN,
         {AgentSettingType::Inventory, AgentSettingAction::Retrieve, "old", true}},
        {R"({"type": "Inventory", "filenamePart": "p"})",
         ACTION_FAILS,
         {AgentSettingType::Inventory, AgentSettingAction::Remove, "old", true}},
        {R"({"type": "Inventory", "action": "Inventory"})",
         ACTION_FAILS + "Inventory",
         {AgentSettingType::Inventory, AgentSettingAction::Remove, "old", true}},
        {R"({"action": "Reload"})", TYPE_FAILS, before},
        {R"({})", TYPE_FAILS, before},
        {R"(["Inventory", "Reload"])", TYPE_FAILS, before},
        {R"("Inventory")", TYPE_FAILS, before},
        {R"(null)", TYPE_FAILS, before},
        {R"({"type": 4, "action": "Reload"})", "type must be string, but is number", before},
        {R"({"type": "Inventory", "action": "Reload", "isNewDefault": 0, "filenamePart": "p"})",
         "type must be boolean, but is number",
         {AgentSettingType::Inventory, AgentSettingAction::Reload, "p", true}},
    };
    for (const auto& c : cases) {
        AgentSettingRequest request = before;
        // Only the end is compared because the JSON library puts its own exception name and number
        // before the message.
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), request); }),
            c.error))
            << c.document;
        // Checked after failures as well: reading does not roll back, so a missing action leaves
        // the new type beside the old action.
        EXPECT_EQ(members(request), members(c.expected)) << c.document;
    }
}

TEST(AgentSetting, WritesItsKeysBrokerEntriesStartingAsEmptyObjects) {
    // Covers three broker entries: an empty one becomes {}, a full one has all its keys, and one
    // with only an ID has that key alone. Empty texts are left out of a broker entry, but an
    // option with an empty value, here "a", is kept.
    AgentSetting full{AgentSettingType::AgentBehavior,
                      "n",
                      "2024-01-02",
                      "rc",
                      true,
                      false,
                      {{"a", ""}, {"b", "2"}},
                      {BrokerConfig{}, fullBroker(), broker(&BrokerConfig::ID, "7")}};
    EXPECT_EQ(written(full), json::parse(R"({"type": "AgentBehavior", "name": "n",
        "lastSavedDate": "2024-01-02", "remoteConsole": "rc", "syncEnabled": true,
        "isDefaultBehavior": false, "options": {"a": "", "b": "2"},
        "brokerConfigs": [{}, )" + std::string(FULL_BROKER_JSON) +
                                         R"(, {"ID": "7"}]})"));

    // Empty texts, options and broker lists leave no key behind, whereas the two booleans are
    // written even when false.
    EXPECT_EQ(written(ofType(AgentSettingType::Inventory, true)),
              json::parse(R"({"type": "Inventory", "syncEnabled": false,
                              "isDefaultBehavior": true})"));

    json target;
    // The type's text is made before the target is touched, so an unknown type leaves it null. The
    // request's bad action above, by contrast, leaves a partly filled object.
    EXPECT_EQ(thrownNix([&] { to_json(target, ofType(static_cast<AgentSettingType>(0))); }).what,
              "[0xb040621] AgentSettingTypeExt::to_string failed to determine known type: 0");
    EXPECT_TRUE(target.is_null());
}

TEST(AgentSetting, ReadsIntoTheSettingInPlace) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(AgentSetting&)> change;  // from the setting before to the one expected
    };
    const auto setting = [](AgentSettingType type, std::string name) {
        // The captures are copies because the returned function is called after the parameters of
        // setting are gone.
        return [=](AgentSetting& s) {
            s.type = type;
            s.name = name;
        };
    };
    // Null and an empty array have nothing to iterate, so they pass as options. ["x"] and "x" have
    // one element but no key, so asking for the key throws. {"a": 5} throws although "a" is
    // already in the map: the value is converted to text before the old entry can win.
    const std::vector<Case> cases = {
        {std::string(R"({"type": "Inventory", "name": "n", "lastSavedDate": "d",
            "remoteConsole": "r", "syncEnabled": true, "isDefaultBehavior": true,
            "options": {"z": "26", "b": ""}, "brokerConfigs": [)") +
             FULL_BROKER_JSON + "]}",
         NOTHING_THROWN,
         [](AgentSetting& s) {
             // Options and brokers add to what was there: "a" and the entry "b0" come from the
             // setting before, the rest from the document.
             s = {AgentSettingType::Inventory,
                  "n",
                  "d",
                  "r",
                  true,
                  true,
                  {{"a", "1"}, {"b", ""}, {"z", "26"}},
                  {broker(&BrokerConfig::ID, "b0"), fullBroker()}};
         }},
        // Options: an entry whose key the map holds keeps its old value.
        {R"({"type": "AgentBehavior", "options": {"a": "2", "c": "3"}})", NOTHING_THROWN,
         [](AgentSetting& s) {
             s.type = AgentSettingType::AgentBehavior;
             s.options["c"] = "3";
         }},
        {R"({"type": "Inventory", "options": null, "brokerConfigs": null})", NOTHING_THROWN,
         setting(AgentSettingType::Inventory, "old")},
        {R"({"type": "Inventory", "options": []})", NOTHING_THROWN,
         setting(AgentSettingType::Inventory, "old")},
        {R"({"type": "Inventory", "name": "n", "options": ["x"]})",
         "cannot use key() for non-object iterators", setting(AgentSettingType::Inventory, "n")},
        {R"({"type": "Inventory", "name": "n", "options": "x"})",
         "cannot use key() for non-object iterators", setting(AgentSettingType::Inventory, "n")},
        {R"({"type": "Inventory", "name": "n", "options": {"a": 5}})",
         "type must be string, but is number", setting(AgentSettingType::Inventory, "n")},
        // Broker entries: each element is read into a fresh entry and appended; an element that
        // is no object gives an all-empty entry, an object's member values are its elements.
        {R"({"type": "Inventory", "brokerConfigs": [5]})", NOTHING_THROWN,
         [](AgentSetting& s) {
             s.type = AgentSettingType::Inventory;
             s.brokerConfigs.emplace_back();
         }},
        {R"({"type": "Inventory", "brokerConfigs": {"x": {"ID": "i"}, "w": {"fqdn": "f"}}})",
         NOTHING_THROWN,
         [](AgentSetting& s) {
             s.type = AgentSettingType::Inventory;
             // Members of a JSON object are iterated in key order, so "w" with its fqdn comes
             // before "x" with its ID, although the document lists "x" first.
             s.brokerConfigs.push_back(broker(&BrokerConfig::fqdn, "f"));
             s.brokerConfigs.push_back(broker(&BrokerConfig::ID, "i"));
         }},
        {R"({"type": "Inventory", "brokerConfigs": {"ID": "i"}})", NOTHING_THROWN,
         [](AgentSetting& s) {
             s.type = AgentSettingType::Inventory;
             // The object is taken as a collection of entries, not as one entry. Its only member
             // value is the text "i", which is no object and so gives an empty entry; the ID is
             // not read.
             s.brokerConfigs.emplace_back();
         }},
        {R"({"type": "Inventory", "brokerConfigs": [{"ID": "i", "proxyPort": 8080}]})",
         "type must be string, but is number",
         [](AgentSetting& s) { s.type = AgentSettingType::Inventory; }},
        // The type is mandatory and parsed first.
        {R"({"name": "n"})", TYPE_FAILS, [](AgentSetting&) {}},
        {R"([{"type": "Inventory"}])", TYPE_FAILS, [](AgentSetting&) {}},
        {R"({"type": "inventory", "name": "n"})", TYPE_FAILS + "inventory", [](AgentSetting&) {}},
        {R"({"type": "Inventory", "name": "n", "syncEnabled": "true"})",
         "type must be boolean, but is string", setting(AgentSettingType::Inventory, "n")},
    };
    for (const auto& c : cases) {
        AgentSetting before{
            AgentSettingType::ClientConnectivity, "old", "", "", false, false, {{"a", "1"}},
            {broker(&BrokerConfig::ID, "b0")}};
        // The copy has to be made before reading, since from_json changes the setting in place.
        // Applying the case's change to it means that a case states only what differs.
        AgentSetting expected = before;
        c.change(expected);
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), before); }),
            c.error))
            << c.document;
        // Holds after failures too. A broker entry that fails midway is not appended: {"ID": "i",
        // "proxyPort": 8080} reads the ID into a fresh entry, then throws, and the list still has
        // only "b0".
        EXPECT_EQ(members(before), members(expected)) << c.document;
    }
}

// The number 5 is not dropped on reading, nor does it come back as 5: it turns into an entry
// without texts, and writing that gives {}.
TEST(AgentSetting, AnEmptyBrokerEntryReadBackIsWrittenAsAnEmptyObject) {
    AgentSetting setting;
    from_json(json::parse(R"({"type": "Inventory", "brokerConfigs": [5]})"), setting);
    EXPECT_EQ(written(setting), json::parse(R"({"type": "Inventory", "syncEnabled": false,
                                                "isDefaultBehavior": false,
                                                "brokerConfigs": [{}]})"));
}

// Whatever a document holds, reading it either succeeds or throws one of the two kinds of
// error; deep nesting and huge values are no special case.
TEST(AgentSetting, BadDocumentsRaiseErrorsAndNeverCrash) {
    const auto nested = [](std::size_t depth) {
        // nested(2) gives "[[]]", an array whose only element is an empty array.
        return std::string(depth, '[') + std::string(depth, ']');
    };
    struct Case {
        std::string document;
        std::string settingError;
        std::string requestError;
    };
    const std::string deep = nested(100000);
    // Both readers get the same document and skip keys that are not theirs, so the expected errors
    // can differ. Deep options stop the setting but not the request. Deep brokerConfigs pass for
    // both, since the outer array has a single element that is no object and becomes an empty
    // entry. The document with the huge option value has no action, so the request fails on that
    // instead.
    const std::vector<Case> cases = {
        {deep, TYPE_FAILS, TYPE_FAILS},
        {R"({"type": "Inventory", "action": "Reload", "options": )" + deep + "}",
         "cannot use key() for non-object iterators", NOTHING_THROWN},
        {R"({"type": "Inventory", "action": "Reload", "brokerConfigs": )" + deep + "}",
         NOTHING_THROWN, NOTHING_THROWN},
        {R"({"type": "Inventory", "action": "Reload", "name": )" + deep + R"(, "filenamePart": )" +
             deep + "}",
         "type must be string, but is array", "type must be string, but is array"},
        {R"({"type": 1e300, "action": 1e300})", "type must be string, but is number",
         "type must be string, but is number"},
        {R"({"type": "Inventory", "action": "Reload", "syncEnabled": -1e300,
             "isNewDefault": 1e300})",
         "type must be boolean, but is number", "type must be boolean, but is number"},
        {R"({"type": "Inventory", "options": {"a": 18446744073709551615}})",
         "type must be string, but is number", ACTION_FAILS},
        {R"({"type": "Inventory", "action": "Reload", "name": ")" + std::string(1 << 20, 'n') +
             R"(", "options": {")" + std::string(1 << 20, 'k') + R"(": "v"}})",
         NOTHING_THROWN, NOTHING_THROWN},
    };
    for (const auto& c : cases) {
        // Parsed outside the checked calls, so a document that is not valid JSON fails the test
        // instead of passing for an expected error.
        const json doc = json::parse(c.document);
        AgentSetting setting;
        AgentSettingRequest request;
        // The message shows only the first 80 characters, as some of these documents run to
        // hundreds of thousands or more.
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { from_json(doc, setting); }), c.settingError))
            << c.document.substr(0, 80);
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { from_json(doc, request); }), c.requestError))
            << c.document.substr(0, 80);
    }
}

// Asked while the test program itself is still being loaded: the table is there before main.
const std::vector<std::string> s_scanTypesAtLoad = nix::type::getScanTypes("80");

TEST(ScanTypes, SelectNamesByTheDigitsZeroToEight) {
    // The order in which source files initialise their globals is not fixed, so getScanTypes must
    // not rely on a table that another file's initialisation may not have built yet. "80" gives
    // the name for 8, then the name for 0.
    EXPECT_EQ(s_scanTypesAtLoad, (std::vector<std::string>{"Antivirus", "Vulnerabilities"}));

    struct Case {
        std::string codes;
        std::vector<std::string> names;
    };
    // Names come in the order of the codes, repeats included, so "88" gives the same name twice.
    // Characters without a name are skipped without an error: 9, letters, blanks, and "/" and ":",
    // the neighbours of the digits in ASCII. The document with raw bytes passes its length of 5
    // because it contains a NUL, and its "2" is a separate literal because the hexadecimal escape
    // before it would otherwise take in that digit.
    const std::vector<Case> cases = {
        {"013", {"Vulnerabilities", "Spyware", "VantrelUpdates"}},
        {"88", {"Antivirus", "Antivirus"}},
        {"9a /", {}},
        {"", {}},
        {"8x0", {"Antivirus", "Vulnerabilities"}},
        {"876543210",
         {"Antivirus", "DriverUpdates", "SoftwareUpdates", "BlockedApplications",
          "CustomDefinitions", "VantrelUpdates", "SecurityThreats", "Spyware", "Vulnerabilities"}},
        {std::string("\x80\xff\x01\x00"
                     "2",
                     5),
         {"SecurityThreats"}},
        {"4\t5\n:", {"CustomDefinitions", "BlockedApplications"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nix::type::getScanTypes(c.codes), c.names) << c.codes;
}

}  // namespace
