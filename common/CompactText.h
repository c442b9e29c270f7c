#pragma once

// Internal: the compact JSON text of a whole document.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace nix::detail {

// The JSON library's compact text of value (no blanks, object keys sorted), also for a value
// nested too deeply for the library's recursive writer. Bytes that are not UTF-8 come out as
// U+FFFD rather than failing.
std::string compactText(const nlohmann::json& value);

}  // namespace nix::detail
