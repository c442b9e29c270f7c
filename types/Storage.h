#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// One partition of a drive, or one physical volume of a volume group. The number is a text.
struct PhysicalVolume {
    std::string number;
    std::string name;
    std::string type;
    std::string uuid;
};

struct LogicalVolume {
    std::string name;
    std::string alias;
    std::string group;
    std::string filesystemType;
    std::string filesystemUUID;
    std::int64_t capacity = 0;
    std::int64_t capacityBlockSize = 0;
};

struct VolumeGroup {
    std::string name;
    std::string uuid;
    std::vector<LogicalVolume> logicalVolumes;
    std::vector<PhysicalVolume> physicalVolumes;
};

// A disk drive with its partitions, as the collector reports it.
struct Drive {
    std::string name;
    std::string type;
    std::string vendor;
    std::string model;
    std::string revision;
    std::string serialNumber;
    std::string interfaceType;
    std::string subsystem;
    std::string path;
    std::string scheduler;
    std::string driver;
    std::int64_t capacity = 0;
    std::int64_t capacityBlockSize = 0;
    bool isRemovable = false;
    std::vector<PhysicalVolume> partitions;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const PhysicalVolume& volume);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, PhysicalVolume& volume);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const LogicalVolume& volume);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, LogicalVolume& volume);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const VolumeGroup& group);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, VolumeGroup& group);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Drive& drive);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Drive& drive);

}  // namespace nix::type
