#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// The agent's version report. Each library is a (name, version) pair and travels as an object
// with exactly the keys "name" and "version".
struct AgentVersion {
    std::string installPrefix;
    std::string version;
    std::string buildDate;
    std::string agentRelease;
    std::vector<std::pair<std::string, std::string>> libraries;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const AgentVersion& version);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, AgentVersion& version);

}  // namespace nix::type
