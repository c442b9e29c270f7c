#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/Thrown.h"
#include "types/SWDPackage.h"

using nix::type::SWDAction;
using nix::type::SWDPackage;
namespace ActionExt = nix::type::SWDActionExt;

namespace {

auto members(const SWDPackage& p) {
    return std::tuple(p.number1, p.text1, p.number2, p.flag, p.text2, p.text3, p.text4, p.text5,
                      p.text6, p.text7, p.text8, p.text9, p.textList);
}

std::vector<std::string*> texts(SWDPackage& p) {
    return {&p.text1, &p.text2, &p.text3, &p.text4, &p.text5,
            &p.text6, &p.text7, &p.text8, &p.text9};
}

TEST(SWDActionCompanion, MapsEveryValueAndNamesItsThrowSites) {
    const std::vector<std::pair<std::string, std::uint32_t>> actions = {
        {"Unknown", 0}, {"InstallPackage", 1}, {"RemovePackage", 2}, {"RunScript", 3}};
    for (const auto& [text, value] : actions) {
        EXPECT_EQ(static_cast<std::uint32_t>(ActionExt::parse(text)), value) << text;
        EXPECT_EQ(ActionExt::to_string(static_cast<SWDAction>(value)), text);
    }

    const std::string parseSite =
        "types/SWDPackage[58] nix::type::SWDAction nix::type::SWDActionExt::parse(const string&)";
    const std::string toStringSite =
        "types/SWDPackage[77] std::string nix::type::SWDActionExt::to_string(nix::type::SWDAction)";
    const std::string parseFails =
        "[0xb040621] SWDActionExt::parse failed to determine known type: ";
    struct Case {
        std::function<void()> call;
        Thrown expected;
    };
    const std::vector<Case> cases = {
        {[] { ActionExt::parse("runscript"); }, {parseFails + "runscript", parseSite}},
        {[] { ActionExt::parse(""); }, {parseFails, parseSite}},
        {[] { ActionExt::to_string(static_cast<SWDAction>(4)); },
         {"[0xb040621] SWDActionExt::to_string failed to determine known type: 4", toStringSite}},
        {[] { ActionExt::to_string(static_cast<SWDAction>(-1)); },
         {"[0xb040621] SWDActionExt::to_string failed to determine known type: 4294967295",
          toStringSite}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownNix(c.call), c.expected);
}

TEST(SWDPackage, ClearGivesTheConstructedValuesAndKeepsTheStorage) {
    const SWDPackage constructed;
    EXPECT_EQ(members(constructed), members(SWDPackage{}));
    EXPECT_EQ(members(constructed), std::tuple(0, "", 0, false, "", "", "", "", "", "", "", "",
                                               std::vector<std::string>{}));

    SWDPackage p;
    p.number1 = -7;
    p.number2 = 9;
    p.flag = true;
    int i = 0;
    for (std::string* text : texts(p))
        *text = "a text long enough to live on the heap, number " + std::to_string(++i);
    p.textList = {std::string(100, 'x'), std::string(200, 'y'), std::string(300, 'z')};

    std::vector<std::pair<const char*, std::size_t>> storage;
    for (std::string* text : texts(p))
        storage.emplace_back(text->data(), text->capacity());
    const std::string* listData = p.textList.data();
    const std::size_t listCapacity = p.textList.capacity();

    p.clear();

    EXPECT_EQ(members(p), members(constructed));
    const auto cleared = texts(p);
    for (std::size_t t = 0; t < cleared.size(); ++t) {
        EXPECT_EQ(cleared[t]->data(), storage[t].first) << "text" << t + 1;
        EXPECT_EQ(cleared[t]->capacity(), storage[t].second) << "text" << t + 1;
    }
    EXPECT_EQ(p.textList.data(), listData);
    EXPECT_EQ(p.textList.capacity(), listCapacity);
}

}  // namespace
