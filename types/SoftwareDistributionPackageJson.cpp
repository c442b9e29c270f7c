#include <string>

#include "common/Fields.h"
#include "types/SoftwareDistributionPackage.h"

namespace nix::type {

namespace {

using detail::field;
namespace PackageStateExt = nix::pkg::PackageStateExt;
using nix::pkg::PackageStatus;
namespace PackageTypeExt = nix::pkg::PackageTypeExt;
using nlohmann::json;

const auto s_orderFields = std::tuple{
    field("id", &SoftwareDistributionPackage::id),
    field("packageName", &SoftwareDistributionPackage::packageName),
};

json writeStatus(const PackageStatus& status) {
    json entry;
    detail::writeMember(entry, "currentPackage", status.currentPackage);
    detail::writeMember(entry, "previousPackage", status.previousPackage);
    entry["state"] = PackageStateExt::to_string(status.state);
    entry["type"] = PackageTypeExt::to_string(status.type);
    return entry;
}

// Both texts are fetched before either is parsed; an absent one parses as the empty text.
PackageStatus readStatus(const json& element) {
    if (!element.is_object())
        throw json::type_error::create(
            305,
            std::string("cannot use operator[] with a string argument with ") + element.type_name(),
            &element);
    PackageStatus status;
    detail::readMember(element, "currentPackage", status.currentPackage);
    detail::readMember(element, "previousPackage", status.previousPackage);
    std::string state;
    std::string type;
    detail::readValue(element, "state", state);
    detail::readValue(element, "type", type);
    status.state = PackageStateExt::parse(state);
    status.type = PackageTypeExt::parse(type);
    return status;
}

}  // namespace

void to_json(json& j, const SoftwareDistributionPackage& order) {
    detail::writeFields(j, order, s_orderFields);
    detail::writeText(j, "action", SoftwareDistributionActionExt::to_string(order.action));
    if (order.packageStatuses.empty())
        return;
    json statuses = json::array();
    statuses.get_ref<json::array_t&>().reserve(order.packageStatuses.size());
    for (const PackageStatus& status : order.packageStatuses)
        statuses.push_back(writeStatus(status));
    j["packageStatuses"] = std::move(statuses);
}

void from_json(const json& j, SoftwareDistributionPackage& order) {
    detail::readFields(j, order, s_orderFields);
    std::string action = "None";
    detail::readValue(j, "action", action);
    order.action = SoftwareDistributionActionExt::parse(action);
    if (const json* statuses = detail::findMember(j, "packageStatuses")) {
        for (const json& element : *statuses)
            order.packageStatuses.push_back(readStatus(element));
    }
}

}  // namespace nix::type
