#include "types/Device.h"

#include <string_view>
#include <utility>
#include <vector>

#include "util/String.h"

namespace nix::type {

namespace {

// The text before the first `mark` (all of it when there is none) and the text after it
// (empty when there is none).
std::pair<std::string_view, std::string_view> cutAtFirst(std::string_view text, char mark) {
    const std::size_t at = text.find(mark);
    if (at == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace

Device::Device(const std::string& name, const std::string& type) : name(name), type(type) {}

Device::~Device() = default;

InputDevice::InputDevice(const std::string& name, const std::string& path, const std::string& type)
    : Device(name, type), path(path) {}

Keyboard::Keyboard(const std::string& name, const std::string& path, const std::string& vendor,
                   const std::string& layout, const std::string& model)
    : InputDevice(name, path, "keyboard"), layout(layout), model(model), vendor(vendor) {}

Mouse::Mouse(const std::string& name, const std::string& path, const std::string& vendor)
    : InputDevice(name, path, "mouse"), vendor(vendor) {}

Cache::Cache(const std::string& name, const std::string& configuration,
             const std::string& errorCorrection, const std::string& location,
             const std::string& maxSize, const std::string& mode, const std::string& size)
    : Device(name, "cache"),
      configuration(configuration),
      errorCorrection(errorCorrection),
      location(location),
      maxSize(maxSize),
      mode(mode),
      size(size) {}

Chassis::Chassis(const std::string& name, const std::string& assetTag,
                 const std::string& formFactor, const std::string& serialNumber,
                 const std::string& version)
    : Device(name, "chassis"),
      assetTag(assetTag),
      formFactor(formFactor),
      serialNumber(serialNumber),
      version(version) {}

MemoryModule::MemoryModule() : Device("", "") {}

MemoryModule::MemoryModule(const std::string& bank, const std::string& physicalLocation)
    : Device(bank + "-" + physicalLocation, "memory"),
      bank(bank),
      physicalLocation(physicalLocation) {
    if (name.front() == '-' && !physicalLocation.empty())
        name = physicalLocation;
}

Motherboard::Motherboard(const std::string& name, const std::string& assetTag,
                         const std::string& biosDate, const std::string& biosVendor,
                         const std::string& biosVersion, const std::string& serialNumber,
                         const std::string& vendor, const std::string& version)
    : Device(name, "motherboard"),
      assetTag(assetTag),
      biosDate(biosDate),
      biosVendor(biosVendor),
      biosVersion(biosVersion),
      serialNumber(serialNumber),
      vendor(vendor),
      version(version) {}

PCIDevice::PCIDevice(const std::string& address) : Device(address, "pci") {
    const std::vector<std::string> pieces = nix::split(address, ":", true);
    if (pieces.size() != 3)
        return;
    busDomain = pieces[0];
    busSlot = pieces[1];
    const std::vector<std::string> numberAndFunction = nix::split(pieces[2], ".", true);
    if (!numberAndFunction.empty())
        busNumber = numberAndFunction[0];
    if (numberAndFunction.size() > 1)
        busFunction = numberAndFunction[1];
}

Slot::Slot(const std::string& name, const std::string& busAddress, const std::string& id,
           bool isOpen, const std::string& length, const std::string& slot)
    : Device(name, "slot"),
      busAddress(busAddress),
      id(id),
      isOpen(isOpen),
      length(length),
      slot(slot) {}

System::System(const std::string& name, const std::string& serialNumber, const std::string& uuid,
               const std::string& vendor, const std::string& version)
    : Device(name, "system"),
      serialNumber(serialNumber),
      uuid(uuid),
      vendor(vendor),
      version(version) {}

USBDevice::USBDevice(const std::string& name) : Device(name, "usb") {
    const std::vector<std::string> pieces = nix::split(name, ":", true);
    if (pieces.size() != 2)
        return;

    // BUS-PORT.HUBPORT: the hub ports are everything after the first ".", and the port ends
    // there only when that "." follows the "-".
    const std::string_view path = pieces[0];
    const std::size_t dash = path.find('-');
    const std::size_t dot = path.find('.');
    busNumber = path.substr(0, dash);
    if (dash != std::string_view::npos) {
        const std::size_t portEnd = dot != std::string_view::npos && dot > dash ? dot : path.size();
        busPort = path.substr(dash + 1, portEnd - dash - 1);
    }
    if (dot != std::string_view::npos)
        busHubPort = path.substr(dot + 1);

    const auto [config, interface] = cutAtFirst(pieces[1], '.');
    busConfig = config;
    busInterface = interface;
}

}  // namespace nix::type
