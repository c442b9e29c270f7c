#include "types/ClientPolicy.h"

#include "common/EnumTable.h"

namespace nix::type {

namespace {

constexpr detail::EnumTable<PolicyMode, 4> s_modes{
    {"nix::type::PolicyMode", "PolicyModeExt", "types/ClientPolicy", "34", "53"},
    {{{PolicyMode::Required, "Required"},
      {PolicyMode::Recommended, "Recommended"},
      {PolicyMode::Optional, "Optional"},
      {PolicyMode::Unknown, "Unknown"}}}};

constexpr detail::EnumTable<PolicyType, 8> s_types{
    {"nix::type::PolicyType", "PolicyTypeExt", "types/ClientPolicy", "96", "123"},
    {{{PolicyType::Patch, "Patch"},
      {PolicyType::SWD, "SWD"},
      {PolicyType::Reboot, "Reboot"},
      {PolicyType::ChangeSettings, "ChangeSettings"},
      {PolicyType::AV, "AV"},
      {PolicyType::Installer, "Installer"},
      {PolicyType::Provisioning, "Provisioning"},
      {PolicyType::Unknown, "Unknown"}}}};

constexpr detail::EnumTable<PolicyInterval, 6> s_intervals{
    {"nix::type::PolicyInterval", "PolicyIntervalExt", "types/ClientPolicy", "158", "181"},
    {{{PolicyInterval::Monthly, "Monthly"},
      {PolicyInterval::Weekly, "Weekly"},
      {PolicyInterval::Daily, "Daily"},
      {PolicyInterval::Hourly, "Hourly"},
      {PolicyInterval::Once, "Once"},
      {PolicyInterval::Unknown, "Unknown"}}}};

}  // namespace

PolicyMode PolicyModeExt::parse(const std::string& text) {
    return s_modes.parse(text);
}
std::string PolicyModeExt::to_string(PolicyMode mode) {
    return s_modes.toString(mode);
}

PolicyType PolicyTypeExt::parse(const std::string& text) {
    return s_types.parse(text);
}
std::string PolicyTypeExt::to_string(PolicyType type) {
    return s_types.toString(type);
}

PolicyInterval PolicyIntervalExt::parse(const std::string& text) {
    return s_intervals.parse(text);
}
std::string PolicyIntervalExt::to_string(PolicyInterval interval) {
    return s_intervals.toString(interval);
}

}  // namespace nix::type
