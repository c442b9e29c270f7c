#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/Device.h"

using namespace nix::type;
using nlohmann::json;

namespace {

template <typename T>
json written(const T& device) {
    json j;
    to_json(j, device);
    return j;
}

// Reads document into device and gives what the device then writes.
template <typename T>
json readInto(T device, const json& document) {
    from_json(document, device);
    return written(device);
}

struct Outcome {
    std::string error;
    json after;
};

// Reads a document that fails part-way, and gives the error and what the device then writes.
template <typename T>
Outcome readFailing(T device, const char* document) {
    const json parsed = json::parse(document);
    std::string error = thrownWhat<json::type_error>([&] { from_json(parsed, device); });
    return {error, written(device)};
}

Keyboard keyboard() {
    return {"kbd", "/dev/input/event2", "Acme", "de", "pc105"};
}

struct Written {
    std::string label;
    json value;
    const char* expected;
};

// Every class filled with a distinct text per member, and the one object it writes.
std::vector<Written> everyClassFilled() {
    PCIDevice pci("0000:00:1f.3");
    pci.pciClass = "0403";
    pci.pciSubclass = "03";
    pci.driver = "snd_hda_intel";
    pci.model = "HD Audio";
    pci.path = "/sys/devices/pci0000:00/0000:00:1f.3";
    pci.programmingInterface = "00";
    pci.vendor = "Intel";

    USBDevice usb("1-1.2:1.0");
    usb.usbClass = "03";
    usb.driver = "usbhid";
    usb.model = "Mouse";
    usb.path = "/sys/bus/usb/devices/1-1.2:1.0";
    usb.power = "100mA";
    usb.protocol = "02";
    usb.speed = "12";
    usb.subclass = "01";
    usb.usbType = "interface";
    usb.vendor = "Logi";
    usb.version = "2.00";

    MemoryModule memory("BANK 0", "DIMM 0");
    memory.configuredSpeed = "2400";
    memory.dataWidth = "64";
    memory.formFactor = "DIMM";
    memory.isOpen = false;
    memory.memoryType = "DDR4";
    memory.partNumber = "PN";
    memory.serialNumber = "SN";
    memory.size = "8192";
    memory.speed = "2666";

    return {
        {"Device", written(Device("dev", "thing")), R"({"name": "dev", "type": "thing"})"},
        {"InputDevice", written(InputDevice("in", "/dev/input/event0", "input")),
         R"({"name": "in", "path": "/dev/input/event0", "type": "input"})"},
        {"Keyboard", written(keyboard()),
         R"({"layout": "de", "model": "pc105", "name": "kbd", "path": "/dev/input/event2",
             "type": "keyboard", "vendor": "Acme"})"},
        {"Mouse", written(Mouse("m", "/dev/input/mouse0", "Logi")),
         R"({"name": "m", "path": "/dev/input/mouse0", "type": "mouse", "vendor": "Logi"})"},
        {"Cache", written(Cache("L1", "write-back", "parity", "internal", "64K", "wb", "32K")),
         R"({"configuration": "write-back", "errorCorrection": "parity", "location": "internal",
             "maxSize": "64K", "mode": "wb", "name": "L1", "size": "32K", "type": "cache"})"},
        {"Chassis", written(Chassis("case", "tag", "tower", "SN1", "v1")),
         R"({"assetTag": "tag", "formFactor": "tower", "name": "case", "serialNumber": "SN1",
             "type": "chassis", "version": "v1"})"},
        {"MemoryModule", written(memory),
         R"({"bank": "BANK 0", "configuredSpeed": "2400", "dataWidth": "64", "formFactor": "DIMM",
             "isOpen": false, "memoryType": "DDR4", "name": "BANK 0-DIMM 0", "partNumber": "PN",
             "physicalLocation": "DIMM 0", "serialNumber": "SN", "size": "8192",
             "speed": "2666", "type": "memory"})"},
        {"Motherboard",
         written(Motherboard("board", "tag", "2026-01-01", "AMI", "1.2", "SN2", "Acme", "rev3")),
         R"({"assetTag": "tag", "biosDate": "2026-01-01", "biosVendor": "AMI",
             "biosVersion": "1.2", "name": "board", "serialNumber": "SN2", "type": "motherboard",
             "vendor": "Acme", "version": "rev3"})"},
        {"PCIDevice", written(pci),
         R"({"busDomain": "0000", "busFunction": "3", "busNumber": "1f", "busSlot": "00",
             "driver": "snd_hda_intel", "model": "HD Audio", "name": "0000:00:1f.3",
             "path": "/sys/devices/pci0000:00/0000:00:1f.3", "pciClass": "0403",
             "pciSubclass": "03", "programmingInterface": "00", "type": "pci",
             "vendor": "Intel"})"},
        {"Slot", written(Slot("PCIe 1", "0000:01:00.0", "1", true, "long", "x16")),
         R"({"busAddress": "0000:01:00.0", "id": "1", "isOpen": true, "length": "long",
             "name": "PCIe 1", "slot": "x16", "type": "slot"})"},
        {"System", written(System("host", "SN3", "uuid-1", "Acme", "v2")),
         R"({"name": "host", "serialNumber": "SN3", "type": "system", "uuid": "uuid-1",
             "vendor": "Acme", "version": "v2"})"},
        {"USBDevice", written(usb),
         R"({"busConfig": "1", "busHubPort": "2", "busInterface": "0", "busNumber": "1",
             "busPort": "1", "driver": "usbhid", "model": "Mouse", "name": "1-1.2:1.0",
             "path": "/sys/bus/usb/devices/1-1.2:1.0", "power": "100mA", "protocol": "02",
             "speed": "12", "subclass": "01", "type": "usb", "usbClass": "03",
             "usbType": "interface", "vendor": "Logi", "version": "2.00"})"},
    };
}

