// What cron pays for every job every minute: one scheduler start (read the job file, build the
// schedule, ask the filters) and the write-back; and the command runner's capture throughput.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "schedule/Schedule.h"
#include "types/Job.h"
#include "util/Log.h"
#include "util/RunScript.h"

namespace {

std::string jobFile() {
    static const std::string path = [] {
        char dir[] = "/tmp/agentmodel-bench-XXXXXX";
        const std::string made = ::mkdtemp(dir) ? dir : "/tmp";
        nix::type::Job job;
        job.name = "inventory";
        job.commandLine = "/bin/true";
        job.startDate.YYYYMMDD = "20240101";
        job.timeRange.enabled = true;
        job.timeRange.hourOfDayEnd = 23;
        for (int i = 0; i < 30; ++i)
            job.status.push_back("StartTime: ..., Return Code: 0");
        job.cache(made + "/inventory.json");
        return job.cacheFile;
    }();
    return path;
}

void schedulerStart(benchmark::State& state) {
    const std::string path = jobFile();
    for (auto _ : state) {
        nix::type::Job job(path);
        nix::Schedule schedule(job, nix::Schedule::DEFAULT_TIME);
        bool run = schedule.startAfterFilter() && schedule.timeOfDayFilter() &&
                   schedule.dayOfWeekFilter() && schedule.dayOfMonthFilter();
        benchmark::DoNotOptimize(run);
    }
}

void jobWriteBack(benchmark::State& state) {
    nix::type::Job job(jobFile());
    for (auto _ : state)
        job.cache("");
}

void captureOutput(benchmark::State& state) {
    const std::string command = "head -c " + std::to_string(state.range(0)) + " /dev/zero";
    std::string out, err;
    for (auto _ : state)
        benchmark::DoNotOptimize(nix::runScript(command, out, err, 0, true));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The system zone's name, and a local start time turned into its instant: both read the zone's
// file anew at each call.
void systemZone(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(nix::Schedule::getTimeZone());
}

void localStartInstant(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(nix::Schedule::parseTime(
            "2040/07/01-12:00", nix::Schedule::TIME_FORMAT, "America/New_York"));
}

}  // namespace

BENCHMARK(systemZone);
BENCHMARK(localStartInstant);
BENCHMARK(schedulerStart);
BENCHMARK(jobWriteBack);
BENCHMARK(captureOutput)->Arg(0)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
