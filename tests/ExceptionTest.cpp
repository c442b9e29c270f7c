#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "support/Thrown.h"
#include "types/AgentSetting.h"
#include "util/LogLevel.h"

namespace {

using nix::type::AgentSettingAction;
using nix::type::AgentSettingType;
namespace TypeExt = nix::type::AgentSettingTypeExt;
namespace ActionExt = nix::type::AgentSettingActionExt;
namespace LevelExt = nix::LogLevelExt;

TEST(Exception, FormatsCodeMessageAndPlace) {
    struct Case {
        std::string message;
        unsigned int code;
        std::string function, file, line;
        Thrown expected;
    };
    const std::vector<Case> cases = {
        {"m",
         TYPE_ERROR_CODE,
         "S",
         "types/AgentSetting",
         "75",
         {"[0xb040621] m", "types/AgentSetting[75] S"}},
        {"m", 0, "f()", "a/b", "1", {"[0] m", "a/b[1] f()"}},
        {"", nix::TYPE_ERROR_CODE, "", "", "", {"[0xb040621] ", "[] "}},
        {"two words",
         0xFFFFFFFF,
         "void g(int)",
         "x",
         "9",
         {"[0xffffffff] two words", "x[9] void g(int)"}},
        {"m", 1, "", "", "", {"[0x1] m", "[] "}},
        {"[0] m", 0xABCDEF, "", "", "", {"[0xabcdef] [0] m", "[] "}},
    };
    for (const auto& c : cases) {
        const Thrown thrown =
            thrownNix([&] { throw nix::Exception(c.message, c.code, c.function, c.file, c.line); });
        EXPECT_EQ(thrown, c.expected) << "message '" << c.message << "', code " << c.code;
    }
}

// Only the whole text, with its case and without trimming, names an enumerator; the message
// ends with the text exactly as given.
TEST(EnumCompanion, ParseRefusesEveryTextButTheExactOne) {
    struct Case {
        std::string companion;
        std::function<void(const std::string&)> parse;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"AgentSettingTypeExt",
         [](const std::string& t) { TypeExt::parse(t); },
         {"", "inventory", "INVENTORY", " Inventory", "Inventory ", "Inventory\n", "Invent",
          "Retrieve", "4"}},
        {"AgentSettingActionExt",
         [](const std::string& t) { ActionExt::parse(t); },
         {"", "retrieve", " Remove", "Reload\t", "Inventory", "0"}},
        {"LogLevelExt",
         [](const std::string& t) { LevelExt::parse(t); },
         {"Warn", " warn", "warning", "ERROR", "1"}},
    };
    for (const auto& c : cases) {
        for (const auto& text : c.texts) {
            EXPECT_EQ(
                thrownNix([&] { c.parse(text); }).what,
                "[0xb040621] " + c.companion + "::parse failed to determine known type: " + text)
                << c.companion << " '" << text << "'";
        }
    }
}

TEST(EnumCompanion, ToStringNamesAnUnknownValueInUnsignedDecimal) {
    struct Case {
        std::string companion;
        std::function<void(std::uint32_t)> toString;
        std::vector<std::uint32_t> values;
    };
    const std::vector<Case> cases = {
        {"AgentSettingTypeExt",
         [](std::uint32_t v) { TypeExt::to_string(static_cast<AgentSettingType>(v)); },
         {0, 5, 9, 0xFFFFFFFF}},
        {"AgentSettingActionExt",
         [](std::uint32_t v) { ActionExt::to_string(static_cast<AgentSettingAction>(v)); },
         {3, 9, 0x80000000, 0xFFFFFFFF}},
        {"LogLevelExt",
         [](std::uint32_t v) { LevelExt::to_string(static_cast<nix::LogLevel>(v)); },
         {5, 9, 0xFFFFFFFF}},
    };
    for (const auto& c : cases) {
        for (std::uint32_t value : c.values) {
            EXPECT_EQ(thrownNix([&] { c.toString(value); }).what,
                      "[0xb040621] " + c.companion +
                          "::to_string failed to determine known type: " + std::to_string(value))
                << c.companion << " " << value;
        }
    }
}

// The signature texts: parse names its parameter "const string&" without the namespace, while
// to_string spells its result "std::string".
TEST(EnumCompanion, SignatureTextsOfBothFunctions) {
    EXPECT_EQ(thrownNix([] { LevelExt::parse("x"); }),
              (Thrown{"[0xb040621] LogLevelExt::parse failed to determine known type: x",
                      "util/LogLevel[31] nix::LogLevel nix::LogLevelExt::parse(const string&)"}));
    EXPECT_EQ(thrownNix([] { LevelExt::to_string(static_cast<nix::LogLevel>(9)); }),
              (Thrown{"[0xb040621] LogLevelExt::to_string failed to determine known type: 9",
                      "util/LogLevel[36] std::string nix::LogLevelExt::to_string(nix::LogLevel)"}));
}

}  // namespace
