#include "common/Fields.h"
#include "types/Device.h"

namespace nix::type {

namespace {

using detail::field;

// Each class names its direct base and its own members in member order.
template <typename D>
struct Table;

template <>
struct Table<Device> {
    static constexpr auto own = std::tuple{
        field("name", &Device::name),
        field("type", &Device::type),
    };
};

template <>
struct Table<InputDevice> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("path", &InputDevice::path),
    };
};

template <>
struct Table<Keyboard> {
    using Base = InputDevice;
    static constexpr auto own = std::tuple{
        field("layout", &Keyboard::layout),
        field("model", &Keyboard::model),
        field("vendor", &Keyboard::vendor),
    };
};

template <>
struct Table<Mouse> {
    using Base = InputDevice;
    static constexpr auto own = std::tuple{
        field("vendor", &Mouse::vendor),
    };
};

template <>
struct Table<Cache> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("configuration", &Cache::configuration),
        field("errorCorrection", &Cache::errorCorrection),
        field("location", &Cache::location),
        field("maxSize", &Cache::maxSize),
        field("mode", &Cache::mode),
        field("size", &Cache::size),
    };
};

template <>
struct Table<Chassis> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("assetTag", &Chassis::assetTag),
        field("formFactor", &Chassis::formFactor),
        field("serialNumber", &Chassis::serialNumber),
        field("version", &Chassis::version),
    };
};

template <>
struct Table<MemoryModule> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("bank", &MemoryModule::bank),
        field("configuredSpeed", &MemoryModule::configuredSpeed),
        field("dataWidth", &MemoryModule::dataWidth),
        field("formFactor", &MemoryModule::formFactor),
        field("isOpen", &MemoryModule::isOpen),
        field("memoryType", &MemoryModule::memoryType),
        field("partNumber", &MemoryModule::partNumber),
        field("physicalLocation", &MemoryModule::physicalLocation),
        field("serialNumber", &MemoryModule::serialNumber),
        field("size", &MemoryModule::size),
        field("speed", &MemoryModule::speed),
    };
};

template <>
struct Table<Motherboard> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("assetTag", &Motherboard::assetTag),
        field("biosDate", &Motherboard::biosDate),
        field("biosVendor", &Motherboard::biosVendor),
        field("biosVersion", &Motherboard::biosVersion),
        field("serialNumber", &Motherboard::serialNumber),
        field("vendor", &Motherboard::vendor),
        field("version", &Motherboard::version),
    };
};

template <>
struct Table<PCIDevice> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("busDomain", &PCIDevice::busDomain),
        field("busSlot", &PCIDevice::busSlot),
        field("busNumber", &PCIDevice::busNumber),
        field("busFunction", &PCIDevice::busFunction),
        field("pciClass", &PCIDevice::pciClass),
        field("pciSubclass", &PCIDevice::pciSubclass),
        field("driver", &PCIDevice::driver),
        field("model", &PCIDevice::model),
        field("path", &PCIDevice::path),
        field("programmingInterface", &PCIDevice::programmingInterface),
        field("vendor", &PCIDevice::vendor),
    };
};

template <>
struct Table<Slot> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("busAddress", &Slot::busAddress),
        field("id", &Slot::id),
        field("isOpen", &Slot::isOpen),
        field("length", &Slot::length),
        field("slot", &Slot::slot),
    };
};

template <>
struct Table<System> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("serialNumber", &System::serialNumber),
        field("uuid", &System::uuid),
        field("vendor", &System::vendor),
        field("version", &System::version),
    };
};

template <>
struct Table<USBDevice> {
    using Base = Device;
    static constexpr auto own = std::tuple{
        field("busNumber", &USBDevice::busNumber),
        field("busPort", &USBDevice::busPort),
        field("busHubPort", &USBDevice::busHubPort),
        field("busConfig", &USBDevice::busConfig),
        field("busInterface", &USBDevice::busInterface),
        field("usbClass", &USBDevice::usbClass),
        field("driver", &USBDevice::driver),
        field("model", &USBDevice::model),
        field("path", &USBDevice::path),
        field("power", &USBDevice::power),
        field("protocol", &USBDevice::protocol),
        field("speed", &USBDevice::speed),
        field("subclass", &USBDevice::subclass),
        field("usbType", &USBDevice::usbType),
        field("vendor", &USBDevice::vendor),
        field("version", &USBDevice::version),
    };
};

// A class's fields are its base's fields followed by its own, so a converter handles the
// base's keys first and then its own, all in one flat object.
template <typename D>
constexpr auto s_fields = [] {
    using Base = typename Table<D>::Base;
    static_assert(std::is_base_of_v<Base, D>, "a device table names the class's direct base");
    return std::tuple_cat(s_fields<Base>, Table<D>::own);
}();

template <>
constexpr auto s_fields<Device> = Table<Device>::own;

// The one converter step of the family: the exact class of the reference picks the table.
template <typename D>
void writeDevice(nlohmann::json& j, const D& device) {
    detail::writeFields(j, device, s_fields<D>);
}

template <typename D>
void readDevice(const nlohmann::json& j, D& device) {
    detail::readFields(j, device, s_fields<D>);
}

}  // namespace

// clang-format off
void to_json(nlohmann::json& j, const Device& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, Device& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const InputDevice& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, InputDevice& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const Keyboard& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, Keyboard& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const Mouse& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, Mouse& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const Cache& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, Cache& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const Chassis& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, Chassis& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const MemoryModule& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, MemoryModule& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const Motherboard& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, Motherboard& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const PCIDevice& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, PCIDevice& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const Slot& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, Slot& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const System& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, System& d) { readDevice(j, d); }
void to_json(nlohmann::json& j, const USBDevice& d) { writeDevice(j, d); }
void from_json(const nlohmann::json& j, USBDevice& d) { readDevice(j, d); }
// clang-format on

}  // namespace nix::type
