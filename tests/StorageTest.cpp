#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/Storage.h"

using nix::type::Drive;
using nix::type::LogicalVolume;
using nix::type::PhysicalVolume;
using nix::type::VolumeGroup;
using nlohmann::json;

namespace {

auto members(const PhysicalVolume& v) {
    return std::tuple(v.number, v.name, v.type, v.uuid);
}

auto members(const LogicalVolume& v) {
    return std::tuple(v.name, v.alias, v.group, v.filesystemType, v.filesystemUUID, v.capacity,
                      v.capacityBlockSize);
}

template <typename T>
auto members(const std::vector<T>& list) {
    std::vector<decltype(members(list.front()))> all;
    for (const T& element : list)
        all.push_back(members(element));
    return all;
}

auto members(const VolumeGroup& g) {
    return std::tuple(g.name, g.uuid, members(g.logicalVolumes), members(g.physicalVolumes));
}

auto members(const Drive& d) {
    return std::tuple(d.name, d.type, d.vendor, d.model, d.revision, d.serialNumber,
                      d.interfaceType, d.subsystem, d.path, d.scheduler, d.driver, d.capacity,
                      d.capacityBlockSize, d.isRemovable, members(d.partitions));
}

template <typename T>
json written(const T& record, json target = nullptr) {
    to_json(target, record);
    return target;
}

Drive fullDrive() {
    return {"sda",  "disk", "ATA",  "Samsung SSD", "1B6Q",
            "S3Z",  "sata", "scsi", "/dev/sda",    "mq-deadline",
            "ahci", -1,     512,    true,          {{"1", "sda1", "ext4", "u-1"}, {}}};
}
const char* const FULL_DRIVE_JSON = R"({"name": "sda", "type": "disk", "vendor": "ATA",
    "model": "Samsung SSD", "revision": "1B6Q", "serialNumber": "S3Z", "interfaceType": "sata",
    "subsystem": "scsi", "path": "/dev/sda", "scheduler": "mq-deadline", "driver": "ahci",
    "capacity": -1, "capacityBlockSize": 512, "isRemovable": true,
    "partitions": [{"number": "1", "name": "sda1", "type": "ext4", "uuid": "u-1"}, null]})";

VolumeGroup fullGroup() {
    return {"vg0",
            "vg-u",
            {{"root", "lv0", "vg0", "xfs", "fs-u", 42, 4096}, {}},
            {{}, {"", "sdb1", "", ""}}};
}
const char* const FULL_GROUP_JSON = R"({"name": "vg0", "uuid": "vg-u",
    "logicalVolumes": [{"name": "root", "alias": "lv0", "group": "vg0", "filesystemType": "xfs",
                        "filesystemUUID": "fs-u", "capacity": 42, "capacityBlockSize": 4096},
                       {"capacity": 0, "capacityBlockSize": 0}],
    "physicalVolumes": [null, {"name": "sdb1"}]})";

TEST(Storage, WritesEachRecordAsItsDocument) {
    EXPECT_EQ(written(Drive{}),
              json::parse(R"({"capacity": 0, "capacityBlockSize": 0, "isRemovable": false})"));
    EXPECT_EQ(written(fullDrive()), json::parse(FULL_DRIVE_JSON));
    EXPECT_EQ(written(fullGroup()), json::parse(FULL_GROUP_JSON));
    EXPECT_EQ(written(LogicalVolume{}), json::parse(R"({"capacity": 0, "capacityBlockSize": 0})"));

    // Capacities are signed numbers, also when they are not negative.
    EXPECT_FALSE(written(fullDrive())["capacityBlockSize"].is_number_unsigned());
    EXPECT_FALSE(written(fullGroup())["logicalVolumes"][0]["capacity"].is_number_unsigned());
}

TEST(Storage, WriterThatWritesNoKeyLeavesItsTargetAsItWas) {
    EXPECT_TRUE(written(PhysicalVolume{}).is_null());
    EXPECT_TRUE(written(VolumeGroup{}).is_null());
    EXPECT_EQ(written(VolumeGroup{}, json::array({1})), json::array({1}));

    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([] { written(Drive{}, json::array()); }),
                         "cannot use operator[] with a string argument with array"));
    EXPECT_TRUE(endsWith(thrownWhat<json::exception>([] {
                             written(PhysicalVolume{"", "", "", "u"}, "text");
                         }),
                         "cannot use operator[] with a string argument with string"));

    // A drive without partitions does not touch the target's "partitions".
    EXPECT_EQ(written(Drive{}, json::parse(R"({"partitions": [7]})"))["partitions"],
              json::array({7}));
}

// An all-empty physical volume goes out as null and comes back as a default volume.
TEST(Storage, ListsKeepTheirLengthThroughAWriteAndARead) {
    const Drive drive = fullDrive();
    Drive driveRead;
    from_json(written(drive), driveRead);
    EXPECT_EQ(members(driveRead), members(drive));

    const VolumeGroup group = fullGroup();
    VolumeGroup groupRead;
    from_json(written(group), groupRead);
    EXPECT_EQ(members(groupRead), members(group));
}

