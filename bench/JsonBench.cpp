// The records layer against the JSON library's own parse and dump of the same documents.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/AgentSetting.h"
#include "types/ClientPolicy.h"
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
