#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/Thrown.h"
#include "util/Package.h"

using nix::pkg::PackageState;
using nix::pkg::PackageType;
namespace StateExt = nix::pkg::PackageStateExt;
namespace TypeExt = nix::pkg::PackageTypeExt;

namespace {

TEST(PackageStatusCompanions, MapEveryValueBothWays) {
    const std::vector<std::pair<std::string, std::uint32_t>> states = {
        {"unknown", 0}, {"installed", 1},    {"not-installed", 2}, {"upgradable", 3},
        {"held", 4},    {"config-files", 5}, {"half-installed", 6}};
    for (const auto& [text, value] : states) {
        EXPECT_EQ(static_cast<std::uint32_t>(StateExt::parse(text)), value) << text;
        EXPECT_EQ(StateExt::to_string(static_cast<PackageState>(value)), text);
    }
    const std::vector<std::pair<std::string, std::uint32_t>> types = {
        {"unknown", 0}, {"deb", 1}, {"rpm", 2}, {"snap", 3}, {"flatpak", 4}, {"apk", 5}};
    for (const auto& [text, value] : types) {
        EXPECT_EQ(static_cast<std::uint32_t>(TypeExt::parse(text)), value) << text;
        EXPECT_EQ(TypeExt::to_string(static_cast<PackageType>(value)), text);
    }

    // A status without "state" or "type" reads as unknown.
    EXPECT_EQ(StateExt::parse(""), PackageState::Unknown);
    EXPECT_EQ(TypeExt::parse(""), PackageType::Unknown);
}

TEST(PackageStatusCompanions, UnknownTextsAndValuesThrow) {
    struct Case {
        std::function<void()> call;
        Thrown expected;
    };
    const std::vector<Case> cases = {
        {[] { StateExt::parse("Installed"); },
         {"[0xb040621] PackageStateExt::parse failed to determine known type: Installed",
          "util/Package[36] nix::pkg::PackageState nix::pkg::PackageStateExt::parse(const "
          "string&)"}},
        {[] { StateExt::to_string(static_cast<PackageState>(7)); },
         {"[0xb040621] PackageStateExt::to_string failed to determine known type: 7",
          "util/Package[37] std::string "
          "nix::pkg::PackageStateExt::to_string(nix::pkg::PackageState)"}},
        {[] { TypeExt::parse(" deb"); },
         {"[0xb040621] PackageTypeExt::parse failed to determine known type:  deb",
          "util/Package[43] nix::pkg::PackageType nix::pkg::PackageTypeExt::parse(const "
          "string&)"}},
        {[] { TypeExt::to_string(static_cast<PackageType>(-1)); },
         {"[0xb040621] PackageTypeExt::to_string failed to determine known type: 4294967295",
          "util/Package[44] std::string "
          "nix::pkg::PackageTypeExt::to_string(nix::pkg::PackageType)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownNix(c.call), c.expected);
}

}  // namespace
