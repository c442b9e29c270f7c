#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"
#include "types/LoggingStream.h"

namespace nix::type {

// One configured program the agent may run; the library never runs it itself.
struct CustomCommand {
    std::string id;
    std::string path;
    std::uint32_t timeoutInSeconds = 0;
    bool privilegeEscalationRequired = false;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const CustomCommand& command);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, CustomCommand& command);

namespace ConfigurationExt {
// A copy of the first command whose path contains text (case-sensitive, anywhere in the path;
// the empty text matches the first command), or a default command when none does.
AGENTMODEL_EXPORT CustomCommand findCommand(const std::string& text,
                                            const std::vector<CustomCommand>& commands);
}  // namespace ConfigurationExt

// The agent-wide part of every configuration document. Configurations are only read: each read
// merges the document into the record (lists are appended to) and keeps the whole document as
// compact text in configurationText.
struct Configuration {
    std::string installPrefix;
    std::string consoleFQDN;  // a non-empty top-level "Core" has the last word
    std::string uuid;         // a non-empty top-level "Device ID" has the last word
    std::string AgentVersion;
    bool privilegeEscalationAllowed = false;
    std::string privilegeEscalationCommand;
    std::string defaultEnvironment;
    std::string defaultShell;
    std::string agentSettingsDirectory;
    std::uint32_t taskTimeoutInSeconds = 0;
    std::string level;  // "logging"."level"; a non-empty top-level "loggingLevel" has the last word
    std::vector<std::string> modules;
    std::vector<LoggingStream> streams;  // "logging"."streams"
    std::vector<CustomCommand> commands;
    std::vector<std::string> packageManagers;
    std::string configurationText;
    std::vector<std::string> messages;  // "loggingMessages"."messages"
    std::string logName;                // "loggingMessages"."logName"
    bool overwrite = false;             // "loggingMessages"."overwrite"
};

struct ScheduleConfiguration : Configuration {
    std::string outputFilename;
    std::string jobDefinition;
};

struct SoftwareDistributionConfiguration : Configuration {
    std::string cacheDirectory;
    std::uint32_t cacheExpirationInDays = 0;
    std::uint32_t cacheMaxSizeInMB = 0;
    std::string packageId;
    std::string taskId;
};

struct VulnerabilityConfiguration : Configuration {
    std::string language;
    std::string consoleURL;
    std::string cacheDirectory;
    std::uint32_t cacheExpirationInDays = 0;
    std::uint32_t cacheMaxSizeInMB = 0;
    std::string taskId;
    std::string group;
    std::string scanmode;
    // The names that the codes of "scantypes" select, replaced on every read.
    std::vector<std::string> scantypes;
    std::string scanfilter;
    std::string output;
    std::string vuldefs;
    bool fixnow = false;
    bool autofix = false;
    std::string agentbehavior;
    std::map<std::string, std::string> runtimeSettings;
};

struct PolicyConfiguration : Configuration {
    std::string cacheDirectory;
    std::string jobDirectory;
    std::map<std::string, std::string> runtimeSettings;
};

struct AgentSettingsConfiguration : Configuration {
    std::string outputFilename;
    std::string jobDirectory;
    std::map<std::string, std::string> runtimeSettings;
};

struct BrokerConfiguration : Configuration {
    std::string outputFilename;
    std::string brokerDirectory;
    std::string certDirectory;
    std::map<std::string, std::string> runtimeSettings;
};

struct InventoryConfiguration : Configuration {
    std::string outputFilename;
    std::string consoleURL;
    std::string scanType;
    std::vector<CustomCommand> customInventories;
};

AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Configuration& configuration);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, ScheduleConfiguration& configuration);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j,
                                 SoftwareDistributionConfiguration& configuration);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j,
                                 VulnerabilityConfiguration& configuration);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, PolicyConfiguration& configuration);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j,
                                 AgentSettingsConfiguration& configuration);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, BrokerConfiguration& configuration);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, InventoryConfiguration& configuration);

}  // namespace nix::type
