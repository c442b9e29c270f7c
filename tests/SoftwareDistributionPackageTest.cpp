#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/PackageMembers.h"
#include "support/Thrown.h"
#include "types/SoftwareDistributionPackage.h"

using nix::pkg::PackageState;
using nix::pkg::PackageStatus;
using nix::pkg::PackageType;
using nix::type::Package;
using nix::type::SoftwareDistributionAction;
using nix::type::SoftwareDistributionPackage;
using nlohmann::json;
namespace ActionExt = nix::type::SoftwareDistributionActionExt;

namespace {

const std::string ACTION_FAILS =
    "[0xb040621] SoftwareDistributionActionExt::parse failed to determine known type: ";

using ::members;

auto members(const PackageStatus& s) {
    return std::tuple(members(s.currentPackage), members(s.previousPackage),
                      static_cast<std::uint32_t>(s.type), static_cast<std::uint32_t>(s.state));
}

auto members(const SoftwareDistributionPackage& o) {
    std::vector<decltype(members(PackageStatus{}))> statuses;
    for (const auto& s : o.packageStatuses)
        statuses.push_back(members(s));
    return std::tuple(o.id, o.packageName, static_cast<std::uint32_t>(o.action), statuses);
}

Package named(std::string name) {
    Package p;
    p.name = std::move(name);
    return p;
}

PackageStatus status(std::string current, std::string previous, PackageState state,
                     PackageType type = PackageType::Deb) {
    PackageStatus s;
    s.currentPackage = named(std::move(current));
    s.previousPackage = named(std::move(previous));
    s.state = state;
    s.type = type;
    return s;
}

SoftwareDistributionPackage order(SoftwareDistributionAction action,
                                  std::vector<PackageStatus> statuses = {}) {
    return {"order-1", "bash", action, std::move(statuses)};
}

TEST(SoftwareDistributionActionCompanion, MapsEveryValueAndNamesItsThrowSites) {
    const std::vector<std::pair<std::string, std::uint32_t>> actions = {
        {"None", 0}, {"Install", 1}, {"Update", 2}, {"Remove", 3}};
    for (const auto& [text, value] : actions) {
        EXPECT_EQ(static_cast<std::uint32_t>(ActionExt::parse(text)), value) << text;
        EXPECT_EQ(ActionExt::to_string(static_cast<SoftwareDistributionAction>(value)), text);
    }

    const std::string parseSite =
        "types/SoftwareDistributionPackage[39] nix::type::SoftwareDistributionAction "
        "nix::type::SoftwareDistributionActionExt::parse(const string&)";
    const std::string toStringSite =
        "types/SoftwareDistributionPackage[59] std::string "
        "nix::type::SoftwareDistributionActionExt::to_string(nix::type::"
        "SoftwareDistributionAction)";
    struct Case {
        std::function<void()> call;
        Thrown expected;
    };
    const std::vector<Case> cases = {
        {[] { ActionExt::parse("remove"); }, {ACTION_FAILS + "remove", parseSite}},
        {[] { ActionExt::parse(""); }, {ACTION_FAILS, parseSite}},
        // The writing direction's message names the enumeration without "Ext".
        {[] { ActionExt::to_string(static_cast<SoftwareDistributionAction>(4)); },
         {"[0xb040621] SoftwareDistributionAction::to_string failed to determine known type: 4",
          toStringSite}},
        {[] { ActionExt::to_string(static_cast<SoftwareDistributionAction>(-1)); },
         {"[0xb040621] SoftwareDistributionAction::to_string failed to determine known type: "
          "4294967295",
          toStringSite}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownNix(c.call), c.expected);
}

TEST(SoftwareDistributionPackage, WritesActionAlwaysAndEveryStatusWithItsFourKeys) {
    EXPECT_EQ(json(SoftwareDistributionPackage{}), json::parse(R"({"action": "None"})"));

    const auto full = order(
        SoftwareDistributionAction::Update,
        {PackageStatus{}, status("bash-5.2", "bash-5.1", PackageState::Held, PackageType::Rpm)});
    EXPECT_EQ(json(full), json::parse(R"({"id": "order-1", "packageName": "bash",
        "action": "Update", "packageStatuses": [
            {"currentPackage": {"buildDate": 0, "epoch": 0, "installDate": 0, "size": 0},
             "previousPackage": {"buildDate": 0, "epoch": 0, "installDate": 0, "size": 0},
             "state": "unknown", "type": "unknown"},
            {"currentPackage": {"name": "bash-5.2", "buildDate": 0, "epoch": 0,
                                "installDate": 0, "size": 0},
             "previousPackage": {"name": "bash-5.1", "buildDate": 0, "epoch": 0,
                                 "installDate": 0, "size": 0},
             "state": "held", "type": "rpm"}]})"));
}

TEST(SoftwareDistributionPackage, AFailingWriteKeepsWhatCameBefore) {
    struct Case {
        json target;
        SoftwareDistributionPackage order;
        std::string error;
        json after;
    };
    const std::vector<Case> cases = {
        {nullptr, order(static_cast<SoftwareDistributionAction>(7)),
         "SoftwareDistributionAction::to_string failed to determine known type: 7",
         json::parse(R"({"id": "order-1", "packageName": "bash"})")},
        {nullptr,
         order(SoftwareDistributionAction::Install,
               {status("a", "b", PackageState::Installed),
                status("c", "d", static_cast<PackageState>(9))}),
         "PackageStateExt::to_string failed to determine known type: 9",
         json::parse(R"({"id": "order-1", "packageName": "bash", "action": "Install"})")},
        {json::array(), SoftwareDistributionPackage{},
         "cannot use operator[] with a string argument with array", json::array()},
    };
    for (auto c : cases) {
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { to_json(c.target, c.order); }), c.error));
        EXPECT_EQ(c.target, c.after);
    }
}

