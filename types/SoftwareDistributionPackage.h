#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"
#include "util/Package.h"

namespace nix::type {

// What an order asks the agent to do with its package.
enum class SoftwareDistributionAction : std::uint32_t {
    None = 0,
    Install = 1,
    Update = 2,
    Remove = 3,
};

namespace SoftwareDistributionActionExt {
AGENTMODEL_EXPORT SoftwareDistributionAction parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(SoftwareDistributionAction action);
}  // namespace SoftwareDistributionActionExt

// A software-distribution order: one package, the action on it, and the statuses of the
// packages it touches.
struct SoftwareDistributionPackage {
    std::string id;
    std::string packageName;
    SoftwareDistributionAction action = SoftwareDistributionAction::None;
    std::vector<nix::pkg::PackageStatus> packageStatuses;
};

// Reading departs from the shared rules in three places: the action falls back to "None" when
// the key is absent (also for a document that is no object), an element of "packageStatuses"
// that is no object is refused with the JSON library's object-access error, and a status's
// "state" and "type" are always parsed (an absent key as the empty text). A status's "state" and
// "type" are always written, even when the text is empty.
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const SoftwareDistributionPackage& order);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, SoftwareDistributionPackage& order);

}  // namespace nix::type
