#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/FileSystem.h"

using nix::type::FileSystem;
using nlohmann::json;

namespace {

auto members(const FileSystem& f) {
    return std::tuple(f.partitionVolName, f.mountPoint, f.fsType, f.blockSize, f.freeBlocks,
                      f.totalBlocks, f.availableINodes, f.freeINodes, f.options);
}

json written(const FileSystem& fileSystem, json target = nullptr) {
    to_json(target, fileSystem);
    return target;
}

const FileSystem FULL{"/dev/sda1", "/", "ext4", 4096, 1, 2, 3, 4, {"rw", "", "relatime"}};
const char* const FULL_JSON = R"({"partitionVolName": "/dev/sda1", "mountPoint": "/",
    "fsType": "ext4", "blockSize": 4096, "freeBlocks": 1, "totalBlocks": 2,
    "availableINodes": 3, "freeINodes": 4, "options": ["rw", "", "relatime"]})";

TEST(FileSystem, WritesItsDocumentAndReadsItBack) {
    EXPECT_EQ(written(FileSystem{}), json::parse(R"({"availableINodes": 0, "blockSize": 0,
        "freeBlocks": 0, "freeINodes": 0, "totalBlocks": 0})"));
    const json document = written(FULL);
    EXPECT_EQ(document, json::parse(FULL_JSON));
    EXPECT_TRUE(document["freeINodes"].is_number_unsigned());

    FileSystem read;
    from_json(document, read);
    EXPECT_EQ(members(read), members(FULL));

    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([] { written(FileSystem{}, 1); }),
                         "cannot use operator[] with a string argument with number"));
}

TEST(FileSystem, ReadsItsKeysInPlaceAndAppendsOptions) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(FileSystem&)> change;  // from the record before to the one expected
    };
    const auto none = [](FileSystem&) {};
    const std::vector<Case> cases = {
        {R"({"blockSize": 8.9, "freeBlocks": -1})", NOTHING_THROWN,
         [](FileSystem& f) {
             f.blockSize = 8;
             f.freeBlocks = std::numeric_limits<std::uint64_t>::max();
         }},
        {R"({"mountPoint": "/boot", "blockSize": true})", "type must be number, but is boolean",
         [](FileSystem& f) { f.mountPoint = "/boot"; }},
        {R"({"totalBlocks": "2"})", "type must be number, but is string", none},
        {R"({"freeINodes": null})", "type must be number, but is null", none},
        {R"({"fsType": null})", "type must be string, but is null", none},
        {R"({"options": null})", NOTHING_THROWN, none},
        {R"({"options": "ro"})", NOTHING_THROWN, [](FileSystem& f) { f.options.push_back("ro"); }},
        {R"({"options": {"b": "2", "a": "1"}})", NOTHING_THROWN,
         [](FileSystem& f) {
             f.options.insert(f.options.end(), {"1", "2"});
         }},
        {R"({"options": ["ro", 1, "x"]})", "type must be string, but is number",
         [](FileSystem& f) { f.options.push_back("ro"); }},
        {R"({"options": [1]})", "type must be string, but is number", none},
        {R"(["ro"])", NOTHING_THROWN, none},
        {R"(4096)", NOTHING_THROWN, none},
    };
    for (const auto& c : cases) {
        FileSystem fileSystem = FULL;
        FileSystem expected = FULL;
        c.change(expected);
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), fileSystem); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(fileSystem), members(expected)) << c.document;
    }
}

TEST(FileSystem, ReadingADocumentTwiceDoublesTheOptionsOnly) {
    FileSystem fileSystem;
    from_json(json::parse(FULL_JSON), fileSystem);
    from_json(json::parse(FULL_JSON), fileSystem);
    FileSystem expected = FULL;
    expected.options = {"rw", "", "relatime", "rw", "", "relatime"};
    EXPECT_EQ(members(fileSystem), members(expected));
}

}  // namespace
