#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// One processor as the collectors see it. The identifiers are signed (-1 is a valid
// identifier), the counts unsigned; the descriptive texts stay texts even where they carry
// numbers.
struct CPU {
    std::int32_t physicalId = 0;
    std::int32_t coreId = 0;
    std::int32_t logicalId = 0;
    std::int32_t initialLogicalId = 0;
    std::uint32_t numberOfCores = 0;
    std::uint32_t logicalThreads = 0;
    bool fpu = false;
    bool fpuException = false;
    bool hyperthreadingEnabled = false;
    bool readOnlyKernelPages = false;
    std::string addressSizes;
    std::string cacheSize;
    std::string cacheAlignment;
    std::string clflushSize;
    std::string cpuFamily;
    std::string cpuIdLevel;
    std::string model;
    std::string modelName;
    std::string powerManagement;
    std::string speedMHz;
    std::string stepping;
    std::string vendor;
    std::vector<std::string> features;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const CPU& cpu);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, CPU& cpu);

}  // namespace nix::type
