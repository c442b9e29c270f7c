// What cron pays for every job every minute: one scheduler start (read the job file, build the
// schedule, ask the filters) and the write-back; and the command runner's capture throughput.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "schedule/Schedule.h"
#include "types/Job.h"
#include "util/Log.h"
#include "util/RunScript.h"

extern char** environ;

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

std::string zeroes(std::int64_t bytes) {
    return "head -c " + std::to_string(bytes) + " /dev/zero";
}

// Each run captures into fresh texts, as each scheduler start does: their growth is measured.
void captureOutput(benchmark::State& state) {
    const std::string command = zeroes(state.range(0));
    for (auto _ : state) {
        std::string out, err;
        benchmark::DoNotOptimize(nix::runScript(command, out, err, 0, true));
        if (out.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("short capture");
        state.counters["capacity"] = static_cast<double>(out.capacity());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same with texts that keep their room from the run before: the capture itself, without the
// price of first touching fresh memory.
void captureOutputReused(benchmark::State& state) {
    const std::string command = zeroes(state.range(0));
    std::string out, err;
    nix::runScript(command, out, err, 0, true);  // the room, made once before measuring
    for (auto _ : state) {
        benchmark::DoNotOptimize(nix::runScript(command, out, err, 0, true));
        if (out.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("short capture");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The reference for the capture: the same command through a plain pipe whose reader discards
// what it reads, so only the pipe and the writer cost.
void discardOutput(benchmark::State& state) {
    const std::string command = zeroes(state.range(0));
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr,
                                     const_cast<char* const*>(argv), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        std::int64_t total = 0;
        for (ssize_t n; (n = ::read(ends[0], buffer.data(), buffer.size())) > 0;)
            total += n;
        ::close(ends[0]);
        if (rc == 0)
            ::waitpid(pid, nullptr, 0);
        if (total != state.range(0))
            state.SkipWithError("short read");
    }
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

// One trivial command from a host that holds much memory, all of it resident: the runner's
// child shares the host's memory, so its cost does not grow with the host.
void runFromLargeHost(benchmark::State& state) {
    const std::vector<char> held(static_cast<std::size_t>(state.range(0)), 1);
    for (auto _ : state) {
        std::string out, err;
        benchmark::DoNotOptimize(nix::runScript("exit 0", out, err, 0, true));
    }
    benchmark::DoNotOptimize(held.data());
}

// The reference for it: posix_spawn of the same command from the same hosts.
void spawnFromLargeHost(benchmark::State& state) {
    const std::vector<char> held(static_cast<std::size_t>(state.range(0)), 1);
    const char* argv[] = {"/bin/sh", "-c", "exit 0", nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv),
                          environ) != 0) {
            state.SkipWithError("no spawn");
            break;
        }
        ::waitpid(pid, nullptr, 0);
    }
    benchmark::DoNotOptimize(held.data());
}

}  // namespace

BENCHMARK(systemZone);
BENCHMARK(localStartInstant);
BENCHMARK(schedulerStart);
BENCHMARK(jobWriteBack);
BENCHMARK(captureOutput)
    ->Arg(0)
    ->Arg(64 << 20)
    ->Arg((1 << 30) - (1 << 20))
    ->Arg(1 << 30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(runFromLargeHost)->Arg(0)->Arg(1 << 30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(spawnFromLargeHost)->Arg(0)->Arg(1 << 30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(captureOutputReused)->Arg(1 << 30)->Unit(benchmark::kMillisecond)->UseRealTime();
// The capture of 1 GiB should reach at least 90 % of this one's rate.
BENCHMARK(discardOutput)->Arg(1 << 30)->Unit(benchmark::kMillisecond)->UseRealTime();