TEST(SoftwareDistributionPackage, ReadsWithItsActionFallbackAndStrictStatuses) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(SoftwareDistributionPackage&)> change;  // from before to expected
    };
    const auto action = [](SoftwareDistributionAction a) {
        return [a](SoftwareDistributionPackage& o) { o.action = a; };
    };
    // The action becomes None and the listed statuses follow the one already held.
    const auto appended = [](std::vector<PackageStatus> statuses) {
        return [statuses](SoftwareDistributionPackage& o) {
            o.action = SoftwareDistributionAction::None;
            o.packageStatuses.insert(o.packageStatuses.end(), statuses.begin(), statuses.end());
        };
    };
    const auto unchanged = [](SoftwareDistributionPackage&) {};
    const std::string NOT_OBJECT = "cannot use operator[] with a string argument with ";
    const std::vector<Case> cases = {
        {R"({"id": "i", "packageName": "p", "action": "Remove", "packageStatuses": [
             {"currentPackage": {"name": "c", "epoch": 2}, "previousPackage": {"name": "p"},
              "state": "upgradable", "type": "snap"}]})",
         NOTHING_THROWN,
         [](SoftwareDistributionPackage& o) {
             PackageStatus s = status("c", "p", PackageState::Upgradable, PackageType::Snap);
             s.currentPackage.epoch = 2;
             o.id = "i";
             o.packageName = "p";
             o.action = SoftwareDistributionAction::Remove;
             o.packageStatuses.push_back(s);
         }},
        {"{}", NOTHING_THROWN, action(SoftwareDistributionAction::None)},
        {R"([{"action": "Remove"}])", NOTHING_THROWN, action(SoftwareDistributionAction::None)},
        {R"("Remove")", NOTHING_THROWN, action(SoftwareDistributionAction::None)},
        {"null", NOTHING_THROWN, action(SoftwareDistributionAction::None)},
        {R"({"action": "Remove"})", NOTHING_THROWN, action(SoftwareDistributionAction::Remove)},
        {R"({"action": "REMOVE"})", ACTION_FAILS + "REMOVE", unchanged},
        {R"({"action": ""})", ACTION_FAILS, unchanged},
        {R"({"action": null})", "type must be string, but is null", unchanged},
        {R"({"id": "i", "packageName": "p", "action": 3})", "type must be string, but is number",
         [](SoftwareDistributionPackage& o) {
             o.id = "i";
             o.packageName = "p";
         }},
        // The action is parsed before any status is appended.
        {R"({"id": "i", "action": "Delete", "packageStatuses": [{}]})", ACTION_FAILS + "Delete",
         [](SoftwareDistributionPackage& o) { o.id = "i"; }},
        {R"({"packageStatuses": [{}]})", NOTHING_THROWN, appended({PackageStatus{}})},
        {R"({"packageStatuses": [{"currentPackage": {"name": "n"}}]})", NOTHING_THROWN,
         appended({status("n", "", PackageState::Unknown, PackageType::Unknown)})},
        {R"({"packageStatuses": [{"currentPackage": "n", "previousPackage": [1]}]})",
         NOTHING_THROWN, appended({PackageStatus{}})},
        {R"({"packageStatuses": {"b": {"state": "held"}, "a": {"state": "installed"}}})",
         NOTHING_THROWN,
         appended({status("", "", PackageState::Installed, PackageType::Unknown),
                   status("", "", PackageState::Held, PackageType::Unknown)})},
        {R"({"packageStatuses": null})", NOTHING_THROWN, appended({})},
        {R"({"packageStatuses": []})", NOTHING_THROWN, appended({})},
        {R"({"packageStatuses": "x"})", NOT_OBJECT + "string", appended({})},
        {R"({"packageStatuses": 5})", NOT_OBJECT + "number", appended({})},
        {R"({"packageStatuses": [{"type": "apk"}, null, {}]})", NOT_OBJECT + "null",
         appended({status("", "", PackageState::Unknown, PackageType::Apk)})},
        {R"({"packageStatuses": [{"type": "apk"}, [{}]]})", NOT_OBJECT + "array",
         appended({status("", "", PackageState::Unknown, PackageType::Apk)})},
        // A status whose conversion fails is not appended.
        {R"({"packageStatuses": [{"state": "Installed"}]})",
         "PackageStateExt::parse failed to determine known type: Installed", appended({})},
        {R"({"packageStatuses": [{"state": "held", "type": "tgz"}]})",
         "PackageTypeExt::parse failed to determine known type: tgz", appended({})},
        // Both texts are fetched before either is parsed.
        {R"({"packageStatuses": [{"state": "bogus", "type": 1}]})",
         "type must be string, but is number", appended({})},
        {R"({"packageStatuses": [{"previousPackage": {"size": true}}]})",
         "type must be number, but is boolean", appended({})},
    };
    for (const auto& c : cases) {
        SoftwareDistributionPackage before = order(SoftwareDistributionAction::Install,
                                                   {status("old", "older", PackageState::Held)});
        SoftwareDistributionPackage expected = before;
        c.change(expected);
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), before); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(before), members(expected)) << c.document;
    }
}

