#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// The hardware inventory's devices: one class tree under Device. Every member is a text except
// the two `isOpen` flags; `type` is set by the constructors and is an ordinary text afterwards.
// The destructor is the family's only virtual function, so a device can be held and deleted
// through a Device pointer; the converters are plain overloads, and converting through a base
// reference converts the base's members only.
struct AGENTMODEL_EXPORT Device {
    Device(const std::string& name, const std::string& type);
    Device(const Device&) = default;
    Device(Device&&) = default;
    Device& operator=(const Device&) = default;
    Device& operator=(Device&&) = default;
    virtual ~Device();

    std::string name;
    std::string type;
};

struct AGENTMODEL_EXPORT InputDevice : Device {
    InputDevice(const std::string& name, const std::string& path, const std::string& type);

    std::string path;
};

struct AGENTMODEL_EXPORT Keyboard : InputDevice {
    // The vendor comes third here, though it is the last member.
    Keyboard(const std::string& name, const std::string& path, const std::string& vendor,
             const std::string& layout, const std::string& model);

    std::string layout;
    std::string model;
    std::string vendor;
};

struct AGENTMODEL_EXPORT Mouse : InputDevice {
    Mouse(const std::string& name, const std::string& path, const std::string& vendor);

    std::string vendor;
};

struct AGENTMODEL_EXPORT Cache : Device {
    Cache(const std::string& name, const std::string& configuration,
          const std::string& errorCorrection, const std::string& location,
          const std::string& maxSize, const std::string& mode, const std::string& size);

    std::string configuration;
    std::string errorCorrection;
    std::string location;
    std::string maxSize;
    std::string mode;
    std::string size;
};

struct AGENTMODEL_EXPORT Chassis : Device {
    Chassis(const std::string& name, const std::string& assetTag, const std::string& formFactor,
            const std::string& serialNumber, const std::string& version);

    std::string assetTag;
    std::string formFactor;
    std::string serialNumber;
    std::string version;
};

struct AGENTMODEL_EXPORT MemoryModule : Device {
    // Every text empty, `name` and `type` included.
    MemoryModule();
    // Type "memory", named bank + "-" + physicalLocation; a name that would begin with "-"
    // is the location alone, unless the location is empty.
    MemoryModule(const std::string& bank, const std::string& physicalLocation);

    std::string bank;
    std::string configuredSpeed;
    std::string dataWidth;
    std::string formFactor;
    bool isOpen = true;
    std::string memoryType;
    std::string partNumber;
    std::string physicalLocation;
    std::string serialNumber;
    std::string size;
    std::string speed;
};

struct AGENTMODEL_EXPORT Motherboard : Device {
    Motherboard(const std::string& name, const std::string& assetTag, const std::string& biosDate,
                const std::string& biosVendor, const std::string& biosVersion,
                const std::string& serialNumber, const std::string& vendor,
                const std::string& version);

    std::string assetTag;
    std::string biosDate;
    std::string biosVendor;
    std::string biosVersion;
    std::string serialNumber;
    std::string vendor;
    std::string version;
};

struct AGENTMODEL_EXPORT PCIDevice : Device {
    // From the kernel's name of the device, DOMAIN:SLOT:NUMBER.FUNCTION (0000:00:1f.3): the
    // whole address is the name, type "pci"; an address of another shape sets no bus member.
    explicit PCIDevice(const std::string& address);

    std::string busDomain;
    std::string busSlot;
    std::string busNumber;
    std::string busFunction;
    std::string pciClass;
    std::string pciSubclass;
    std::string driver;
    std::string model;
    std::string path;
    std::string programmingInterface;
    std::string vendor;
};

struct AGENTMODEL_EXPORT Slot : Device {
    Slot(const std::string& name, const std::string& busAddress, const std::string& id, bool isOpen,
         const std::string& length, const std::string& slot);

    std::string busAddress;
    std::string id;
    bool isOpen = false;
    std::string length;
    std::string slot;
};

struct AGENTMODEL_EXPORT System : Device {
    System(const std::string& name, const std::string& serialNumber, const std::string& uuid,
           const std::string& vendor, const std::string& version);

    std::string serialNumber;
    std::string uuid;
    std::string vendor;
    std::string version;
};

struct AGENTMODEL_EXPORT USBDevice : Device {
    // From the kernel's name of a USB interface, BUS-PORT[.HUBPORT]:CONFIG.INTERFACE
    // (1-1.2:1.0): the whole name is the name, type "usb"; a name that does not cut into
    // exactly two pieces at ":" (empty pieces skipped) sets no bus member.
    explicit USBDevice(const std::string& name);

    std::string busNumber;
    std::string busPort;
    std::string busHubPort;
    std::string busConfig;
    std::string busInterface;
    std::string usbClass;
    std::string driver;
    std::string model;
    std::string path;
    std::string power;
    std::string protocol;
    std::string speed;
    std::string subclass;
    std::string usbType;
    std::string vendor;
    std::string version;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Device& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Device& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const InputDevice& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, InputDevice& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Keyboard& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Keyboard& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Mouse& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Mouse& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Cache& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Cache& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Chassis& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Chassis& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const MemoryModule& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, MemoryModule& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Motherboard& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Motherboard& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const PCIDevice& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, PCIDevice& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Slot& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Slot& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const System& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, System& device);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const USBDevice& device);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, USBDevice& device);

}  // namespace nix::type
