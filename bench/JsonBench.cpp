// The records layer against the JSON library's own parse and dump of the same documents.

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "types/AgentSetting.h"
#include "types/Job.h"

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
        from_json(document, read);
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

// ---- Packages and software-distribution orders: a machine's whole package list, and an order
// with as many statuses, each beside the JSON library's own parse and dump of the same text.

#include <vector>

#include "types/Package.h"
#include "types/SoftwareDistributionPackage.h"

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

// Reading through the JSON library's typed conversion, which a list of records needs.
template <typename T>
void getJson(benchmark::State& state, const T& record) {
    const json document = record;
    const std::size_t bytes = document.dump().size();
    for (auto _ : state) {
        T read;
        document.get_to(read);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

const std::vector<nix::type::Package> s_packages = packageList();
const nix::type::SoftwareDistributionPackage s_order = largeOrder();

}  // namespace

BENCHMARK_CAPTURE(toJson, PackageList, s_packages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(getJson, PackageList, s_packages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseOnly, PackageList, s_packages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dumpOnly, PackageList, s_packages)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toJson, SoftwareDistributionOrder, s_order)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(getJson, SoftwareDistributionOrder, s_order)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseOnly, SoftwareDistributionOrder, s_order)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dumpOnly, SoftwareDistributionOrder, s_order)->Unit(benchmark::kMillisecond);
