#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// The identifying parts of a software package, with the separator texts that the collector found
// between them. The separators are only carried: nothing joins the parts or checks a separator.
// `type` is free text of the collector's choosing.
struct PackageHeader {
    std::string name;
    std::string version;
    std::string release;
    std::uint64_t epoch = 0;
    std::string architecture;
    std::string type;
    std::string name_sep_epoch;
    std::string epoch_sep_version;
    std::string version_sep_release;
    std::string release_sep_architecture;
    std::string architecture_sep_type;
};

// One installed or installable package; its header's keys and its own travel in one flat object.
struct Package : PackageHeader {
    std::string packageName;
    std::string category;
    std::string description;
    std::string publisher;
    std::uint64_t installDate = 0;
    std::uint64_t buildDate = 0;
    std::uint64_t size = 0;
    std::string hash;
    std::string license;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const PackageHeader& header);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, PackageHeader& header);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Package& package);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Package& package);

}  // namespace nix::type
