#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/PackageMembers.h"
#include "support/Thrown.h"
#include "types/Package.h"

using nix::type::Package;
using nix::type::PackageHeader;
using nlohmann::json;

namespace {

// Every member differs from its default and from every other member.
Package filled(const std::string& tag = "") {
    Package p;
    static_cast<PackageHeader&>(p) = {"bash" + tag, "5.2", "21", 1,   "amd64", "deb",
                                      ":",          "!",   "-",  ".", "@"};
    p.packageName = "GNU Bourne Again SHell" + tag;
    p.category = "shells";
    p.description = "the shell";
    p.publisher = "Debian";
    p.installDate = 1700000000;
    p.buildDate = 1690000000;
    p.size = std::numeric_limits<std::uint64_t>::max();
    p.hash = "sha256:ab";
    p.license = "GPL-3+";
    return p;
}

const char* const FILLED_JSON = R"({"name": "bash", "version": "5.2", "release": "21",
    "epoch": 1, "architecture": "amd64", "type": "deb", "name_sep_epoch": ":",
    "epoch_sep_version": "!", "version_sep_release": "-", "release_sep_architecture": ".",
    "architecture_sep_type": "@", "packageName": "GNU Bourne Again SHell",
    "category": "shells", "description": "the shell", "publisher": "Debian",
    "installDate": 1700000000, "buildDate": 1690000000, "size": 18446744073709551615,
    "hash": "sha256:ab", "license": "GPL-3+"})";

TEST(Package, WritesHeaderAndOwnKeysIntoOneFlatObject) {
    EXPECT_EQ(json(PackageHeader{}), json::parse(R"({"epoch": 0})"));
    EXPECT_EQ(json(Package{}),
              json::parse(R"({"buildDate": 0, "epoch": 0, "installDate": 0, "size": 0})"));
    EXPECT_EQ(json(filled()), json::parse(FILLED_JSON));

    const json written = filled();
    for (const char* key : {"epoch", "installDate", "buildDate", "size"})
        EXPECT_TRUE(written[key].is_number_unsigned()) << key;

    // A header alone writes only its own keys.
    EXPECT_EQ(json(static_cast<const PackageHeader&>(filled())),
              json::parse(R"({"name": "bash", "version": "5.2", "release": "21", "epoch": 1,
                  "architecture": "amd64", "type": "deb", "name_sep_epoch": ":",
                  "epoch_sep_version": "!", "version_sep_release": "-",
                  "release_sep_architecture": ".", "architecture_sep_type": "@"})"));

    // Numbers are always written, so a target that is no object always fails.
    for (json target : {json::array(), json("text"), json(5)}) {
        EXPECT_TRUE(endsWith(thrownWhat<json::type_error>([&] { to_json(target, Package{}); }),
                             std::string("cannot use operator[] with a string argument with ") +
                                 target.type_name()));
    }
}

TEST(Package, ReadsPresentKeysInPlaceHeaderFirst) {
    struct Case {
        std::string document;
        std::string error;
        Package expected;
    };
    const auto with = [](auto change) {
        Package p = filled("-old");
        change(p);
        return p;
    };
    const Package before = filled("-old");
    const std::vector<Case> cases = {
        {FILLED_JSON, NOTHING_THROWN, filled()},
        {"{}", NOTHING_THROWN, before},
        {R"([{"name": "x"}])", NOTHING_THROWN, before},
        {R"("name")", NOTHING_THROWN, before},
        {"null", NOTHING_THROWN, before},
        {"7", NOTHING_THROWN, before},
        {R"({"size": 5})", NOTHING_THROWN, with([](Package& p) { p.size = 5; })},
        {R"({"epoch": 1.9, "installDate": -1, "name": ""})", NOTHING_THROWN, with([](Package& p) {
             p.epoch = 1;
             p.installDate = std::numeric_limits<std::uint64_t>::max();
             p.name = "";
         })},
        {R"({"Name": "x", "license ": "y", "licence": "z"})", NOTHING_THROWN, before},
        {R"({"epoch": true})", "type must be number, but is boolean", before},
        {R"({"buildDate": false})", "type must be number, but is boolean", before},
        {R"({"size": "5"})", "type must be number, but is string", before},
        {R"({"name": null})", "type must be string, but is null", before},
        // Members read before the failing key keep their new values: the header's come first.
        {R"({"packageName": 5, "name": "n", "architecture_sep_type": "+"})",
         "type must be string, but is number", with([](Package& p) {
             p.name = "n";
             p.architecture_sep_type = "+";
         })},
        {R"({"name": "n", "version": "v", "epoch": {}})", "type must be number, but is object",
         with([](Package& p) {
             p.name = "n";
             p.version = "v";
         })},
    };
    for (const auto& c : cases) {
        Package package = before;
        EXPECT_TRUE(endsWith(
            thrownWhat<json::exception>([&] { from_json(json::parse(c.document), package); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(package), members(c.expected)) << c.document;
    }
}

TEST(Package, SeparatorsTravelUnchangedAndNothingIsComposed) {
    const json document = json::parse(R"({"name": "bash", "name_sep_epoch": "::",
                                          "version": "5.2"})");
    EXPECT_EQ(json(document.get<Package>()),
              json::parse(R"({"name": "bash", "name_sep_epoch": "::", "version": "5.2",
                              "epoch": 0, "installDate": 0, "buildDate": 0, "size": 0})"));
}

// A host reports every installed package of a machine in one document.
TEST(Package, TenThousandPackagesReadBackEqual) {
    std::vector<Package> packages;
    for (int i = 0; i < 10000; ++i) {
        Package p = filled(std::to_string(i));
        p.installDate = static_cast<std::uint64_t>(i);
        if (i % 3 == 0)
            p.description.clear();
        packages.push_back(p);
    }
    const std::string text = json(packages).dump();
    const auto readBack = json::parse(text).get<std::vector<Package>>();

    ASSERT_EQ(readBack.size(), packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i)
        ASSERT_EQ(members(readBack[i]), members(packages[i])) << i;
    EXPECT_EQ(json(readBack).dump(), text);
}

}  // namespace
