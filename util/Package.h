#pragma once

#include <cstdint>
#include <string>

#include "common/Export.h"
#include "types/Package.h"

namespace nix::pkg {

// Where a package stands on the machine, as the system's package manager reports it.
enum class PackageState : std::uint32_t {
    Unknown = 0,
    Installed = 1,
    NotInstalled = 2,
    Upgradable = 3,
    Held = 4,
    ConfigFiles = 5,    // removed, its configuration files kept
    HalfInstalled = 6,  // an installation or removal broke off
};

// The packaging format that a package comes in.
enum class PackageType : std::uint32_t {
    Unknown = 0,
    Deb = 1,
    Rpm = 2,
    Snap = 3,
    Flatpak = 4,
    Apk = 5,
};

// Texts: "unknown", "installed", "not-installed", "upgradable", "held", "config-files",
// "half-installed". The empty text parses to Unknown, so a status without a state reads. Any
// other text, and to_string of a value that is no state, throw nix::Exception.
namespace PackageStateExt {
AGENTMODEL_EXPORT PackageState parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(PackageState state);
}  // namespace PackageStateExt

// Texts: "unknown", "deb", "rpm", "snap", "flatpak", "apk"; the empty text parses to Unknown.
// Any other text, and to_string of a value that is no type, throw nix::Exception.
namespace PackageTypeExt {
AGENTMODEL_EXPORT PackageType parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(PackageType type);
}  // namespace PackageTypeExt

// A package before and after a change, with its packaging format and where it now stands.
struct PackageStatus {
    nix::type::Package currentPackage;
    nix::type::Package previousPackage;
    PackageType type = PackageType::Unknown;
    PackageState state = PackageState::Unknown;
};

}  // namespace nix::pkg
