#include "common/CompactText.h"

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

namespace nix::detail {

namespace {

using json = nlohmann::json;

// The JSON library writes nested values by recursion, one stack frame per level: a document it
// parsed without trouble can be deep enough to overflow the stack. Up to this depth (far beyond
// any real document, well within a small thread stack) the library's own writer serves.
constexpr std::size_t s_recursionDepth = 128;

struct Frame {
    const json* container;
    json::const_iterator next;
};

std::string libraryText(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool deeperThan(const json& value, std::size_t depth) {
    std::vector<Frame> stack;
    const auto enter = [&](const json& v) {
        if (v.is_structured())
            stack.push_back({&v, v.cbegin()});
    };
    enter(value);
    while (!stack.empty()) {
        if (stack.size() > depth)
            return true;
        Frame& top = stack.back();
        if (top.next == top.container->cend()) {
            stack.pop_back();
            continue;
        }
        enter(*top.next++);
    }
    return false;
}

// The same text as the library's writer, made with a stack of its own: containers are opened
// and closed here, scalars and keys are written by the library.
std::string iterativeText(const json& value) {
    std::string out;
    std::vector<Frame> stack;
    const auto enter = [&](const json& v) {
        if (v.is_structured()) {
            out += v.is_object() ? '{' : '[';
            stack.push_back({&v, v.cbegin()});
        } else {
            out += libraryText(v);
        }
    };
    enter(value);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const json& container = *top.container;
        if (top.next == container.cend()) {
            out += container.is_object() ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (top.next != container.cbegin())
            out += ',';
        if (container.is_object()) {
            out += libraryText(json(top.next.key()));
            out += ':';
        }
        enter(*top.next++);  // may grow the stack: top is not used afterwards
    }
    return out;
}

}  // namespace

std::string compactText(const json& value) {
    return deeperThan(value, s_recursionDepth) ? iterativeText(value) : libraryText(value);
}

}  // namespace nix::detail
