#include "util/Package.h"

#include "common/EnumTable.h"

namespace nix::pkg {

namespace {

constexpr detail::EnumTable<PackageState, 7> s_states{
    {"nix::pkg::PackageState", "PackageStateExt", "util/Package", "36", "37"},
    {{{PackageState::Unknown, "unknown"},
      {PackageState::Installed, "installed"},
      {PackageState::NotInstalled, "not-installed"},
      {PackageState::Upgradable, "upgradable"},
      {PackageState::Held, "held"},
      {PackageState::ConfigFiles, "config-files"},
      {PackageState::HalfInstalled, "half-installed"}}}};

constexpr detail::EnumTable<PackageType, 6> s_types{
    {"nix::pkg::PackageType", "PackageTypeExt", "util/Package", "43", "44"},
    {{{PackageType::Unknown, "unknown"},
      {PackageType::Deb, "deb"},
      {PackageType::Rpm, "rpm"},
      {PackageType::Snap, "snap"},
      {PackageType::Flatpak, "flatpak"},
      {PackageType::Apk, "apk"}}}};

}  // namespace

PackageState PackageStateExt::parse(const std::string& text) {
    return text.empty() ? PackageState::Unknown : s_states.parse(text);
}

std::string PackageStateExt::to_string(PackageState state) {
    return s_states.toString(state);
}

PackageType PackageTypeExt::parse(const std::string& text) {
    return text.empty() ? PackageType::Unknown : s_types.parse(text);
}

std::string PackageTypeExt::to_string(PackageType type) {
    return s_types.toString(type);
}

}  // namespace nix::pkg
