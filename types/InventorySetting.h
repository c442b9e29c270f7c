#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// The settings of the inventory scan. The key of fileExtention is spelled as the peers spell it.
struct InventorySetting {
    std::uint32_t scanFrequency = 0;
    std::string uuid;
    std::string restoreUUID;
    std::string alternateConsole;
    std::string fileExtention;
    std::vector<std::string> scanFlags;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const InventorySetting& setting);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, InventorySetting& setting);

}  // namespace nix::type
