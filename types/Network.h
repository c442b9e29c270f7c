#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// The settings of one address family of an interface.
struct NetworkSettings {
    std::string address;
    std::string gateway;
    std::string hostname;
    std::string netmask;
    bool forwarding = false;
};

struct NetworkInterface {
    std::string name;
    std::string description;
    std::string driver;
    std::string macAddress;
    std::string ssid;
    NetworkSettings ipv4;
    NetworkSettings ipv6;
    bool isActive = false;
    bool isDHCPClient = false;
    bool isLoopback = false;
    bool isWireless = false;
};

// The host's name servers, search domains and interfaces.
struct Network {
    std::vector<std::string> dnsServers;
    std::vector<std::string> searchDomains;
    std::vector<NetworkInterface> interfaces;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const NetworkSettings& settings);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, NetworkSettings& settings);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const NetworkInterface& interface);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, NetworkInterface& interface);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Network& network);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Network& network);

}  // namespace nix::type
