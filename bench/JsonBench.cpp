// The records layer against the JSON library's own parse and dump of the same documents.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/AgentSetting.h"
#include "types/CPU.h"
#include "types/ClientPolicy.h"
#include "types/Configuration.h"
#include "types/Device.h"
#include "types/FileSystem.h"
#include "types/Job.h"
#include "types/Network.h"
#include "types/OperatingSystem.h"
#include "types/Package.h"
#include "types/SoftwareDistributionPackage.h"
#include "types/Storage.h"

namespace {

using nlohmann::json;

nix::type::AgentSetting largeSetting() {
    nix::type::AgentSetting setting;
    setting.type = nix::type::AgentSettingType::Inventory;
    setting.name = "inventory settings";
    for (int i = 0; i < 5000; ++i)
        setting.options["Inventory_Option_" + std::to_string(i)] = "value " + std::to_string(i);
    for (int i = 0; i < 200; ++i) {
        nix::type::BrokerConfig broker;
        broker.fqdn = "broker" + std::to_string(i) + ".example.test";
        broker.ipaddress = "192.0.2." + std::to_string(i % 250);
        broker.proxyPort = "3128";
        broker.ID = std::to_string(i);
        setting.brokerConfigs.push_back(broker);
    }
    return setting;
}

nix::type::Job busyJob() {
    nix::type::Job job;
    job.name = "inventory";
    job.commandLine = "/opt/agent/bin/inventory --full";
    job.startDate.YYYYMMDD = "20270101";
    job.repeatAfter.enabled = true;
    job.repeatAfter.repeatAfterHours = 4;
    job.events = {{"userLogin", "true"}, {"ipAddressChange", "false"}, {"now", "true"}};
    for (int i = 0; i < 30; ++i)
        job.status.push_back(
            "StartTime: 2027-01-01 00:00:00.000000000 UTC, Duration: "
            "00:00:01.000000000, Return Code: 0, stderr: ''");
    return job;
}

template <typename T>
void toJson(benchmark::State& state, const T& record) {
    const std::size_t bytes = json(record).dump().size();
    for (auto _ : state) {
        json j = record;
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <typename T>
void fromJson(benchmark::State& state, const T& record) {
    const json document = record;
    const std::size_t bytes = document.dump().size();
    for (auto _ : state) {
        T read;
        document.get_to(read);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <typename T>
void parseOnly(benchmark::State& state, const T& record) {
    const std::string text = json(record).dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <typename T>
void dumpOnly(benchmark::State& state, const T& record) {
    const json document = record;
    const std::size_t bytes = document.dump().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(document.dump());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

const nix::type::AgentSetting s_setting = largeSetting();
const nix::type::Job s_job = busyJob();

}  // namespace

BENCHMARK_CAPTURE(toJson, AgentSetting, s_setting);
BENCHMARK_CAPTURE(fromJson, AgentSetting, s_setting);
BENCHMARK_CAPTURE(parseOnly, AgentSetting, s_setting);
BENCHMARK_CAPTURE(dumpOnly, AgentSetting, s_setting);
BENCHMARK_CAPTURE(toJson, Job, s_job);
BENCHMARK_CAPTURE(fromJson, Job, s_job);
BENCHMARK_CAPTURE(parseOnly, Job, s_job);
BENCHMARK_CAPTURE(dumpOnly, Job, s_job);

// Storage, network and system inventory: one machine's worth of records.

namespace {

struct MachineInventory {
    std::vector<nix::type::Drive> drives;
    nix::type::VolumeGroup volumeGroup;
    nix::type::Network network;
    nix::type::OS os;
    nix::type::Memory memory;
    nix::type::Environment environment;
    std::vector<nix::type::FileSystem> fileSystems;
};

void to_json(json& j, const MachineInventory& m) {
    j["drives"] = m.drives;
    j["volumeGroup"] = m.volumeGroup;
    j["network"] = m.network;
    j["os"] = m.os;
    j["memory"] = m.memory;
    j["environment"] = m.environment;
    j["fileSystems"] = m.fileSystems;
}

void from_json(const json& j, MachineInventory& m) {
    j.at("drives").get_to(m.drives);
    j.at("volumeGroup").get_to(m.volumeGroup);
    j.at("network").get_to(m.network);
    j.at("os").get_to(m.os);
    j.at("memory").get_to(m.memory);
    j.at("environment").get_to(m.environment);
    j.at("fileSystems").get_to(m.fileSystems);
}

MachineInventory machine() {
    MachineInventory m;
    for (int d = 0; d < 4; ++d) {
        const std::string name = "sd" + std::string(1, static_cast<char>('a' + d));
        nix::type::Drive drive{name,
                               "disk",
                               "ATA",
                               "Samsung SSD 870",
                               "SVT02B6Q",
                               "S6PNNM0T" + std::to_string(d),
                               "sata",
                               "scsi",
                               "/dev/" + name,
                               "mq-deadline",
                               "ahci",
                               1'000'204'886'016,
                               512,
                               d == 3,
                               {}};
        for (int p = 1; p <= 4; ++p)
            drive.partitions.push_back({std::to_string(p), name + std::to_string(p), "ext4",
                                        "0b7e2a1c-91f3-4d6e-8a2b-" + std::to_string(d * 10 + p)});
        m.drives.push_back(std::move(drive));
    }
    m.volumeGroup = {"vg0", "Zl3fQn-0001", {}, {}};
    for (int v = 0; v < 4; ++v) {
        m.volumeGroup.logicalVolumes.push_back({"lv" + std::to_string(v),
                                                "vg0-lv" + std::to_string(v), "vg0", "xfs",
                                                "fs-" + std::to_string(v), 107'374'182'400, 4096});
        m.volumeGroup.physicalVolumes.push_back(
            {std::to_string(v), "/dev/sdb" + std::to_string(v), "lvm2", "pv-" + std::to_string(v)});
    }
    m.network.dnsServers = {"192.0.2.53", "198.51.100.53", ""};
    m.network.searchDomains = {"corp.example.test", "example.test"};
    for (int i = 0; i < 8; ++i)
        m.network.interfaces.push_back(
            {"eth" + std::to_string(i),
             "Intel Ethernet",
             "e1000e",
             "52:54:00:12:34:5" + std::to_string(i),
             "",
             {"192.0.2." + std::to_string(i + 10), "192.0.2.1", "host", "255.255.255.0", false},
             {"fe80::" + std::to_string(i + 10), "fe80::1", "host", "64", false},
             true,
             i % 2 == 0,
             false,
             false});
    m.os = {"Linux",
            "host1",
            "x86_64",
            "Debian GNU/Linux",
            "bookworm",
            "12",
            "",
            "SN-1",
            "6.1.0-28-amd64",
            "#1 SMP PREEMPT_DYNAMIC",
            "2024-11-22",
            true,
            "/dev/sda1",
            false,
            "debian",
            "alice",
            "en_US.UTF-8",
            1'700'000'000,
            1'798'761'600,
            {}};
    for (int s = 0; s < 200; ++s)
        m.os.services.emplace_back("service-" + std::to_string(s) + ".service",
                                   s % 3 == 0 ? "stopped" : "running");
    m.memory = {32'000'000, 12'000'000, 8'000'000, 7'900'000};
    for (int e = 0; e < 100; ++e)
        m.environment.variables.emplace_back("VARIABLE_" + std::to_string(e),
                                             "/opt/agent/value/" + std::to_string(e));
    for (int f = 0; f < 30; ++f)
        m.fileSystems.push_back({"/dev/mapper/vg0-lv" + std::to_string(f),
                                 "/mnt/data" + std::to_string(f),
                                 "xfs",
                                 4096,
                                 1'000'000,
                                 26'214'400,
                                 13'000'000,
                                 12'000'000,
                                 {"rw", "relatime", "attr2", "inode64", "noquota"}});
    return m;
}

const MachineInventory s_machine = machine();

}  // namespace

BENCHMARK_CAPTURE(toJson, MachineInventory, s_machine);
BENCHMARK_CAPTURE(fromJson, MachineInventory, s_machine);
BENCHMARK_CAPTURE(parseOnly, MachineInventory, s_machine);
BENCHMARK_CAPTURE(dumpOnly, MachineInventory, s_machine);

// Hardware inventory: a few hundred devices and processors in one document.

namespace {

struct HardwareInventory {
    std::vector<nix::type::PCIDevice> pci;
    std::vector<nix::type::USBDevice> usb;
    std::vector<nix::type::MemoryModule> memory;
    std::vector<nix::type::CPU> cpus;
};

template <typename T>
void writeList(json& j, const char* key, const std::vector<T>& list) {
    json& array = j[key] = json::array();
    for (const T& element : list) {
        json written;
        to_json(written, element);
        array.push_back(std::move(written));
    }
}

template <typename T>
void readList(const json& j, const char* key, const T& blank, std::vector<T>& list) {
    for (const json& element : j.at(key)) {
        T read = blank;
        from_json(element, read);
        list.push_back(std::move(read));
    }
}

void to_json(json& j, const HardwareInventory& inventory) {
    writeList(j, "pci", inventory.pci);
    writeList(j, "usb", inventory.usb);
    writeList(j, "memory", inventory.memory);
    writeList(j, "cpus", inventory.cpus);
}

void from_json(const json& j, HardwareInventory& inventory) {
    readList(j, "pci", nix::type::PCIDevice(""), inventory.pci);
    readList(j, "usb", nix::type::USBDevice(""), inventory.usb);
    readList(j, "memory", nix::type::MemoryModule(), inventory.memory);
    readList(j, "cpus", nix::type::CPU{}, inventory.cpus);
}

std::string hex2(int value) {
    const char* digits = "0123456789abcdef";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

HardwareInventory largeInventory() {
    HardwareInventory inventory;
    for (int i = 0; i < 160; ++i) {
        nix::type::PCIDevice pci("0000:" + hex2(i / 8) + ":" + hex2(i % 32) + "." +
                                 std::to_string(i % 8));
        pci.pciClass = "0200";
        pci.pciSubclass = "00";
        pci.driver = "e1000e";
        pci.model = "Ethernet Controller I219-LM";
        pci.path = "/sys/devices/pci0000:00/" + pci.name;
        pci.programmingInterface = "00";
        pci.vendor = "Intel Corporation";
        inventory.pci.push_back(std::move(pci));
    }
    for (int i = 0; i < 96; ++i) {
        nix::type::USBDevice usb(std::to_string(1 + i / 32) + "-" + std::to_string(1 + i % 8) +
                                 "." + std::to_string(1 + i % 4) + ":1." + std::to_string(i % 2));
        usb.usbClass = "03";
        usb.driver = "usbhid";
        usb.model = "USB Receiver";
        usb.path = "/sys/bus/usb/devices/" + usb.name;
        usb.power = "98mA";
        usb.protocol = "01";
        usb.speed = "12";
        usb.subclass = "01";
        usb.usbType = "interface";
        usb.vendor = "Logitech, Inc.";
        usb.version = "2.00";
        inventory.usb.push_back(std::move(usb));
    }
    for (int i = 0; i < 32; ++i) {
        nix::type::MemoryModule memory("BANK " + std::to_string(i), "DIMM " + std::to_string(i));
        memory.configuredSpeed = "2933 MT/s";
        memory.dataWidth = "64 bits";
        memory.formFactor = "DIMM";
        memory.memoryType = "DDR4";
        memory.partNumber = "M393A4K40DB3-CWE";
        memory.serialNumber = std::to_string(10000000 + i);
        memory.size = "32 GB";
        memory.speed = "3200 MT/s";
        inventory.memory.push_back(std::move(memory));
    }
    for (int i = 0; i < 64; ++i) {
        nix::type::CPU cpu;
        cpu.physicalId = i / 32;
        cpu.coreId = i % 16;
        cpu.logicalId = i;
        cpu.initialLogicalId = i;
        cpu.numberOfCores = 16;
        cpu.logicalThreads = 32;
        cpu.fpu = cpu.fpuException = cpu.hyperthreadingEnabled = true;
        cpu.addressSizes = "46 bits physical, 48 bits virtual";
        cpu.cacheSize = "22528 KB";
        cpu.cacheAlignment = "64";
        cpu.clflushSize = "64";
        cpu.cpuFamily = "6";
        cpu.cpuIdLevel = "22";
        cpu.model = "85";
        cpu.modelName = "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz";
        cpu.speedMHz = "2100.000";
        cpu.stepping = "7";
        cpu.vendor = "GenuineIntel";
        cpu.features = {"fpu",     "vme", "de",     "pse",       "tsc",  "msr",  "pae",
                        "mce",     "cx8", "apic",   "sep",       "mtrr", "pge",  "mca",
                        "cmov",    "pat", "pse36",  "clflush",   "mmx",  "fxsr", "sse",
                        "sse2",    "ss",  "ht",     "syscall",   "nx",   "avx",  "avx2",
                        "avx512f", "aes", "rdrand", "hypervisor"};
        inventory.cpus.push_back(std::move(cpu));
    }
    return inventory;
}

const HardwareInventory s_inventory = largeInventory();

}  // namespace

BENCHMARK_CAPTURE(toJson, HardwareInventory, s_inventory);
BENCHMARK_CAPTURE(fromJson, HardwareInventory, s_inventory);
BENCHMARK_CAPTURE(parseOnly, HardwareInventory, s_inventory);
BENCHMARK_CAPTURE(dumpOnly, HardwareInventory, s_inventory);
// A list of client policies, as the management server sends them.

namespace {

std::vector<nix::type::ClientPolicy> manyPolicies() {
    std::vector<nix::type::ClientPolicy> policies;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        nix::type::ClientPolicy policy;
        policy.valid = true;
        policy.mode = nix::type::PolicyMode::Required;
        policy.type = nix::type::PolicyType::Patch;
        policy.interval = nix::type::PolicyInterval::Weekly;
        policy.id = i;
        policy.name = "policy " + std::to_string(i);
        policy.lastSavedDate = "2026-12-31T23:59:59Z";
        policy.hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
        policy.portalInfo = {{"category", "security"}, {"severity", "high"}};
        policy.runInfo = {{"lastRun", "2026-12-30"}, {"exitCode", "0"}};
        policy.fileDetail = {"patch-" + std::to_string(i) + ".sh", policy.hash, "/opt/agent/var",
                             "patch"};
        policies.push_back(std::move(policy));
    }
    return policies;
}

const std::vector<nix::type::ClientPolicy> s_policies = manyPolicies();

}  // namespace

BENCHMARK_CAPTURE(toJson, ClientPolicies, s_policies);
BENCHMARK_CAPTURE(fromJson, ClientPolicies, s_policies);
BENCHMARK_CAPTURE(parseOnly, ClientPolicies, s_policies);
BENCHMARK_CAPTURE(dumpOnly, ClientPolicies, s_policies);
// ---- Packages and software-distribution orders: a machine's whole package list, and an order
// with as many statuses, each beside the JSON library's own parse and dump of the same text.

namespace {

nix::type::Package installedPackage(int i) {
    nix::type::Package p;
    p.name = "package-" + std::to_string(i);
    p.version = "1." + std::to_string(i % 40) + ".2";
    p.release = "3ubuntu" + std::to_string(i % 7);
    p.epoch = static_cast<std::uint64_t>(i % 3);
    p.architecture = "amd64";
    p.type = "deb";
    p.name_sep_epoch = ":";
    p.version_sep_release = "-";
    p.packageName = "Package number " + std::to_string(i);
    p.category = "utils";
    p.description = "a package that a host reports in its inventory";
    p.publisher = "Debian";
    p.installDate = 1700000000u + static_cast<std::uint64_t>(i);
    p.buildDate = 1690000000u + static_cast<std::uint64_t>(i);
    p.size = 4096u * static_cast<std::uint64_t>(i);
    p.hash = "sha256:" + std::to_string(i * 7919);
    p.license = "GPL-2+";
    return p;
}

std::vector<nix::type::Package> packageList() {
    std::vector<nix::type::Package> packages;
    for (int i = 0; i < 10000; ++i)
        packages.push_back(installedPackage(i));
    return packages;
}

nix::type::SoftwareDistributionPackage largeOrder() {
    nix::type::SoftwareDistributionPackage order;
    order.id = "order-1";
    order.packageName = "everything";
    order.action = nix::type::SoftwareDistributionAction::Update;
    for (int i = 0; i < 10000; ++i) {
        nix::pkg::PackageStatus status;
        status.currentPackage = installedPackage(i);
        status.previousPackage = installedPackage(i + 1);
        status.state = nix::pkg::PackageState::Upgradable;
        status.type = nix::pkg::PackageType::Deb;
        order.packageStatuses.push_back(std::move(status));
    }
    return order;
}

const std::vector<nix::type::Package> s_packages = packageList();
const nix::type::SoftwareDistributionPackage s_order = largeOrder();

}  // namespace

BENCHMARK_CAPTURE(toJson, PackageList, s_packages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fromJson, PackageList, s_packages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseOnly, PackageList, s_packages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dumpOnly, PackageList, s_packages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toJson, SoftwareDistributionOrder, s_order)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fromJson, SoftwareDistributionOrder, s_order)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseOnly, SoftwareDistributionOrder, s_order)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dumpOnly, SoftwareDistributionOrder, s_order)->Unit(benchmark::kMillisecond);
// The agent configuration: read only, so its document is built as JSON and read from its text.

namespace {

std::string fullConfigurationText() {
    json j = {{"installPrefix", "/opt/agent"},
              {"consoleFQDN", "console.example.test"},
              {"Core", "core.example.test"},
              {"uuid", "5f0c2a9e-1d3b-4c7a-9e61-0b7d2f4a8c13"},
              {"Device ID", "5f0c2a9e-1d3b-4c7a-9e61-0b7d2f4a8c14"},
              {"AgentVersion", "5.2.1"},
              {"privilegeEscalationAllowed", true},
              {"privilegeEscalationCommand", "sudo -n"},
              {"defaultEnvironment", "LANG=C.UTF-8"},
              {"defaultShell", "/bin/sh"},
              {"agentSettingsDirectory", "/opt/agent/settings"},
              {"taskTimeoutInSeconds", 3600},
              {"loggingLevel", "warn"}};
    for (int i = 0; i < 20; ++i)
        j["modules"].push_back("module" + std::to_string(i));
    j["logging"]["level"] = "debug";
    for (int i = 0; i < 4; ++i)
        j["logging"]["streams"].push_back({{"name", "stream" + std::to_string(i)},
                                           {"maxSizeInMB", 10},
                                           {"numberToKeep", 5},
                                           {"facility", "local" + std::to_string(i)},
                                           {"ident", "nixagent"}});
    for (int i = 0; i < 50; ++i)
        j["commands"].push_back({{"id", "command" + std::to_string(i)},
                                 {"path", "/opt/agent/bin/command" + std::to_string(i)},
                                 {"timeoutInSeconds", 30 + i},
                                 {"privilegeEscalationRequired", i % 2 == 0}});
    j["packageManagers"] = {"apt", "dpkg", "snap", "flatpak", "rpm", "yum", "dnf", "zypper"};
    j["loggingMessages"]["logName"] = "messages.log";
    j["loggingMessages"]["overwrite"] = false;
    for (int i = 0; i < 20; ++i)
        j["loggingMessages"]["messages"].push_back("message number " + std::to_string(i));
    return j.dump();
}

const std::string s_configurationText = fullConfigurationText();

void readConfiguration(benchmark::State& state) {
    const json document = json::parse(s_configurationText);
    for (auto _ : state) {
        nix::type::Configuration configuration;
        from_json(document, configuration);
        benchmark::DoNotOptimize(configuration);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * s_configurationText.size()));
}

void parseConfiguration(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(s_configurationText));
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * s_configurationText.size()));
}

}  // namespace

BENCHMARK(readConfiguration);
BENCHMARK(parseConfiguration);
