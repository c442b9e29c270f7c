#pragma once

// Helpers that turn "what did this call throw" into a value a test can compare. An exception of
// another type than the one asked for escapes, so gtest reports it as the failure it is.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "common/Exception.h"

inline constexpr const char* NOTHING_THROWN = "<nothing thrown>";

// The what() text of the E that call throws, or NOTHING_THROWN.
template <typename E, typename F>
std::string thrownWhat(F&& call) {
    try {
        std::forward<F>(call)();
    } catch (const E& e) {
        return e.what();
    }
    return NOTHING_THROWN;
}

struct Thrown {
    std::string what;
    std::string where;
    bool operator==(const Thrown&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Thrown& thrown) {
    return out << "what '" << thrown.what << "', where '" << thrown.where << "'";
}

// what() and where() of the nix::Exception that call throws, or NOTHING_THROWN.
template <typename F>
Thrown thrownNix(F&& call) {
    try {
        std::forward<F>(call)();
    } catch (const nix::Exception& e) {
        return {e.what(), e.where()};
    }
    return {NOTHING_THROWN, ""};
}

// Passes when text ends with tail; the JSON library's texts are checked by how they end, after
// the library's own prefix.
inline ::testing::AssertionResult endsWith(const std::string& text, const std::string& tail) {
    if (text.size() >= tail.size() &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << text << "' does not end with '" << tail << "'";
}
