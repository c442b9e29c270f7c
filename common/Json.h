#pragma once

// The JSON field functions that every record converter is built on.

#include <string>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

// Reads j[key] into out when j is an object that holds key; otherwise out keeps its value.
// A member of the wrong JSON type raises the JSON library's type error. Instances: std::string,
// bool, unsigned int.
template <typename T>
AGENTMODEL_EXPORT void getValue(const nlohmann::json& j, const std::string& key, T& out);

// Writes value under key when it is non-empty; an empty value leaves j untouched (a null j
// stays null). Instance: setValue<std::string, 0>, which a call with a text literal also reaches.
template <typename T = std::string, int Selector = 0>
AGENTMODEL_EXPORT void setValue(nlohmann::json& j, const std::string& key,
                                std::type_identity_t<T> value);
