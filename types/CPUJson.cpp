#include "common/Fields.h"
#include "types/CPU.h"

namespace nix::type {

namespace {

using detail::field;

constexpr auto s_fields = std::tuple{
    field("physicalId", &CPU::physicalId),
    field("coreId", &CPU::coreId),
    field("logicalId", &CPU::logicalId),
    field("initialLogicalId", &CPU::initialLogicalId),
    field("numberOfCores", &CPU::numberOfCores),
    field("logicalThreads", &CPU::logicalThreads),
    field("fpu", &CPU::fpu),
    field("fpuException", &CPU::fpuException),
    field("hyperthreadingEnabled", &CPU::hyperthreadingEnabled),
    field("readOnlyKernelPages", &CPU::readOnlyKernelPages),
    field("addressSizes", &CPU::addressSizes),
    field("cacheSize", &CPU::cacheSize),
    field("cacheAlignment", &CPU::cacheAlignment),
    field("clflushSize", &CPU::clflushSize),
    field("cpuFamily", &CPU::cpuFamily),
    field("cpuIdLevel", &CPU::cpuIdLevel),
    field("model", &CPU::model),
    field("modelName", &CPU::modelName),
    field("powerManagement", &CPU::powerManagement),
    field("speedMHz", &CPU::speedMHz),
    field("stepping", &CPU::stepping),
    field("vendor", &CPU::vendor),
    field("features", &CPU::features),
};

}  // namespace

void to_json(nlohmann::json& j, const CPU& cpu) {
    detail::writeFields(j, cpu, s_fields);
}

void from_json(const nlohmann::json& j, CPU& cpu) {
    detail::readFields(j, cpu, s_fields);
}

}  // namespace nix::type
