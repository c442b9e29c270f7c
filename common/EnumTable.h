#pragma once

// Internal: the one shape that every enumeration companion shares.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace nix::detail {

struct EnumNames {
    std::string_view enumName;     // the enumeration's full name, "nix::type::AgentSettingType"
    std::string_view messageName;  // the companion as its messages spell it, "AgentSettingTypeExt"
    std::string_view file;         // the source file text of both throw sites
    std::string_view parseLine;
    std::string_view toStringLine;
};

[[noreturn]] void throwParseFailure(const EnumNames& names, const std::string& text);
[[noreturn]] void throwToStringFailure(const EnumNames& names, std::uint32_t value);

// The (value, text) entries of one enumeration, in the order parse tries them.
template <typename E, std::size_t N>
struct EnumTable {
    EnumNames names;
    std::array<std::pair<E, std::string_view>, N> entries;

    E parse(const std::string& text) const {
        for (const auto& [value, name] : entries) {
            if (name == text)
                return value;
        }
        throwParseFailure(names, text);
    }

    std::string toString(E value) const {
        for (const auto& [candidate, name] : entries) {
            if (candidate == value)
                return std::string(name);
        }
        throwToStringFailure(
            names, static_cast<std::uint32_t>(static_cast<std::underlying_type_t<E>>(value)));
    }
};

}  // namespace nix::detail
