/*
 * Checks the string helpers for parsing numbers, lowering case, splitting text and formatting
 * numbers. Each test runs a table of inputs and expected results through one helper and prints the
 * input when a row fails. The tests share no state, so rows and tests can be added or reordered
 * freely.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/String.h"

namespace {

TEST(StringToNum, AcceptsOnlyDecimalDigitsThatFitTheWidth) {
    struct Case {
        std::string text;
        // One text can fit one width and not the other: 4294967296 is one past the 32-bit maximum,
        // so only the 64-bit call accepts it.
        std::optional<std::uint32_t> as32;  // nullopt: refused
        std::optional<std::uint64_t> as64;
    };
    // Leading zeros neither select octal nor count towards the width, so 27 digits can still be 1.
    // The last row gives its length because a plain literal would end at the NUL and read as "1".
    const std::vector<Case> cases = {
        {"0", 0u, 0u},
        {"42", 42u, 42u},
        {"010", 10u, 10u},
        {"4294967295", 4294967295u, 4294967295u},
        {"4294967296", std::nullopt, 4294967296u},
        {"18446744073709551615", std::nullopt, 18446744073709551615u},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"000000000000000000000000001", 1u, 1u},
        {"", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"\t1", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"ff", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
        {std::string("1\0", 2), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts at a value that is neither the default 77 nor in the table, so an output left
        // unwritten shows up.
        std::uint32_t out32 = 5;
        std::uint64_t out64 = 5;
        EXPECT_EQ(nix::stringToNum(c.text, 77, out32, 10), c.as32.has_value())
            << "'" << c.text << "'";
        // A refused text must still set the output, to the default.
        EXPECT_EQ(out32, c.as32.value_or(77)) << "'" << c.text << "'";
        EXPECT_EQ(nix::stringToNum(c.text, 77, out64, 10), c.as64.has_value())
            << "'" << c.text << "'";
        EXPECT_EQ(out64, c.as64.value_or(77)) << "'" << c.text << "'";
    }

    // The base only changes which digits count: still no prefix.
    std::uint32_t out = 0;
    EXPECT_TRUE(nix::stringToNum<std::uint32_t>("ff", 0, out, 16));
    EXPECT_EQ(out, 255u);
    EXPECT_FALSE(nix::stringToNum<std::uint32_t>("0x10", 0, out, 16));
    // Without a base argument the text is decimal: "010" is 10, not 8.
    EXPECT_TRUE(nix::stringToNum<std::uint32_t>("010", 0, out));
    EXPECT_EQ(out, 10u);
}

TEST(ToLower, LowersAsciiLettersOnly) {
    // The characters @ [ ` { sit just outside A-Z and a-z in ASCII and catch a range that is one
    // too wide. The last row holds UTF-8 letters, whose bytes must stay as they are while the Z is
    // lowered.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"LinuxPatchSchedule", "linuxpatchschedule"},
        {"ABC xyz 09 -_", "abc xyz 09 -_"},
        {"@[`{", "@[`{"},
        {"", ""},
        {"\xC3\x84\xC3\xA4Z", "\xC3\x84\xC3\xA4z"},
    };
    for (const auto& [text, lowered] : cases)
        EXPECT_EQ(nix::toLower(text), lowered) << text;
}

TEST(Split, GivesThePiecesBetweenSeparators) {
    struct Case {
        std::string text;
        std::string separator;
        bool skipEmpty;
        std::vector<std::string> pieces;
    };
    // With skipEmpty off, n separators give n + 1 pieces, so "/a//b/" gives five and an empty text
    // gives one empty piece. Matching goes from the left without overlap: "a:::b" by "::" leaves
    // ":b". An empty separator splits nothing.
    const std::vector<Case> cases = {
        {"/opt/agent/bin/run --now", "/", true, {"opt", "agent", "bin", "run --now"}},
        {"/a//b/", "/", true, {"a", "b"}},
        {"/a//b/", "/", false, {"", "a", "", "b", ""}},
        {"abc", "/", true, {"abc"}},
        {"abc", "/", false, {"abc"}},
        {"", "/", true, {}},
        {"", "/", false, {""}},
        {"///", "/", true, {}},
        {"a::b::", "::", false, {"a", "b", ""}},
        {"a:::b", "::", false, {"a", ":b"}},
        {"abc", "", false, {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nix::split(c.text, c.separator, c.skipEmpty), c.pieces)
            << "'" << c.text << "' by '" << c.separator << "', skip " << c.skipEmpty;
    }
}

TEST(ToString, WritesTheValueWithBaseWidthFillAndCase) {
    using nix::Base;
    struct Case {
        unsigned int value;
        Base base;
        bool showBase;
        int width;
        char fill;
        bool upperCase;
        std::string text;
    };
    // The width is a minimum that includes the prefix: "0XFF" at width 8 gets four fill characters
    // in front. Longer text is not cut, and a width of zero or less adds nothing. Zero gets no hex
    // prefix, and a value outside the Base names is written as plain decimal.
    const std::vector<Case> cases = {
        {255, Base::Dec, false, 0, ' ', false, "255"},
        {255, Base::Hex, false, 0, ' ', false, "ff"},
        {255, Base::Hex, false, 0, ' ', true, "FF"},
        {255, Base::Hex, true, 0, ' ', false, "0xff"},
        {255, Base::Hex, true, 0, ' ', true, "0XFF"},
        {0, Base::Hex, true, 0, ' ', false, "0"},
        {4294967295u, Base::Hex, false, 0, ' ', false, "ffffffff"},
        {8, Base::Oct, false, 0, ' ', false, "10"},
        {8, Base::Oct, true, 0, ' ', false, "010"},
        {255, static_cast<Base>(7), true, 0, ' ', true, "255"},
        {255, static_cast<Base>(-1), false, 0, ' ', false, "255"},
        {255, Base::Dec, true, 0, ' ', false, "255"},
        {255, Base::Dec, false, 6, '0', false, "000255"},
        {255, Base::Dec, false, 6, ' ', false, "   255"},
        {255, Base::Dec, false, 2, '0', false, "255"},
        {255, Base::Dec, false, 0, '*', false, "255"},
        {255, Base::Dec, false, -4, '*', false, "255"},
        {255, Base::Hex, true, 8, '.', true, "....0XFF"},
        {4294967295u, Base::Dec, false, 0, ' ', false, "4294967295"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            nix::to_string<unsigned int>(c.value, c.base, c.showBase, c.width, c.fill, c.upperCase),
            c.text)
            << c.value << " base " << static_cast<int>(c.base) << " width " << c.width;
    }
}

}  // namespace
