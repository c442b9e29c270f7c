#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/Network.h"

using nix::type::Network;
using nix::type::NetworkInterface;
using nix::type::NetworkSettings;
using nlohmann::json;

namespace {

auto members(const NetworkSettings& s) {
    return std::tuple(s.address, s.gateway, s.hostname, s.netmask, s.forwarding);
}

auto members(const NetworkInterface& i) {
    return std::tuple(i.name, i.description, i.driver, i.macAddress, i.ssid, members(i.ipv4),
                      members(i.ipv6), i.isActive, i.isDHCPClient, i.isLoopback, i.isWireless);
}

auto members(const Network& n) {
    std::vector<decltype(members(NetworkInterface{}))> interfaces;
    for (const auto& i : n.interfaces)
        interfaces.push_back(members(i));
    return std::tuple(n.dnsServers, n.searchDomains, interfaces);
}

template <typename T>
json written(const T& record, json target = nullptr) {
    to_json(target, record);
    return target;
}

NetworkInterface fullInterface() {
    return {"eth0",
            "Ethernet",
            "e1000",
            "52:54:00:12:34:56",
            "lab",
            {"10.0.0.2", "10.0.0.1", "host", "255.255.255.0", true},
            {"fe80::2", "fe80::1", "host6", "64", false},
            true,
            true,
            false,
            true};
}
const char* const FULL_INTERFACE_JSON = R"({"name": "eth0", "description": "Ethernet",
    "driver": "e1000", "macAddress": "52:54:00:12:34:56", "ssid": "lab",
    "ipv4": {"address": "10.0.0.2", "gateway": "10.0.0.1", "hostname": "host",
             "netmask": "255.255.255.0", "forwarding": true},
    "ipv6": {"address": "fe80::2", "gateway": "fe80::1", "hostname": "host6", "netmask": "64",
             "forwarding": false},
    "isActive": true, "isDHCPClient": true, "isLoopback": false, "isWireless": true})";

const char* const DEFAULT_INTERFACE_JSON = R"({"ipv4": {"forwarding": false},
    "ipv6": {"forwarding": false}, "isActive": false, "isDHCPClient": false,
    "isLoopback": false, "isWireless": false})";

TEST(Network, WritesEachRecordAsItsDocument) {
    EXPECT_EQ(written(NetworkInterface{}), json::parse(DEFAULT_INTERFACE_JSON));
    EXPECT_EQ(written(fullInterface()), json::parse(FULL_INTERFACE_JSON));
    EXPECT_EQ(written(NetworkSettings{}), json::parse(R"({"forwarding": false})"));

    const Network network{{"10.0.0.53", ""}, {"", "example.test"}, {fullInterface(), {}}};
    EXPECT_EQ(written(network),
              json::parse(std::string(R"({"dnsServers": ["10.0.0.53", ""],
        "searchDomains": ["", "example.test"], "interfaces": [)") +
                          FULL_INTERFACE_JSON + ", " + DEFAULT_INTERFACE_JSON + "]}"));
    EXPECT_TRUE(written(Network{}).is_null());
    EXPECT_EQ(written(Network{}, 5), json(5));
    EXPECT_TRUE(
        endsWith(thrownWhat<json::exception>([] { written(NetworkInterface{}, json::array()); }),
                 "cannot use operator[] with a string argument with array"));
}

TEST(Network, ReadsBackWhatItWrote) {
    const Network network{{"a", "", "a"}, {""}, {fullInterface(), {}}};
    Network read;
    from_json(written(network), read);
    EXPECT_EQ(members(read), members(network));
}

// The address settings are replaced by fresh ones once their read has completed; everything else
// is read in place.
TEST(Network, ReplacesAnInterfacesSettingsOnlyWhenTheirReadCompletes) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(NetworkInterface&)>
            change;  // from the interface before to the one expected
    };
    const auto none = [](NetworkInterface&) {};
    const auto resetIpv6 = [](NetworkInterface& i) { i.ipv6 = {}; };
    const std::vector<Case> cases = {
        {R"({"ipv4": {"gateway": "g"}})", NOTHING_THROWN,
         [](NetworkInterface& i) {
             i.ipv4 = {"", "g", "", "", false};
         }},
        {R"({"ipv6": null})", NOTHING_THROWN, resetIpv6},
        {R"({"ipv6": 6})", NOTHING_THROWN, resetIpv6},
        {R"({"ipv6": "fe80::9"})", NOTHING_THROWN, resetIpv6},
        {R"({"ipv6": [{"address": "fe80::9"}]})", NOTHING_THROWN, resetIpv6},
        {R"({"ipv6": {}})", NOTHING_THROWN, resetIpv6},
        {R"({"name": "eth1"})", NOTHING_THROWN, [](NetworkInterface& i) { i.name = "eth1"; }},
        // The texts before "forwarding" were read into the fresh settings only.
        {R"({"name": "eth1", "ipv4": {"address": "new", "netmask": "m", "forwarding": "yes"}})",
         "type must be boolean, but is string", [](NetworkInterface& i) { i.name = "eth1"; }},
        {R"({"ipv4": {"forwarding": true}, "ipv6": {"netmask": 64}, "isActive": false})",
         "type must be string, but is number",
         [](NetworkInterface& i) {
             i.ipv4 = {"", "", "", "", true};
         }},
        {R"({"ipv6": {"address": "a"}, "isLoopback": true, "isWireless": 0})",
         "type must be boolean, but is number",
         [](NetworkInterface& i) {
             i.ipv6 = {"a", "", "", "", false};
             i.isLoopback = true;
         }},
        {R"({"macAddress": 1})", "type must be string, but is number", none},
        {R"([{"name": "eth1"}])", NOTHING_THROWN, none},
        {R"(null)", NOTHING_THROWN, none},
    };
    for (const auto& c : cases) {
        NetworkInterface interface = fullInterface();
        NetworkInterface expected = interface;
        c.change(expected);
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), interface); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(interface), members(expected)) << c.document;
    }
}

