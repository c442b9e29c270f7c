#include "util/String.h"

#include <charconv>
#include <ios>
#include <sstream>

namespace nix {

template <typename T>
std::string to_string(T value, Base base, bool showBase, int width, char fill, bool upperCase) {
    std::ostringstream out;
    if (showBase)
        out << std::showbase;
    if (width >= 1)
        out.width(width);
    if (upperCase)
        out << std::uppercase;
    out.fill(fill);
    switch (base) {
        case Base::Hex:
            out << std::hex;
            break;
        case Base::Oct:
            out << std::oct;
            break;
        default:
            out << std::dec;
            break;
    }
    out << value;
    return out.str();
}

template <typename T>
bool stringToNum(const std::string& text, std::type_identity_t<T> defaultValue, T& out, int base) {
    const char* first = text.data();
    const char* last = first + text.size();
    bool digitsOnly = !text.empty() && base >= 2 && base <= 36;
    if (digitsOnly && (*first == '-' || *first == '+'))
        digitsOnly = false;
    T value{};
    if (digitsOnly) {
        auto [end, error] = std::from_chars(first, last, value, base);
        if (error == std::errc() && end == last) {
            out = value;
            return true;
        }
    }
    out = defaultValue;
    return false;
}

std::string toLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::vector<std::string> split(const std::string& text, const std::string& separator,
                               bool skipEmpty) {
    std::vector<std::string> pieces;
    auto add = [&](std::size_t from, std::size_t to) {
        if (!skipEmpty || to > from)
            pieces.emplace_back(text, from, to - from);
    };
    if (separator.empty()) {
        add(0, text.size());
        return pieces;
    }
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos;
         from = at + separator.size()) {
        add(from, at);
    }
    add(from, text.size());
    return pieces;
}

template std::string to_string<unsigned int>(unsigned int, Base, bool, int, char, bool);

template bool stringToNum<unsigned int>(const std::string&, unsigned int, unsigned int&, int);
template bool stringToNum<unsigned long>(const std::string&, unsigned long, unsigned long&, int);
template bool stringToNum<unsigned long long>(const std::string&, unsigned long long,
                                              unsigned long long&, int);
template bool stringToNum<int>(const std::string&, int, int&, int);
template bool stringToNum<long>(const std::string&, long, long&, int);
template bool stringToNum<long long>(const std::string&, long long, long long&, int);

}  // namespace nix
