// The records layer against the JSON library's own parse and dump of the same documents.

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "types/AgentSetting.h"
#include "types/Configuration.h"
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