TEST(Device, EveryClassWritesItsBaseKeysAndItsOwnInOneObject) {
    for (const auto& c : everyClassFilled())
        EXPECT_EQ(c.value, json::parse(c.expected)) << c.label;
}

TEST(Device, EveryClassReadsBackWhatItWrites) {
    const std::vector<Written> filled = everyClassFilled();
    // Objects whose every text is empty (flags the other way round), so each key must be read.
    const std::vector<std::function<json(const json&)>> readers = {
        [](const json& d) { return readInto(Device("", ""), d); },
        [](const json& d) { return readInto(InputDevice("", "", ""), d); },
        [](const json& d) { return readInto(Keyboard("", "", "", "", ""), d); },
        [](const json& d) { return readInto(Mouse("", "", ""), d); },
        [](const json& d) { return readInto(Cache("", "", "", "", "", "", ""), d); },
        [](const json& d) { return readInto(Chassis("", "", "", "", ""), d); },
        [](const json& d) { return readInto(MemoryModule(), d); },
        [](const json& d) { return readInto(Motherboard("", "", "", "", "", "", "", ""), d); },
        [](const json& d) { return readInto(PCIDevice(""), d); },
        [](const json& d) { return readInto(Slot("", "", "", false, "", ""), d); },
        [](const json& d) { return readInto(System("", "", "", "", ""), d); },
        [](const json& d) { return readInto(USBDevice(""), d); },
    };
    ASSERT_EQ(readers.size(), filled.size());
    for (std::size_t i = 0; i < filled.size(); ++i)
        EXPECT_EQ(readers[i](filled[i].value), filled[i].value) << filled[i].label;
}

