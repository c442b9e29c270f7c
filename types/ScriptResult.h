#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// The outcome of one script run: which script, what it printed and what it returned.
struct ScriptResult {
    std::string id;
    std::string script;
    std::string stdout;
    std::string stderr;
    std::int32_t returnValue = 0;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const ScriptResult& result);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, ScriptResult& result);

}  // namespace nix::type
