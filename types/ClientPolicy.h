#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// Unknown (0) is what a default policy holds and the last text parse tries.
enum class PolicyMode : std::uint32_t {
    Unknown = 0,
    Required = 1,
    Recommended = 2,
    Optional = 3,
};

enum class PolicyType : std::uint32_t {
    Unknown = 0,
    Patch = 1,
    SWD = 2,
    Reboot = 3,
    ChangeSettings = 4,
    AV = 5,
    Installer = 6,
    Provisioning = 7,
};

enum class PolicyInterval : std::uint32_t {
    Unknown = 0,
    Monthly = 1,
    Weekly = 2,
    Daily = 3,
    Hourly = 4,
    Once = 5,
};

namespace PolicyModeExt {
AGENTMODEL_EXPORT PolicyMode parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(PolicyMode mode);
}  // namespace PolicyModeExt

namespace PolicyTypeExt {
AGENTMODEL_EXPORT PolicyType parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(PolicyType type);
}  // namespace PolicyTypeExt

namespace PolicyIntervalExt {
AGENTMODEL_EXPORT PolicyInterval parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(PolicyInterval interval);
}  // namespace PolicyIntervalExt

// The file a policy delivers.
struct ClientPolicyDetail {
    std::string filename;
    std::string hash;
    std::string target;
    std::string name;
};

// One order of the management server to the agent; what it makes the agent do is the host's.
struct ClientPolicy {
    bool valid = false;
    PolicyMode mode = PolicyMode::Unknown;
    PolicyType type = PolicyType::Unknown;
    std::uint32_t id = 0;
    bool leaveInPortal = false;
    PolicyInterval interval = PolicyInterval::Unknown;
    std::string hash;
    std::string name;
    std::string lastSavedDate;
    std::string filename;
    bool multiTaskProtection = false;
    bool pushTask = false;
    bool forceRedeployment = false;
    std::map<std::string, std::string> portalInfo;
    std::map<std::string, std::string> runInfo;
    ClientPolicyDetail fileDetail;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const ClientPolicyDetail& detail);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, ClientPolicyDetail& detail);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const ClientPolicy& policy);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, ClientPolicy& policy);

// Lists append element by element: the writers push each element onto j (an empty list leaves j
// as it was, so a null j stays null), the readers append one fresh record per item without
// clearing the list. Converting a std::vector of these records reaches these functions.
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const std::vector<ClientPolicyDetail>& details);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, std::vector<ClientPolicyDetail>& details);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const std::vector<ClientPolicy>& policies);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, std::vector<ClientPolicy>& policies);

}  // namespace nix::type
