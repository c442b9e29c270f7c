#pragma once

// Internal: the shared JSON rules and the field tables that the record converters are made of.
// A record is described once as a tuple of (key, member) fields; writeFields and readFields walk
// it in table order, and the member's type picks its rule.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Json.h"

namespace nix::detail {

using json = nlohmann::json;

// The member under key, or nullptr when j is not an object or lacks it.
template <typename Key>
const json* findMember(const json& j, const Key& key) {
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// A floating number goes to an integer member truncated toward zero, and never by an undefined
// conversion: NaN gives 0, a signed member pins the value to its range, an unsigned one pins it
// to the 64-bit range and then keeps the low bits as it does for an integer (-1.5 gives all ones).
template <typename T>
T fromFloat(double value) {
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if constexpr (std::is_signed_v<T>) {
        if (t <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (t >= -static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(t);
    } else {
        if (t < 0) {
            constexpr double lowest = -9223372036854775808.0;
            return static_cast<T>(t <= lowest ? std::numeric_limits<std::int64_t>::min()
                                              : static_cast<std::int64_t>(t));
        }
        constexpr double beyond = 18446744073709551616.0;
        return static_cast<T>(t >= beyond ? std::numeric_limits<std::uint64_t>::max()
                                          : static_cast<std::uint64_t>(t));
    }
}

// One JSON value as a text, flag or number, by the JSON library's typed conversion: 32-bit
// numbers take booleans, 64-bit ones refuse them, texts are never parsed as numbers.
template <typename T>
T convert(const json& value) {
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        if (value.is_number_float())
            return fromFloat<T>(value.get<double>());
    }
    return value.get<T>();
}

template <typename T, typename Key>
void readValue(const json& j, const Key& key, T& out) {
    if (const json* value = findMember(j, key)) {
        T temporary = convert<T>(*value);
        out = std::move(temporary);
    }
}

inline void writeText(json& j, const char* key, const std::string& value) {
    if (!value.empty())
        j[key] = value;
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

using TextMap = std::map<std::string, std::string>;

// Appends the elements of a list value: an array's elements, an object's member values, nothing
// for null, and any other value once.
template <typename T>
void appendList(const json& value, std::vector<T>& out) {
    for (const json& element : value) {
        if constexpr (std::is_same_v<T, std::string>) {
            out.push_back(element.get<std::string>());
        } else {
            T item{};
            from_json(element, item);
            out.push_back(std::move(item));
        }
    }
}

// How a text map takes the members of its value. By default each member's key is taken first
// (a value that is not an object fails on it), its value must be a text, and an entry whose key is
// already held keeps its old value.
struct MapRule {
    bool flagsAsText = false;          // a JSON boolean gives the text "true" or "false"
    bool valueFirstOverwrite = false;  // the value is converted before the key is taken, and
                                       // an entry already held is overwritten
};

// The runtime settings of the configurations take flags as texts; the policies' portal and run
// information overwrite.
inline constexpr MapRule FLAGS_AS_TEXT_MAP{.flagsAsText = true};
inline constexpr MapRule OVERWRITING_MAP{.valueFirstOverwrite = true};

template <MapRule Rule = MapRule{}>
void insertMap(const json& value, TextMap& out) {
    for (auto it = value.begin(); it != value.end(); ++it) {
        const json& element = it.value();
        auto text = [&]() -> std::string {
            if (Rule.flagsAsText && element.is_boolean())
                return element.get<bool>() ? "true" : "false";
            return element.get<std::string>();
        };
        if constexpr (Rule.valueFirstOverwrite) {
            std::string converted = text();
            out.insert_or_assign(it.key(), std::move(converted));
        } else {
            const std::string& key = it.key();
            out.try_emplace(key, text());
        }
    }
}

template <typename T>
json toJsonValue(const T& value) {
    json written;
    to_json(written, value);
    return written;
}

template <typename T>
void writeMember(json& j, const char* key, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        writeText(j, key, value);
    } else if constexpr (std::is_arithmetic_v<T>) {
        j[key] = value;
    } else if constexpr (std::is_same_v<T, TextMap>) {
        if (value.empty())
            return;
        json object = json::object();
        for (const auto& [name, text] : value)
            object[name] = text;
        j[key] = std::move(object);
    } else if constexpr (IsVector<T>::value) {
        if (value.empty())
            return;
        json array = json::array();
        for (const auto& element : value) {
            if constexpr (std::is_same_v<typename T::value_type, std::string>)
                array.push_back(element);
            else
                array.push_back(toJsonValue(element));
        }
        j[key] = std::move(array);
    } else if constexpr (std::is_class_v<T> &&
                         requires(json & out, const T& v) { to_json(out, v); }) {
        j[key] = toJsonValue(value);
    } else {
        static_assert(sizeof(T) == 0, "this member type has no JSON rule: give it a field kind");
    }
}

template <typename T>
void readMember(const json& j, const char* key, T& member) {
    if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
        readValue(j, key, member);
    } else if constexpr (std::is_same_v<T, TextMap>) {
        if (const json* value = findMember(j, key))
            insertMap(*value, member);
    } else if constexpr (IsVector<T>::value) {
        if (const json* value = findMember(j, key))
            appendList(*value, member);
    } else if constexpr (std::is_class_v<T> &&
                         requires(const json& in, T& v) { from_json(in, v); }) {
        if (const json* value = findMember(j, key))
            from_json(*value, member);
    } else {
        static_assert(sizeof(T) == 0, "this member type has no JSON rule: give it a field kind");
    }
}

// A plain member under its key.
template <typename R, typename M>
struct Field {
    const char* key;
    M R::*member;

    void write(json& j, const R& r) const { writeMember(j, key, r.*member); }
    void read(const json& j, R& r) const { readMember(j, key, r.*member); }
};

// An enumeration member, written as its companion's text and always parsed on reading: a
// missing key parses the empty text.
template <typename R, typename E>
struct EnumField {
    const char* key;
    E R::*member;
    E (*parse)(const std::string&);
    std::string (*toString)(E);

    void write(json& j, const R& r) const { j[key] = toString(r.*member); }
    void read(const json& j, R& r) const {
        std::string text;
        readValue(j, key, text);
        r.*member = parse(text);
    }
};

template <typename R, typename M>
constexpr Field<R, M> field(const char* key, M R::*member) {
    return {key, member};
}

template <typename R, typename E>
constexpr EnumField<R, E> enumField(const char* key, E R::*member, E (*parse)(const std::string&),
                                    std::string (*toString)(E)) {
    return {key, member, parse, toString};
}

template <typename R, typename... F>
void writeFields(json& j, const R& r, const std::tuple<F...>& table) {
    std::apply([&](const F&... f) { (f.write(j, r), ...); }, table);
}

template <typename R, typename... F>
void readFields(const json& j, R& r, const std::tuple<F...>& table) {
    std::apply([&](const F&... f) { (f.read(j, r), ...); }, table);
}

// Rules for text maps read by their own rule, lists of text pairs, and lists written by appending.

// Appends each element to target through push_back, each written into a fresh value first: a
// null target becomes an array, an array keeps what it held, and any other value raises the JSON
// library's error. An empty list leaves target as it was, a null one included.
template <typename T>
void appendElements(json& target, const std::vector<T>& elements) {
    for (const T& element : elements) {
        json written = toJsonValue(element);
        target.push_back(std::move(written));
    }
}

// The same, onto the member key of j, which is created as null when absent; nothing is written
// for an empty list.
template <typename T>
void appendElements(json& j, const char* key, const std::vector<T>& elements) {
    if (elements.empty())
        return;
    appendElements(j[key], elements);
}

// A text map read by its own rule and written as a plain one.
template <typename R, MapRule Rule>
struct MapField {
    const char* key;
    TextMap R::*member;

    void write(json& j, const R& r) const { writeMember(j, key, r.*member); }
    void read(const json& j, R& r) const {
        if (const json* value = findMember(j, key))
            insertMap<Rule>(*value, r.*member);
    }
};

template <MapRule Rule, typename R>
constexpr MapField<R, Rule> mapField(const char* key, TextMap R::*member) {
    return {key, member};
}

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// A list of text pairs travelling as an array of objects with exactly two keys, both written even
// when empty. Each item read starts as two empty texts; an item that is not an object, or lacks
// the keys, appends empty texts.
template <typename R>
struct TextPairListField {
    const char* key;
    TextPairs R::*member;
    const char* firstKey;
    const char* secondKey;

    void write(json& j, const R& r) const {
        const TextPairs& pairs = r.*member;
        if (pairs.empty())
            return;
        json array = json::array();
        for (const auto& [first, second] : pairs)
            array.push_back(json{{firstKey, first}, {secondKey, second}});
        j[key] = std::move(array);
    }
    void read(const json& j, R& r) const {
        const json* value = findMember(j, key);
        if (!value)
            return;
        for (const json& item : *value) {
            std::pair<std::string, std::string> pair;
            readValue(item, firstKey, pair.first);
            readValue(item, secondKey, pair.second);
            (r.*member).push_back(std::move(pair));
        }
    }
};

template <typename R>
constexpr TextPairListField<R> textPairListField(const char* key, TextPairs R::*member,
                                                 const char* firstKey, const char* secondKey) {
    return {key, member, firstKey, secondKey};
}

// A list read by the list rule but written by appending each element to whatever the target
// already holds under key (created as null when absent), as appendElements does.
template <typename R, typename T>
struct AppendedListField {
    const char* key;
    std::vector<T> R::*member;

    void write(json& j, const R& r) const { appendElements(j, key, r.*member); }
    void read(const json& j, R& r) const { readMember(j, key, r.*member); }
};

template <typename R, typename T>
constexpr AppendedListField<R, T> appendedListField(const char* key, std::vector<T> R::*member) {
    return {key, member};
}

}  // namespace nix::detail
