#include "types/Network.h"

#include "common/Fields.h"

namespace nix::type {

namespace {

using detail::field;
using nlohmann::json;

// An interface's address settings are read into fresh default settings, which replace the old
// ones only once that read has completed: keys the nested object lacks return to their defaults,
// a value that is not an object resets the settings, and a failing read leaves them whole.
// Written like any nested record.
template <typename R, typename M>
struct ReplacedField {
    const char* key;
    M R::*member;

    void write(json& j, const R& r) const { detail::writeMember(j, key, r.*member); }
    void read(const json& j, R& r) const {
        if (const json* value = detail::findMember(j, key)) {
            M fresh{};
            from_json(*value, fresh);
            r.*member = std::move(fresh);
        }
    }
};

template <typename R, typename M>
constexpr ReplacedField<R, M> replaced(const char* key, M R::*member) {
    return {key, member};
}

const auto s_settingsFields = std::tuple{
    field("address", &NetworkSettings::address),       field("gateway", &NetworkSettings::gateway),
    field("hostname", &NetworkSettings::hostname),     field("netmask", &NetworkSettings::netmask),
    field("forwarding", &NetworkSettings::forwarding),
};

const auto s_interfaceFields = std::tuple{
    field("name", &NetworkInterface::name),
    field("description", &NetworkInterface::description),
    field("driver", &NetworkInterface::driver),
    field("macAddress", &NetworkInterface::macAddress),
    field("ssid", &NetworkInterface::ssid),
    replaced("ipv4", &NetworkInterface::ipv4),
    replaced("ipv6", &NetworkInterface::ipv6),
    field("isActive", &NetworkInterface::isActive),
    field("isDHCPClient", &NetworkInterface::isDHCPClient),
    field("isLoopback", &NetworkInterface::isLoopback),
    field("isWireless", &NetworkInterface::isWireless),
};

// Empty texts in the two text lists are written and read like any other.
const auto s_networkFields = std::tuple{
    field("dnsServers", &Network::dnsServers),
    field("searchDomains", &Network::searchDomains),
    field("interfaces", &Network::interfaces),
};

}  // namespace

void to_json(json& j, const NetworkSettings& settings) {
    detail::writeFields(j, settings, s_settingsFields);
}

void from_json(const json& j, NetworkSettings& settings) {
    detail::readFields(j, settings, s_settingsFields);
}

void to_json(json& j, const NetworkInterface& interface) {
    detail::writeFields(j, interface, s_interfaceFields);
}

void from_json(const json& j, NetworkInterface& interface) {
    detail::readFields(j, interface, s_interfaceFields);
}

void to_json(json& j, const Network& network) {
    detail::writeFields(j, network, s_networkFields);
}

void from_json(const json& j, Network& network) {
    detail::readFields(j, network, s_networkFields);
}

}  // namespace nix::type
