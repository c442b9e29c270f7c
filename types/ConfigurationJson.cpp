#include "common/CompactText.h"
#include "common/Fields.h"
#include "types/AgentSetting.h"
#include "types/Configuration.h"

namespace nix::type {

namespace {

using detail::field;
using detail::mapField;
using json = nlohmann::json;

const auto s_commandFields = std::tuple{
    field("id", &CustomCommand::id),
    field("path", &CustomCommand::path),
    field("timeoutInSeconds", &CustomCommand::timeoutInSeconds),
    field("privilegeEscalationRequired", &CustomCommand::privilegeEscalationRequired),
};

// The configuration's own field kinds, which no other record shares.

// Fields read from inside the object under key; a value that is not an object is passed over.
template <typename Table>
struct InObject {
    const char* key;
    Table fields;

    template <typename R>
    void read(const json& j, R& r) const {
        const json* object = detail::findMember(j, key);
        if (object && object->is_object())
            detail::readFields(*object, r, fields);
    }
};

template <typename... F>
InObject<std::tuple<F...>> inObject(const char* key, F... fields) {
    return {key, std::tuple{fields...}};
}

// A top-level text that, when non-empty, replaces what an earlier key gave the member.
struct LastWord {
    const char* key;
    std::string Configuration::*member;

    void read(const json& j, Configuration& c) const {
        std::string text;
        detail::readValue(j, key, text);
        if (!text.empty())
            c.*member = std::move(text);
    }
};

// "scantypes" holds a text of scan-type codes; the list is replaced by the names they select
// on every read, so an absent key (or a document that is not an object) empties it.
struct ScanTypeCodes {
    const char* key;

