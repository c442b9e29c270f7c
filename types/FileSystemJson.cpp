#include "types/FileSystem.h"

#include "common/Fields.h"

namespace nix::type {

namespace {

using detail::field;

const auto s_fields = std::tuple{
    field("partitionVolName", &FileSystem::partitionVolName),
    field("mountPoint", &FileSystem::mountPoint),
    field("fsType", &FileSystem::fsType),
    field("blockSize", &FileSystem::blockSize),
    field("freeBlocks", &FileSystem::freeBlocks),
    field("totalBlocks", &FileSystem::totalBlocks),
    field("availableINodes", &FileSystem::availableINodes),
    field("freeINodes", &FileSystem::freeINodes),
    field("options", &FileSystem::options),
};

}  // namespace

void to_json(nlohmann::json& j, const FileSystem& fileSystem) {
    detail::writeFields(j, fileSystem, s_fields);
}

void from_json(const nlohmann::json& j, FileSystem& fileSystem) {
    detail::readFields(j, fileSystem, s_fields);
}

}  // namespace nix::type
