#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/CPU.h"

using nix::type::CPU;
using nlohmann::json;

namespace {

json written(const CPU& cpu) {
    json j;
    to_json(j, cpu);
    return j;
}

CPU read(CPU cpu, const json& document) {
    from_json(document, cpu);
    return cpu;
}

const char* const DEFAULT_JSON = R"({"physicalId": 0, "coreId": 0, "logicalId": 0,
    "initialLogicalId": 0, "numberOfCores": 0, "logicalThreads": 0, "fpu": false,
    "fpuException": false, "hyperthreadingEnabled": false, "readOnlyKernelPages": false})";

// A processor whose every member differs from the default.
CPU filled() {
    CPU cpu;
    cpu.physicalId = -1;
    cpu.coreId = 2;
    cpu.logicalId = 3;
    cpu.initialLogicalId = 4;
    cpu.numberOfCores = 4294967295u;
    cpu.logicalThreads = 16;
    cpu.fpu = true;
    cpu.fpuException = true;
    cpu.hyperthreadingEnabled = true;
    cpu.readOnlyKernelPages = true;
    cpu.addressSizes = "46 bits physical, 48 bits virtual";
    cpu.cacheSize = "30720 KB";
    cpu.cacheAlignment = "64";
    cpu.clflushSize = "64";
    cpu.cpuFamily = "6";
    cpu.cpuIdLevel = "13";
    cpu.model = "63";
    cpu.modelName = "Intel(R) Xeon(R) CPU E5-2680 v3";
    cpu.powerManagement = "ts";
    cpu.speedMHz = "2500.000";
    cpu.stepping = "2";
    cpu.vendor = "GenuineIntel";
    cpu.features = {"fpu", "vme", "sse2"};
    return cpu;
}

const char* const FILLED_JSON = R"({"physicalId": -1, "coreId": 2, "logicalId": 3,
    "initialLogicalId": 4, "numberOfCores": 4294967295, "logicalThreads": 16, "fpu": true,
    "fpuException": true, "hyperthreadingEnabled": true, "readOnlyKernelPages": true,
    "addressSizes": "46 bits physical, 48 bits virtual", "cacheSize": "30720 KB",
    "cacheAlignment": "64", "clflushSize": "64", "cpuFamily": "6", "cpuIdLevel": "13",
    "model": "63", "modelName": "Intel(R) Xeon(R) CPU E5-2680 v3", "powerManagement": "ts",
    "speedMHz": "2500.000", "stepping": "2", "vendor": "GenuineIntel",
    "features": ["fpu", "vme", "sse2"]})";

TEST(CPU, WritesNumbersAndFlagsAlwaysAndTextsAndFeaturesWhenNonEmpty) {
    EXPECT_EQ(written(CPU{}), json::parse(DEFAULT_JSON));

    const json full = written(filled());
    EXPECT_EQ(full, json::parse(FILLED_JSON));
    // Identifiers travel signed, counts unsigned, whatever their value.
    for (const char* key : {"physicalId", "coreId", "logicalId", "initialLogicalId"})
        EXPECT_TRUE(full[key].is_number_integer() && !full[key].is_number_unsigned()) << key;
    for (const char* key : {"numberOfCores", "logicalThreads"})
        EXPECT_TRUE(full[key].is_number_unsigned()) << key;

    // Empty texts and an empty list leave keys already in the target alone.
    json target = json::parse(R"({"features": ["old"], "vendor": "old"})");
    to_json(target, CPU{});
    EXPECT_EQ(target["features"], json::parse(R"(["old"])"));
    EXPECT_EQ(target["vendor"], "old");

    json array = json::array();
    EXPECT_TRUE(endsWith(thrownWhat<json::type_error>([&] { to_json(array, filled()); }),
                         "cannot use operator[] with a string argument with array"));
    EXPECT_EQ(array, json::array());
}

TEST(CPU, ReadsBackWhatItWrites) {
    EXPECT_EQ(written(read(CPU{}, json::parse(FILLED_JSON))), json::parse(FILLED_JSON));
}

TEST(CPU, NumbersFollowTheThirtyTwoBitRule) {
    struct Case {
        const char* document;
        std::int32_t physicalId;
        std::uint32_t numberOfCores;
    };
    const std::vector<Case> cases = {
        {R"({"physicalId": -1, "numberOfCores": -1})", -1, 4294967295u},
        {R"({"physicalId": 2.9, "numberOfCores": 2.9})", 2, 2},
        {R"({"physicalId": -2.9, "numberOfCores": 4294967296})", -2, 0},
        {R"({"physicalId": true, "numberOfCores": true})", 1, 1},
        {R"({"physicalId": false, "numberOfCores": false})", 0, 0},
    };
    for (const auto& c : cases) {
        const CPU cpu = read(filled(), json::parse(c.document));
        EXPECT_EQ(cpu.physicalId, c.physicalId) << c.document;
        EXPECT_EQ(cpu.numberOfCores, c.numberOfCores) << c.document;
    }
}

TEST(CPU, FeaturesAreAppended) {
    struct Case {
        json features;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {json::parse(R"(["sse", "avx"])"), {"fpu", "sse", "avx"}},
        {"avx", {"fpu", "avx"}},
        {nullptr, {"fpu"}},
        {json::array(), {"fpu"}},
        {json::parse(R"({"a": "sse", "b": "avx"})"), {"fpu", "sse", "avx"}},
    };
    for (const auto& c : cases) {
        CPU cpu;
        cpu.features = {"fpu"};
        EXPECT_EQ(read(cpu, json{{"features", c.features}}).features, c.expected)
            << c.features.dump();
    }
}

TEST(CPU, ADocumentThatIsNoObjectLeavesTheRecordAsItWas) {
    for (const json& document :
         {json(nullptr), json::array({json::parse(DEFAULT_JSON)}), json("cpu"), json(1)})
        EXPECT_EQ(written(read(filled(), document)), json::parse(FILLED_JSON)) << document.dump();
}

TEST(CPU, AWrongTypeStopsReadingAtItsKey) {
    struct Case {
        const char* document;
        std::string error;
        const char* after;  // the keys that differ from the filled record afterwards
    };
    const std::vector<Case> cases = {
        {R"({"coreId": 7, "fpu": 1, "fpuException": false})", "type must be boolean, but is number",
         R"({"coreId": 7})"},
        {R"({"fpu": false, "cacheSize": 30720, "vendor": "v"})",
         "type must be string, but is number", R"({"fpu": false})"},
        {R"({"logicalId": 9, "numberOfCores": "4", "logicalThreads": 1})",
         "type must be number, but is string", R"({"logicalId": 9})"},
        {R"({"physicalId": null})", "type must be number, but is null", "{}"},
        {R"({"vendor": "v", "features": ["sse", 3, "avx"]})", "type must be string, but is number",
         R"({"vendor": "v", "features": ["fpu", "vme", "sse2", "sse"]})"},
    };
    for (const auto& c : cases) {
        CPU cpu = filled();
        EXPECT_TRUE(
            endsWith(thrownWhat<json::type_error>([&] { from_json(json::parse(c.document), cpu); }),
                     c.error));
        json expected = json::parse(FILLED_JSON);
        expected.update(json::parse(c.after));
        EXPECT_EQ(written(cpu), expected) << c.document;
    }
}

}  // namespace