TEST(Storage, ReadsADriveInTableOrder) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(Drive&)> change;  // from the drive before to the one expected
    };
    const auto none = [](Drive&) {};
    const std::vector<Case> cases = {
        {FULL_DRIVE_JSON, NOTHING_THROWN,
         [](Drive& d) {
             const auto old = d.partitions;
             d = fullDrive();
             d.partitions.insert(d.partitions.begin(), old.begin(), old.end());
         }},
        {R"({"capacity": 2.9, "capacityBlockSize": -2.9})", NOTHING_THROWN,
         [](Drive& d) {
             d.capacity = 2;
             d.capacityBlockSize = -2;
         }},
        {R"({"capacity": 18446744073709551615})", NOTHING_THROWN,
         [](Drive& d) { d.capacity = -1; }},
        {R"({"capacity": true})", "type must be number, but is boolean", none},
        {R"({"capacityBlockSize": "512"})", "type must be number, but is string", none},
        // Fails after the texts and numbers, before the partitions.
        {R"({"name": "sdb", "capacity": 3, "isRemovable": "yes", "partitions": [{"name": "p"}]})",
         "type must be boolean, but is string",
         [](Drive& d) {
             d.name = "sdb";
             d.capacity = 3;
         }},
        {R"({"partitions": [{"number": "0012"}]})", NOTHING_THROWN,
         [](Drive& d) {
             d.partitions.push_back({"0012", "", "", ""});
         }},
        {R"({"partitions": [{"name": "p"}, {"number": 1}]})", "type must be string, but is number",
         [](Drive& d) {
             d.partitions.push_back({"", "p", "", ""});
         }},
        {R"({"partitions": {"z": {"name": "z"}, "a": {"name": "a"}}})", NOTHING_THROWN,
         [](Drive& d) {
             d.partitions.push_back({"", "a", "", ""});
             d.partitions.push_back({"", "z", "", ""});
         }},
        {R"({"partitions": "sda1"})", NOTHING_THROWN,
         [](Drive& d) { d.partitions.emplace_back(); }},
        {R"({"partitions": [null, 1, true, [{"name": "x"}]]})", NOTHING_THROWN,
         [](Drive& d) { d.partitions.resize(d.partitions.size() + 4); }},
        {R"({"partitions": null})", NOTHING_THROWN, none},
        {R"({"partitions": []})", NOTHING_THROWN, none},
        {R"({"vendor": null})", "type must be string, but is null", none},
        {R"([{"name": "sdb"}])", NOTHING_THROWN, none},
        {R"("sdb")", NOTHING_THROWN, none},
        {R"(null)", NOTHING_THROWN, none},
    };
    for (const auto& c : cases) {
        Drive drive;
        drive.name = "old";
        drive.capacity = 7;
        drive.isRemovable = true;
        drive.partitions = {{"9", "old1", "", ""}};
        Drive expected = drive;
        c.change(expected);
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { from_json(json::parse(c.document), drive); }),
                     c.error))
            << c.document;
        EXPECT_EQ(members(drive), members(expected)) << c.document;
    }
}

TEST(Storage, VolumeGroupElementsStartFromTheirDefaults) {
    VolumeGroup group;
    from_json(json::parse(R"({"logicalVolumes": [{"name": "lv"}, 5],
                              "physicalVolumes": [null, {"uuid": "u"}]})"),
              group);
    EXPECT_EQ(
        members(group),
        members(VolumeGroup{"", "", {{"lv", "", "", "", "", 0, 0}, {}}, {{}, {"", "", "", "u"}}}));

    EXPECT_TRUE(endsWith(thrownWhat<std::exception>([&] {
                             from_json(json::parse(R"({"logicalVolumes": [{"capacity": false}]})"),
                                       group);
                         }),
                         "type must be number, but is boolean"));
    EXPECT_EQ(group.logicalVolumes.size(), 2u);
}

TEST(Storage, ReadingADocumentTwiceDoublesTheListsOnly) {
    const json drive = json::parse(FULL_DRIVE_JSON);
    Drive twice;
    from_json(drive, twice);
    from_json(drive, twice);
    Drive expected = fullDrive();
    expected.partitions = {fullDrive().partitions[0], {}, fullDrive().partitions[0], {}};
    EXPECT_EQ(members(twice), members(expected));

    const json group = json::parse(FULL_GROUP_JSON);
    VolumeGroup groupTwice;
    from_json(group, groupTwice);
    from_json(group, groupTwice);
    EXPECT_EQ(groupTwice.logicalVolumes.size(), 4u);
    EXPECT_EQ(members(groupTwice.physicalVolumes[2]), members(fullGroup().physicalVolumes[0]));
    EXPECT_EQ(members(groupTwice.physicalVolumes[3]), members(fullGroup().physicalVolumes[1]));
}

}  // namespace