TEST(Device, EmptyTextsAreLeftOutAndIsOpenIsAlwaysWritten) {
    EXPECT_EQ(written(MemoryModule()), json::parse(R"({"isOpen": true})"));
    EXPECT_EQ(written(Slot("s", "", "", false, "", "")),
              json::parse(R"({"isOpen": false, "name": "s", "type": "slot"})"));
    EXPECT_EQ(written(Keyboard("k", "", "", "", "")),
              json::parse(R"({"name": "k", "type": "keyboard"})"));

    // A writer with nothing to write leaves its target as it was, whatever its type.
    EXPECT_TRUE(written(Device("", "")).is_null());
    json array = json::array({1});
    to_json(array, InputDevice("", "", ""));
    EXPECT_EQ(array, json::array({1}));

    // A present key is replaced, an absent one left in place.
    json target = json::parse(R"({"name": "old", "vendor": "old", "extra": 1})");
    to_json(target, Mouse("new", "", ""));
    EXPECT_EQ(target, json::parse(R"({"name": "new", "type": "mouse", "vendor": "old",
                                      "extra": 1})"));
}

TEST(Device, WritingIntoANonObjectFailsAtTheFirstWrittenKey) {
    json array = json::array();
    EXPECT_TRUE(endsWith(thrownWhat<json::type_error>([&] { to_json(array, MemoryModule()); }),
                         "cannot use operator[] with a string argument with array"));
    json text = "t";
    EXPECT_TRUE(endsWith(thrownWhat<json::type_error>([&] { to_json(text, keyboard()); }),
                         "cannot use operator[] with a string argument with string"));
    EXPECT_EQ(array, json::array());
    EXPECT_EQ(text, "t");
}

TEST(Device, ABaseReferenceConvertsTheBaseMembersOnly) {
    const Keyboard kbd = keyboard();
    const InputDevice& input = kbd;
    EXPECT_EQ(written(input), json::parse(R"({"name": "kbd", "path": "/dev/input/event2",
                                             "type": "keyboard"})"));
    const Device& device = kbd;
    EXPECT_EQ(written(device), json::parse(R"({"name": "kbd", "type": "keyboard"})"));

    Keyboard target("", "", "", "", "");
    InputDevice& asInput = target;
    from_json(json::parse(R"({"name": "n", "path": "p", "type": "t", "layout": "us",
                             "vendor": "v"})"),
              asInput);
    EXPECT_EQ(written(target), json::parse(R"({"name": "n", "path": "p", "type": "t"})"));
}

TEST(Device, DevicesAreHeldAndDeletedThroughTheBase) {
    // The sanitizer build reports a deletion through a base without a virtual destructor.
    std::vector<std::unique_ptr<Device>> devices;
    devices.push_back(std::make_unique<USBDevice>("1-1.2:1.0"));
    devices.push_back(std::make_unique<Keyboard>(keyboard()));
    devices.push_back(std::make_unique<MemoryModule>("BANK 0", "DIMM 0"));
    std::vector<std::string> types;
    for (const auto& d : devices)
        types.push_back(d->type);
    EXPECT_EQ(types, (std::vector<std::string>{"usb", "keyboard", "memory"}));
    EXPECT_NE(dynamic_cast<Keyboard*>(devices[1].get()), nullptr);
    EXPECT_EQ(dynamic_cast<Mouse*>(devices[1].get()), nullptr);
}

TEST(Device, TypeIsAnOrdinaryTextOnceConstructed) {
    EXPECT_EQ(readInto(keyboard(), json::parse(R"({"type": "mouse"})"))["type"], "mouse");
    EXPECT_EQ(readInto(keyboard(), json::parse(R"({"vendor": "Other", "unknown": 1})")),
              json::parse(R"({"layout": "de", "model": "pc105", "name": "kbd",
                              "path": "/dev/input/event2", "type": "keyboard",
                              "vendor": "Other"})"));
}

TEST(Device, ADocumentThatIsNoObjectLeavesTheDeviceAsItWas) {
    const json before = written(keyboard());
    for (const json& document : {json(nullptr), json::array({before}), json("kbd"), json(3)})
        EXPECT_EQ(readInto(keyboard(), document), before) << document.dump();
}

