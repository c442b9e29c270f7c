#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// One mounted file system with its block and inode counts and its mount options.
struct FileSystem {
    std::string partitionVolName;
    std::string mountPoint;
    std::string fsType;
    std::uint64_t blockSize = 0;
    std::uint64_t freeBlocks = 0;
    std::uint64_t totalBlocks = 0;
    std::uint64_t availableINodes = 0;
    std::uint64_t freeINodes = 0;
    std::vector<std::string> options;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const FileSystem& fileSystem);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, FileSystem& fileSystem);

}  // namespace nix::type