    void read(const json& j, VulnerabilityConfiguration& c) const {
        std::string codes;
        detail::readValue(j, key, codes);
        c.scantypes = getScanTypes(codes);
    }
};

// The agent-wide keys in reading order, which is not the member order: "AgentVersion" comes
// last of the plain keys and the time-out before the settings directory.
const auto s_configurationFields = std::tuple{
    field("installPrefix", &Configuration::installPrefix),
    field("consoleFQDN", &Configuration::consoleFQDN),
    field("uuid", &Configuration::uuid),
    field("privilegeEscalationAllowed", &Configuration::privilegeEscalationAllowed),
    field("privilegeEscalationCommand", &Configuration::privilegeEscalationCommand),
    field("defaultEnvironment", &Configuration::defaultEnvironment),
    field("defaultShell", &Configuration::defaultShell),
    field("taskTimeoutInSeconds", &Configuration::taskTimeoutInSeconds),
    field("agentSettingsDirectory", &Configuration::agentSettingsDirectory),
    field("AgentVersion", &Configuration::AgentVersion),
    field("modules", &Configuration::modules),
    inObject("logging", field("level", &Configuration::level),
             field("streams", &Configuration::streams)),
    field("commands", &Configuration::commands),
    inObject("loggingMessages", field("logName", &Configuration::logName),
             field("overwrite", &Configuration::overwrite),
             field("messages", &Configuration::messages)),
    field("packageManagers", &Configuration::packageManagers),
};

// Read after configurationText is taken, over what the keys above gave.
const auto s_lastWordFields = std::tuple{
    LastWord{"Core", &Configuration::consoleFQDN},
    LastWord{"Device ID", &Configuration::uuid},
    LastWord{"loggingLevel", &Configuration::level},
};

// Each task configuration's own keys, in member order, read after the agent-wide part.

const auto s_scheduleFields = std::tuple{
    field("outputFilename", &ScheduleConfiguration::outputFilename),
    field("jobDefinition", &ScheduleConfiguration::jobDefinition),
};

const auto s_softwareDistributionFields = std::tuple{
    field("cacheDirectory", &SoftwareDistributionConfiguration::cacheDirectory),
    field("cacheExpirationInDays", &SoftwareDistributionConfiguration::cacheExpirationInDays),
    field("cacheMaxSizeInMB", &SoftwareDistributionConfiguration::cacheMaxSizeInMB),
    field("packageId", &SoftwareDistributionConfiguration::packageId),
    field("taskId", &SoftwareDistributionConfiguration::taskId),
};

const auto s_vulnerabilityFields = std::tuple{
    field("language", &VulnerabilityConfiguration::language),
    field("consoleURL", &VulnerabilityConfiguration::consoleURL),
    field("cacheDirectory", &VulnerabilityConfiguration::cacheDirectory),
    field("cacheExpirationInDays", &VulnerabilityConfiguration::cacheExpirationInDays),
    field("cacheMaxSizeInMB", &VulnerabilityConfiguration::cacheMaxSizeInMB),
    field("taskId", &VulnerabilityConfiguration::taskId),
    field("group", &VulnerabilityConfiguration::group),
    field("scanmode", &VulnerabilityConfiguration::scanmode),
    ScanTypeCodes{"scantypes"},
    field("scanfilter", &VulnerabilityConfiguration::scanfilter),
    field("output", &VulnerabilityConfiguration::output),
    field("vuldefs", &VulnerabilityConfiguration::vuldefs),
    field("fixnow", &VulnerabilityConfiguration::fixnow),
    field("autofix", &VulnerabilityConfiguration::autofix),
    field("agentbehavior", &VulnerabilityConfiguration::agentbehavior),
    mapField<detail::FLAGS_AS_TEXT_MAP>("runtimeSettings",
                                        &VulnerabilityConfiguration::runtimeSettings),
};

const auto s_policyFields = std::tuple{
    field("cacheDirectory", &PolicyConfiguration::cacheDirectory),
    field("jobDirectory", &PolicyConfiguration::jobDirectory),
    mapField<detail::FLAGS_AS_TEXT_MAP>("runtimeSettings", &PolicyConfiguration::runtimeSettings),
};

const auto s_agentSettingsFields = std::tuple{
    field("outputFilename", &AgentSettingsConfiguration::outputFilename),
    field("jobDirectory", &AgentSettingsConfiguration::jobDirectory),
    mapField<detail::FLAGS_AS_TEXT_MAP>("runtimeSettings",
                                        &AgentSettingsConfiguration::runtimeSettings),
};

const auto s_brokerFields = std::tuple{
    field("outputFilename", &BrokerConfiguration::outputFilename),
    field("brokerDirectory", &BrokerConfiguration::brokerDirectory),
    field("certDirectory", &BrokerConfiguration::certDirectory),
    mapField<detail::FLAGS_AS_TEXT_MAP>("runtimeSettings", &BrokerConfiguration::runtimeSettings),
};

const auto s_inventoryFields = std::tuple{
    field("outputFilename", &InventoryConfiguration::outputFilename),
    field("consoleURL", &InventoryConfiguration::consoleURL),
    field("scanType", &InventoryConfiguration::scanType),
    field("customInventories", &InventoryConfiguration::customInventories),
};

template <typename T, typename Table>
void readTask(const json& j, T& configuration, const Table& ownFields) {
    from_json(j, static_cast<Configuration&>(configuration));
    detail::readFields(j, configuration, ownFields);
}

}  // namespace

void to_json(json& j, const CustomCommand& command) {
    detail::writeFields(j, command, s_commandFields);
}

void from_json(const json& j, CustomCommand& command) {
    detail::readFields(j, command, s_commandFields);
}

void from_json(const json& j, Configuration& configuration) {
    detail::readFields(j, configuration, s_configurationFields);
    configuration.configurationText = detail::compactText(j);
    detail::readFields(j, configuration, s_lastWordFields);
}

void from_json(const json& j, ScheduleConfiguration& configuration) {
    readTask(j, configuration, s_scheduleFields);
}

void from_json(const json& j, SoftwareDistributionConfiguration& configuration) {
    readTask(j, configuration, s_softwareDistributionFields);
}

void from_json(const json& j, VulnerabilityConfiguration& configuration) {
    readTask(j, configuration, s_vulnerabilityFields);
}

void from_json(const json& j, PolicyConfiguration& configuration) {
    readTask(j, configuration, s_policyFields);
}

void from_json(const json& j, AgentSettingsConfiguration& configuration) {
    readTask(j, configuration, s_agentSettingsFields);
}

void from_json(const json& j, BrokerConfiguration& configuration) {
    readTask(j, configuration, s_brokerFields);
}

void from_json(const json& j, InventoryConfiguration& configuration) {
    readTask(j, configuration, s_inventoryFields);
}

}  // namespace nix::type
