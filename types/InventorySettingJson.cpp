#include "common/Fields.h"
#include "types/InventorySetting.h"

namespace nix::type {

namespace {

using detail::field;

const auto s_fields = std::tuple{
    field("scanFrequency", &InventorySetting::scanFrequency),
    field("uuid", &InventorySetting::uuid),
    field("restoreUUID", &InventorySetting::restoreUUID),
    field("alternateConsole", &InventorySetting::alternateConsole),
    field("fileExtention", &InventorySetting::fileExtention),
    field("scanFlags", &InventorySetting::scanFlags),
};

}  // namespace

void to_json(nlohmann::json& j, const InventorySetting& setting) {
    detail::writeFields(j, setting, s_fields);
}

void from_json(const nlohmann::json& j, InventorySetting& setting) {
    detail::readFields(j, setting, s_fields);
}

}  // namespace nix::type
