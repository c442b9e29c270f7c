#include "types/Storage.h"

#include "common/Fields.h"

namespace nix::type {

namespace {

using detail::field;

// A physical volume whose texts are all empty writes no key, so inside "partitions" or
// "physicalVolumes" it is a null element; read back, a null element appends a default volume,
// and the list keeps its length.
const auto s_physicalVolumeFields = std::tuple{
    field("number", &PhysicalVolume::number),
    field("name", &PhysicalVolume::name),
    field("type", &PhysicalVolume::type),
    field("uuid", &PhysicalVolume::uuid),
};

const auto s_logicalVolumeFields = std::tuple{
    field("name", &LogicalVolume::name),
    field("alias", &LogicalVolume::alias),
    field("group", &LogicalVolume::group),
    field("filesystemType", &LogicalVolume::filesystemType),
    field("filesystemUUID", &LogicalVolume::filesystemUUID),
    field("capacity", &LogicalVolume::capacity),
    field("capacityBlockSize", &LogicalVolume::capacityBlockSize),
};

const auto s_volumeGroupFields = std::tuple{
    field("name", &VolumeGroup::name),
    field("uuid", &VolumeGroup::uuid),
    field("logicalVolumes", &VolumeGroup::logicalVolumes),
    field("physicalVolumes", &VolumeGroup::physicalVolumes),
};

const auto s_driveFields = std::tuple{
    field("name", &Drive::name),
    field("type", &Drive::type),
    field("vendor", &Drive::vendor),
    field("model", &Drive::model),
    field("revision", &Drive::revision),
    field("serialNumber", &Drive::serialNumber),
    field("interfaceType", &Drive::interfaceType),
    field("subsystem", &Drive::subsystem),
    field("path", &Drive::path),
    field("scheduler", &Drive::scheduler),
    field("driver", &Drive::driver),
    field("capacity", &Drive::capacity),
    field("capacityBlockSize", &Drive::capacityBlockSize),
    field("isRemovable", &Drive::isRemovable),
    field("partitions", &Drive::partitions),
};

}  // namespace

void to_json(nlohmann::json& j, const PhysicalVolume& volume) {
    detail::writeFields(j, volume, s_physicalVolumeFields);
}

void from_json(const nlohmann::json& j, PhysicalVolume& volume) {
    detail::readFields(j, volume, s_physicalVolumeFields);
}

void to_json(nlohmann::json& j, const LogicalVolume& volume) {
    detail::writeFields(j, volume, s_logicalVolumeFields);
}

void from_json(const nlohmann::json& j, LogicalVolume& volume) {
    detail::readFields(j, volume, s_logicalVolumeFields);
}

void to_json(nlohmann::json& j, const VolumeGroup& group) {
    detail::writeFields(j, group, s_volumeGroupFields);
}

void from_json(const nlohmann::json& j, VolumeGroup& group) {
    detail::readFields(j, group, s_volumeGroupFields);
}

void to_json(nlohmann::json& j, const Drive& drive) {
    detail::writeFields(j, drive, s_driveFields);
}

void from_json(const nlohmann::json& j, Drive& drive) {
    detail::readFields(j, drive, s_driveFields);
}

}  // namespace nix::type
