#pragma once

// Text and number helpers of the utility layer.

#include <string>
#include <type_traits>
#include <vector>

#include "common/Export.h"

namespace nix {

// Number base of nix::to_string: Hex (1) and Oct (2); every other value writes decimal.
enum class Base : int {
    Dec = 0,
    Hex = 1,
    Oct = 2,
};

// Writes value through a string stream: the base prefix when showBase is set, the field width
// when width is 1 or more, upper-case digits when upperCase is set, and fill as the fill
// character. Instance: unsigned int.
template <typename T>
AGENTMODEL_EXPORT std::string to_string(T value, Base base = Base::Dec, bool showBase = false,
                                        int width = 0, char fill = ' ', bool upperCase = false);

// Strict conversion: the whole text must be digits of the base (2 to 36; no sign, blank or
// prefix) and fit T. On success out is set and true returned; otherwise out = defaultValue and
// false. The empty text fails. T is taken from out alone, so a literal default such as 0 fits
// any width. Instances: unsigned int, unsigned long, unsigned long long, int, long, long long.
template <typename T>
AGENTMODEL_EXPORT bool stringToNum(const std::string& text, std::type_identity_t<T> defaultValue,
                                   T& out, int base = 10);

// A copy of text with the ASCII letters in lower case; other bytes stay.
AGENTMODEL_EXPORT std::string toLower(std::string text);

// The pieces of text between occurrences of separator, in order. A text without the separator
// is one piece. With skipEmpty set, empty pieces are left out (so "/a//b/" gives "a", "b" and
// the empty text gives none); otherwise they are kept ("/a" gives "", "a"). An empty separator
// gives the whole text as one piece.
AGENTMODEL_EXPORT std::vector<std::string> split(const std::string& text,
                                                 const std::string& separator,
                                                 bool skipEmpty = false);

}  // namespace nix
