#include "common/Fields.h"
#include "types/Package.h"

namespace nix::type {

namespace {

using detail::field;

const auto s_headerFields = std::tuple{
    field("name", &PackageHeader::name),
    field("version", &PackageHeader::version),
    field("release", &PackageHeader::release),
    field("epoch", &PackageHeader::epoch),
    field("architecture", &PackageHeader::architecture),
    field("type", &PackageHeader::type),
    field("name_sep_epoch", &PackageHeader::name_sep_epoch),
    field("epoch_sep_version", &PackageHeader::epoch_sep_version),
    field("version_sep_release", &PackageHeader::version_sep_release),
    field("release_sep_architecture", &PackageHeader::release_sep_architecture),
    field("architecture_sep_type", &PackageHeader::architecture_sep_type),
};

const auto s_ownFields = std::tuple{
    field("packageName", &Package::packageName),
    field("category", &Package::category),
    field("description", &Package::description),
    field("publisher", &Package::publisher),
    field("installDate", &Package::installDate),
    field("buildDate", &Package::buildDate),
    field("size", &Package::size),
    field("hash", &Package::hash),
    field("license", &Package::license),
};

// The header's keys first, then the package's own, all in one object.
const auto s_packageFields = std::tuple_cat(s_headerFields, s_ownFields);

}  // namespace

void to_json(nlohmann::json& j, const PackageHeader& header) {
    detail::writeFields(j, header, s_headerFields);
}

void from_json(const nlohmann::json& j, PackageHeader& header) {
    detail::readFields(j, header, s_headerFields);
}

void to_json(nlohmann::json& j, const Package& package) {
    detail::writeFields(j, package, s_packageFields);
}

void from_json(const nlohmann::json& j, Package& package) {
    detail::readFields(j, package, s_packageFields);
}

}  // namespace nix::type
