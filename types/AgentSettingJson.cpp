#include "common/Fields.h"
#include "types/AgentSetting.h"

namespace nix::type {

namespace {

using detail::enumField;
using detail::field;

const auto s_requestFields = std::tuple{
    enumField("type", &AgentSettingRequest::type, &AgentSettingTypeExt::parse,
              &AgentSettingTypeExt::to_string),
    enumField("action", &AgentSettingRequest::action, &AgentSettingActionExt::parse,
              &AgentSettingActionExt::to_string),
    field("filenamePart", &AgentSettingRequest::filenamePart),
    field("isNewDefault", &AgentSettingRequest::isNewDefault),
};

const auto s_settingFields = std::tuple{
    enumField("type", &AgentSetting::type, &AgentSettingTypeExt::parse,
              &AgentSettingTypeExt::to_string),
    field("name", &AgentSetting::name),
    field("lastSavedDate", &AgentSetting::lastSavedDate),
    field("remoteConsole", &AgentSetting::remoteConsole),
    field("syncEnabled", &AgentSetting::syncEnabled),
    field("isDefaultBehavior", &AgentSetting::isDefaultBehavior),
    field("options", &AgentSetting::options),
};

const auto s_brokerFields = std::tuple{
    field("useProxy", &BrokerConfig::useProxy),
    field("fqdn", &BrokerConfig::fqdn),
    field("ipaddress", &BrokerConfig::ipaddress),
    field("publicUsed", &BrokerConfig::publicUsed),
    field("publicfqdn", &BrokerConfig::publicfqdn),
    field("publicipaddress", &BrokerConfig::publicipaddress),
    field("serviceUser", &BrokerConfig::serviceUser),
    field("proxyHost", &BrokerConfig::proxyHost),
    field("proxyUser", &BrokerConfig::proxyUser),
    field("proxyPort", &BrokerConfig::proxyPort),
    field("proxyPasswd", &BrokerConfig::proxyPasswd),
    field("brokerEnabled", &BrokerConfig::brokerEnabled),
    field("isDefault", &BrokerConfig::isDefault),
    field("ID", &BrokerConfig::ID),
};

}  // namespace

void to_json(nlohmann::json& j, const AgentSettingRequest& request) {
    detail::writeFields(j, request, s_requestFields);
}

void from_json(const nlohmann::json& j, AgentSettingRequest& request) {
    detail::readFields(j, request, s_requestFields);
}

void to_json(nlohmann::json& j, const AgentSetting& setting) {
    detail::writeFields(j, setting, s_settingFields);
    if (setting.brokerConfigs.empty())
        return;
    // Broker entries start as empty objects, so an all-empty entry is {} rather than null.
    nlohmann::json brokers = nlohmann::json::array();
    for (const BrokerConfig& broker : setting.brokerConfigs) {
        nlohmann::json entry = nlohmann::json::object();
        detail::writeFields(entry, broker, s_brokerFields);
        brokers.push_back(std::move(entry));
    }
    j["brokerConfigs"] = std::move(brokers);
}

void from_json(const nlohmann::json& j, AgentSetting& setting) {
    detail::readFields(j, setting, s_settingFields);
    if (const nlohmann::json* brokers = detail::findMember(j, "brokerConfigs")) {
        for (const nlohmann::json& element : *brokers) {
            BrokerConfig broker;
            detail::readFields(element, broker, s_brokerFields);
            setting.brokerConfigs.push_back(std::move(broker));
        }
    }
}

}  // namespace nix::type