TEST(Network, AppendsToItsLists) {
    struct Case {
        std::string document;
        std::string error;
        std::function<void(Network&)> change;  // from the network before to the one expected
    };
    const auto named = [](std::string name) {
        NetworkInterface i;
        i.name = std::move(name);
        return i;
    };
    const std::vector<Case> cases = {
        {R"({"dnsServers": ["a", ""], "searchDomains": "example.test"})", NOTHING_THROWN,
         [](Network& n) {
             n.dnsServers.insert(n.dnsServers.end(), {"a", ""});
             n.searchDomains.push_back("example.test");
         }},
        {R"({"dnsServers": ["b"], "searchDomains": 5})", "type must be string, but is number",
         [](Network& n) { n.dnsServers.push_back("b"); }},
        {R"({"searchDomains": ["x", null]})", "type must be string, but is null",
         [](Network& n) { n.searchDomains.push_back("x"); }},
        {R"({"interfaces": "eth0"})", NOTHING_THROWN,
         [](Network& n) { n.interfaces.emplace_back(); }},
        {R"({"interfaces": {"z": {"name": "z"}, "a": {"name": "a"}}})", NOTHING_THROWN,
         [&](Network& n) {
             n.interfaces.push_back(named("a"));
             n.interfaces.push_back(named("z"));
         }},
        {R"({"interfaces": [{"name": "a"}, {"isActive": 1}]})",
         "type must be boolean, but is number",
         [&](Network& n) { n.interfaces.push_back(named("a")); }},
        {R"({"dnsServers": null, "searchDomains": [], "interfaces": null})", NOTHING_THROWN,
         [](Network&) {}},
        {R"(["a"])", NOTHING_THROWN, [](Network&) {}},
    };
    for (const auto& c : cases) {
        Network network{{"old"}, {}, {named("lo")}};
        Network expected = network;
        c.change(expected);
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), network); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(network), members(expected)) << c.document;
    }
}

TEST(Network, ReadingADocumentTwiceDoublesItsLists) {
    const Network once{{"a", ""}, {"d"}, {fullInterface()}};
    const json document = written(once);
    Network twice;
    from_json(document, twice);
    from_json(document, twice);
    EXPECT_EQ(members(twice),
              members(Network{{"a", "", "a", ""}, {"d", "d"}, {fullInterface(), fullInterface()}}));
}

}  // namespace