TEST(Device, AWrongTypeStopsReadingAtItsKey) {
    struct Case {
        Outcome outcome;
        std::string error;
        const char* after;  // what the device writes afterwards
    };
    const Slot slot("s", "", "", true, "", "");
    const std::vector<Case> cases = {
        {readFailing(slot, R"({"busAddress": "b", "id": "i", "isOpen": 1, "length": "l"})"),
         "type must be boolean, but is number",
         R"({"busAddress": "b", "id": "i", "isOpen": true, "name": "s", "type": "slot"})"},
        {readFailing(slot, R"({"busAddress": "b", "isOpen": "true", "length": "l"})"),
         "type must be boolean, but is string",
         R"({"busAddress": "b", "isOpen": true, "name": "s", "type": "slot"})"},
        {readFailing(MemoryModule("B", "L"),
                     R"({"bank": "b2", "isOpen": false, "size": 8192, "speed": "s"})"),
         "type must be string, but is number",
         R"({"bank": "b2", "isOpen": false, "name": "B-L", "physicalLocation": "L",
             "type": "memory"})"},
        {readFailing(Cache("c", "", "", "", "", "", ""),
                     R"({"name": "c2", "mode": "m", "size": 32, "type": "t"})"),
         "type must be string, but is number", R"({"mode": "m", "name": "c2", "type": "t"})"},
        {readFailing(keyboard(), R"({"name": "k2", "path": null, "vendor": "v"})"),
         "type must be string, but is null",
         R"({"layout": "de", "model": "pc105", "name": "k2", "path": "/dev/input/event2",
             "type": "keyboard", "vendor": "Acme"})"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(endsWith(c.outcome.error, c.error));
        EXPECT_EQ(c.outcome.after, json::parse(c.after));
    }
}

struct PciBus {
    std::string busDomain, busSlot, busNumber, busFunction;
    bool operator==(const PciBus&) const = default;
};

