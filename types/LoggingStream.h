#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// One logging output of the agent: its name, largest size in MB, the number of old outputs to
// keep, and the facility and identity under which the host logs.
struct LoggingStream {
    std::string name;
    std::uint32_t maxSizeInMB = 1;
    std::uint32_t numberToKeep = 0;
    std::string facility;
    std::string ident;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const LoggingStream& stream);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, LoggingStream& stream);

}  // namespace nix::type
