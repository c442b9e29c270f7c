#include "common/Fields.h"
#include "types/ClientPolicy.h"

namespace nix::type {

namespace {

using detail::enumField;
using detail::field;
using detail::mapField;

const auto s_detailFields = std::tuple{
    field("filename", &ClientPolicyDetail::filename),
    field("hash", &ClientPolicyDetail::hash),
    field("target", &ClientPolicyDetail::target),
    field("name", &ClientPolicyDetail::name),
};

// The file detail is read into the policy's detail in place, but written only when it names a
// file or a hash: a detail with only a target or a name is left out.
struct FileDetailField {
    void write(nlohmann::json& j, const ClientPolicy& policy) const {
        const ClientPolicyDetail& file = policy.fileDetail;
        if (!file.filename.empty() || !file.hash.empty())
            detail::writeMember(j, "fileDetail", file);
    }
    void read(const nlohmann::json& j, ClientPolicy& policy) const {
        detail::readMember(j, "fileDetail", policy.fileDetail);
    }
};

// The three enumerations come first in both directions: each is mandatory, parsed from its own
// emptied temporary even when its key is missing, so a policy document without them fails before
// any other member changes. Both maps overwrite entries already held under the same key.
const auto s_policyFields = std::tuple{
    enumField("mode", &ClientPolicy::mode, &PolicyModeExt::parse, &PolicyModeExt::to_string),
    enumField("type", &ClientPolicy::type, &PolicyTypeExt::parse, &PolicyTypeExt::to_string),
    enumField("interval", &ClientPolicy::interval, &PolicyIntervalExt::parse,
              &PolicyIntervalExt::to_string),
    field("valid", &ClientPolicy::valid),
    field("id", &ClientPolicy::id),
    field("leaveInPortal", &ClientPolicy::leaveInPortal),
    field("hash", &ClientPolicy::hash),
    field("name", &ClientPolicy::name),
    field("lastSavedDate", &ClientPolicy::lastSavedDate),
    field("filename", &ClientPolicy::filename),
    field("multiTaskProtection", &ClientPolicy::multiTaskProtection),
    field("pushTask", &ClientPolicy::pushTask),
    field("forceRedeployment", &ClientPolicy::forceRedeployment),
    mapField<detail::OVERWRITING_MAP>("portalInfo", &ClientPolicy::portalInfo),
    mapField<detail::OVERWRITING_MAP>("runInfo", &ClientPolicy::runInfo),
    FileDetailField{},
};

}  // namespace

void to_json(nlohmann::json& j, const ClientPolicyDetail& file) {
    detail::writeFields(j, file, s_detailFields);
}

void from_json(const nlohmann::json& j, ClientPolicyDetail& file) {
    detail::readFields(j, file, s_detailFields);
}

void to_json(nlohmann::json& j, const ClientPolicy& policy) {
    detail::writeFields(j, policy, s_policyFields);
}

void from_json(const nlohmann::json& j, ClientPolicy& policy) {
    detail::readFields(j, policy, s_policyFields);
}

void to_json(nlohmann::json& j, const std::vector<ClientPolicyDetail>& details) {
    detail::appendElements(j, details);
}

void from_json(const nlohmann::json& j, std::vector<ClientPolicyDetail>& details) {
    detail::appendList(j, details);
}

void to_json(nlohmann::json& j, const std::vector<ClientPolicy>& policies) {
    detail::appendElements(j, policies);
}

void from_json(const nlohmann::json& j, std::vector<ClientPolicy>& policies) {
    detail::appendList(j, policies);
}

}  // namespace nix::type