struct UsbBus {
    std::string busNumber, busPort, busHubPort, busConfig, busInterface;
    bool operator==(const UsbBus&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PciBus& b) {
    return out << b.busDomain << '|' << b.busSlot << '|' << b.busNumber << '|' << b.busFunction;
}

std::ostream& operator<<(std::ostream& out, const UsbBus& b) {
    return out << b.busNumber << '|' << b.busPort << '|' << b.busHubPort << '|' << b.busConfig
               << '|' << b.busInterface;
}

PciBus busOf(const PCIDevice& d) {
    return {d.busDomain, d.busSlot, d.busNumber, d.busFunction};
}

UsbBus busOf(const USBDevice& d) {
    return {d.busNumber, d.busPort, d.busHubPort, d.busConfig, d.busInterface};
}

TEST(DeviceFromKernelName, PciAddressGivesDomainSlotNumberAndFunction) {
    const std::vector<std::pair<std::string, PciBus>> cases = {
        {"0000:00:1f.3", {"0000", "00", "1f", "3"}},
        {"0000:00:1f", {"0000", "00", "1f", ""}},
        {"0000:00:1f.3.7", {"0000", "00", "1f", "3"}},
        {"10000:e1:00.0", {"10000", "e1", "00", "0"}},
        {"0000:00:.3", {"0000", "00", "3", ""}},
        {"00:1f.3", {}},
        {"0000:00:1f.3:9", {}},
        {"0000::1f.3", {}},  // empty pieces are skipped, so this is two pieces
        {"", {}},
    };
    for (const auto& [address, bus] : cases) {
        const PCIDevice pci(address);
        EXPECT_EQ(busOf(pci), bus) << address;
        EXPECT_EQ(pci.name, address);
        EXPECT_EQ(pci.type, "pci");
    }
}

TEST(DeviceFromKernelName, UsbInterfaceNameGivesBusPortsConfigAndInterface) {
    const std::vector<std::pair<std::string, UsbBus>> cases = {
        {"1-1.2:1.0", {"1", "1", "2", "1", "0"}},
        {"1-10.2:1.1", {"1", "10", "2", "1", "1"}},
        {"2-3:1.0", {"2", "3", "", "1", "0"}},
        {"3-1.4.2:1.0", {"3", "1", "4.2", "1", "0"}},
        {"2-3:1", {"2", "3", "", "1", ""}},
        {"1.2:1.0", {"1.2", "", "2", "1", "0"}},
        {"1.2-3:1.0", {"1.2", "3", "2-3", "1", "0"}},  // the "." before the "-" ends no port
        {"1-0:1.0", {"1", "0", "", "1", "0"}},
        {"1-1.2::1.0", {"1", "1", "2", "1", "0"}},  // empty pieces are skipped
        {"usb1", {}},
        {"1-1.2", {}},
        {"1-1:1.0:2", {}},
        {"", {}},
    };
    for (const auto& [name, bus] : cases) {
        const USBDevice usb(name);
        EXPECT_EQ(busOf(usb), bus) << name;
        EXPECT_EQ(usb.name, name);
        EXPECT_EQ(usb.type, "usb");
    }
}

TEST(DeviceFromKernelName, MemoryModuleIsNamedAfterBankAndLocation) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"BANK 0", "DIMM 0", "BANK 0-DIMM 0"},
        {"", "DIMM 0", "DIMM 0"},
        {"-1", "DIMM 0", "DIMM 0"},
        {"BANK 0", "", "BANK 0-"},
        {"", "", "-"},
        {"BANK-0", "-DIMM", "BANK-0--DIMM"},
    };
    for (const auto& [bank, location, name] : cases) {
        const MemoryModule memory(bank, location);
        EXPECT_EQ(memory.name, name) << bank << "/" << location;
        EXPECT_EQ(memory.bank, bank);
        EXPECT_EQ(memory.physicalLocation, location);
        EXPECT_EQ(memory.type, "memory");
        EXPECT_TRUE(memory.isOpen);
    }
    EXPECT_EQ(written(MemoryModule("BANK 0", "DIMM 0")),
              json::parse(R"({"bank": "BANK 0", "isOpen": true, "name": "BANK 0-DIMM 0",
                              "physicalLocation": "DIMM 0", "type": "memory"})"));
}

// The entries of a sysfs device folder whose names hold `mark`, or a reason to skip.
std::vector<std::string> kernelNames(const std::filesystem::path& folder, char mark,
                                     std::string& skip) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.find(mark) != std::string::npos)
            names.push_back(name);
    }
    if (error)
        skip = folder.string() + " cannot be read on this machine: " + error.message();
    else if (names.empty())
        skip = folder.string() + " lists no such device on this machine";
    return names;
}

TEST(DeviceFromKernelName, ThisMachinesPciAddressesCutIntoPiecesThatGiveThemBack) {
    std::string skip;
    const auto names = kernelNames("/sys/bus/pci/devices", ':', skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    for (const std::string& name : names) {
        const PCIDevice pci(name);
        EXPECT_EQ(pci.name, name);
        EXPECT_EQ(pci.busDomain + ":" + pci.busSlot + ":" + pci.busNumber + "." + pci.busFunction,
                  name);
    }
}

TEST(DeviceFromKernelName, ThisMachinesUsbInterfacesCutIntoPiecesThatGiveThemBack) {
    std::string skip;
    const auto names = kernelNames("/sys/bus/usb/devices", ':', skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    for (const std::string& name : names) {
        const USBDevice usb(name);
        EXPECT_EQ(usb.name, name);
        const std::string hub = usb.busHubPort.empty() ? "" : "." + usb.busHubPort;
        EXPECT_EQ(
            usb.busNumber + "-" + usb.busPort + hub + ":" + usb.busConfig + "." + usb.busInterface,
            name);
    }
}

}  // namespace
