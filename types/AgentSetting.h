#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// The kind of an agent setting; there is no kind 0.
enum class AgentSettingType : std::uint32_t {
    DefaultAgentBehaviors = 1,
    AgentBehavior = 2,
    ClientConnectivity = 3,
    Inventory = 4,
};

enum class AgentSettingAction : std::uint32_t {
    Retrieve = 0,
    Remove = 1,
    Reload = 2,
};

namespace AgentSettingTypeExt {
AGENTMODEL_EXPORT AgentSettingType parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(AgentSettingType type);
}  // namespace AgentSettingTypeExt

namespace AgentSettingActionExt {
AGENTMODEL_EXPORT AgentSettingAction parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(AgentSettingAction action);
}  // namespace AgentSettingActionExt

// Asks for one action on a setting of one kind.
struct AgentSettingRequest {
    AgentSettingType type = AgentSettingType::DefaultAgentBehaviors;
    AgentSettingAction action = AgentSettingAction::Retrieve;
    std::string filenamePart;
    bool isNewDefault = false;
};

// One broker connection entry of an agent setting. Every member is a text, flags and the port
// included; the agent setting's converters handle its keys.
struct BrokerConfig {
    std::string useProxy;
    std::string fqdn;
    std::string ipaddress;
    std::string publicUsed;
    std::string publicfqdn;
    std::string publicipaddress;
    std::string serviceUser;
    std::string proxyHost;
    std::string proxyUser;
    std::string proxyPort;
    std::string proxyPasswd;
    std::string brokerEnabled;
    std::string isDefault;
    std::string ID;
};

// A named bundle of options from the management server.
struct AgentSetting {
    AgentSettingType type = AgentSettingType::DefaultAgentBehaviors;
    std::string name;
    std::string lastSavedDate;
    std::string remoteConsole;
    bool syncEnabled = false;
    bool isDefaultBehavior = false;
    std::map<std::string, std::string> options;
    std::vector<BrokerConfig> brokerConfigs;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const AgentSettingRequest& request);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, AgentSettingRequest& request);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const AgentSetting& setting);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, AgentSetting& setting);

// The scan-type names selected by a text of digit codes '0' to '8', in code order, repetitions
// kept; every other character is skipped.
AGENTMODEL_EXPORT std::vector<std::string> getScanTypes(const std::string& codes);

}  // namespace nix::type
