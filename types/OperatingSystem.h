#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// (name, text) pairs in their order; a name may repeat.
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// The operating system and its services. The library carries the build date, install date and
// last boot time unchanged and gives them no unit.
struct OS {
    std::string type;
    std::string hostname;
    std::string architecture;
    std::string name;
    std::string releaseName;
    std::string release;
    std::string servicePack;
    std::string serialNumber;
    std::string kernelVersion;
    std::string kernelBuild;
    std::string kernelBuildDate;
    bool kernelIsSMP = false;
    std::string rootFSName;
    bool isServer = false;
    std::string distribution;
    std::string primaryUser;
    std::string locale;
    std::int32_t installDate = 0;
    std::int32_t lastBootTime = 0;
    TextPairs services;
};

// Memory and swap totals in kilobytes.
struct Memory {
    std::uint64_t totalRamKB = 0;
    std::uint64_t freeRamKB = 0;
    std::uint64_t totalSwapKB = 0;
    std::uint64_t freeSwapKB = 0;
};

// The environment variables; the whole JSON value is the environment, one member per variable.
struct Environment {
    TextPairs variables;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const OS& os);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, OS& os);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Memory& memory);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Memory& memory);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Environment& environment);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Environment& environment);

}  // namespace nix::type
