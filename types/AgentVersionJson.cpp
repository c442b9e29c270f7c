#include "common/Fields.h"
#include "types/AgentVersion.h"

namespace nix::type {

namespace {

using detail::field;

const auto s_fields = std::tuple{
    field("installPrefix", &AgentVersion::installPrefix),
    field("version", &AgentVersion::version),
    field("buildDate", &AgentVersion::buildDate),
    field("agentRelease", &AgentVersion::agentRelease),
    detail::textPairListField("libraries", &AgentVersion::libraries, "name", "version"),
};

}  // namespace

void to_json(nlohmann::json& j, const AgentVersion& version) {
    detail::writeFields(j, version, s_fields);
}

void from_json(const nlohmann::json& j, AgentVersion& version) {
    detail::readFields(j, version, s_fields);
}

}  // namespace nix::type
