#include "types/AgentSetting.h"

#include <array>
#include <string_view>

#include "common/EnumTable.h"

namespace nix::type {

namespace {

constexpr detail::EnumTable<AgentSettingType, 4> s_types{
    {"nix::type::AgentSettingType", "AgentSettingTypeExt", "types/AgentSetting", "75", "96"},
    {{{AgentSettingType::DefaultAgentBehaviors, "DefaultAgentBehaviors"},
      {AgentSettingType::AgentBehavior, "AgentBehavior"},
      {AgentSettingType::Inventory, "Inventory"},
      {AgentSettingType::ClientConnectivity, "ClientConnectivity"}}}};

constexpr detail::EnumTable<AgentSettingAction, 3> s_actions{
    {"nix::type::AgentSettingAction", "AgentSettingActionExt", "types/AgentSetting", "118", "136"},
    {{{AgentSettingAction::Retrieve, "Retrieve"},
      {AgentSettingAction::Remove, "Remove"},
      {AgentSettingAction::Reload, "Reload"}}}};

// Built by constant initialisation, so it is complete before any code of the process runs.
constexpr std::array<std::string_view, 9> s_scanTypes{
    "Vulnerabilities", "Spyware",           "SecurityThreats",
    "VantrelUpdates",  "CustomDefinitions", "BlockedApplications",
    "SoftwareUpdates", "DriverUpdates",     "Antivirus",
};

}  // namespace

AgentSettingType AgentSettingTypeExt::parse(const std::string& text) {
    return s_types.parse(text);
}
std::string AgentSettingTypeExt::to_string(AgentSettingType type) {
    return s_types.toString(type);
}

AgentSettingAction AgentSettingActionExt::parse(const std::string& text) {
    return s_actions.parse(text);
}
std::string AgentSettingActionExt::to_string(AgentSettingAction action) {
    return s_actions.toString(action);
}

std::vector<std::string> getScanTypes(const std::string& codes) {
    std::vector<std::string> names;
    for (char c : codes) {
        const int index = static_cast<signed char>(c) - '0';
        if (static_cast<unsigned int>(index) < s_scanTypes.size())
            names.emplace_back(s_scanTypes[index]);
    }
    return names;
}

}  // namespace nix::type