TEST(SoftwareDistributionPackage, ReadingTwiceAppendsTheStatusesTwice) {
    const auto written = order(SoftwareDistributionAction::Install,
                               {status("a", "", PackageState::NotInstalled),
                                status("b", "a", PackageState::ConfigFiles, PackageType::Flatpak)});
    const json document = written;
    SoftwareDistributionPackage read;
    from_json(document, read);
    EXPECT_EQ(members(read), members(written));

    from_json(document, read);
    auto doubled = written;
    doubled.packageStatuses.insert(doubled.packageStatuses.end(), written.packageStatuses.begin(),
                                   written.packageStatuses.end());
    EXPECT_EQ(members(read), members(doubled));
}

TEST(SoftwareDistributionPackage, TenThousandStatusesReadBackEqual) {
    SoftwareDistributionPackage big = order(SoftwareDistributionAction::Update);
    for (int i = 0; i < 10000; ++i) {
        PackageStatus s = status("pkg" + std::to_string(i), "pkg" + std::to_string(i) + "~old",
                                 static_cast<PackageState>(i % 7), static_cast<PackageType>(i % 6));
        s.currentPackage.size = static_cast<std::uint64_t>(i) << 33;
        big.packageStatuses.push_back(s);
    }
    const std::string text = json(big).dump();
    const auto read = json::parse(text).get<SoftwareDistributionPackage>();
    EXPECT_EQ(members(read), members(big));
    EXPECT_EQ(json(read).dump(), text);
}

}  // namespace
