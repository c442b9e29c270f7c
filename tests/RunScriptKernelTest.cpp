// The runner where kernels and sandboxes differ: older kernels (simulated by a seccomp filter in
// a child process), a PID namespace where numbers come back at once, a thread cancelled while
// it starts a command.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/OlderKernel.h"
#include "util/RunScript.h"

#if defined(__SANITIZE_ADDRESS__)
// A cancelled thread unwinds from inside the C library, past frames whose stack redzones were
// never cleared, and the runtime then trips over them in its own calls. With the locals on the
// sanitizer's separate stack the real stack carries no redzones, and use after return is caught.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "detect_stack_use_after_return=1";
}
#endif

namespace {

// Failures of a check run in a child process, written to standard error for the parent to show.
struct Failures {
    int count = 0;
    template <typename T>
    void expect(bool holds, const T& what) {
        if (!holds) {
            ++count;
            std::cerr << "FAILED: " << what << '\n';
        }
    }
};

struct Run {
    int status;
    std::string out;
    std::string err;
};

Run run(const std::string& command, unsigned timeout = 0) {
    Run result;
    result.status = nix::runScript(command, result.out, result.err, timeout, true);
    return result;
}

std::string shown(const std::string& command, const Run& got) {
    return command + " -> " + std::to_string(got.status) + " out [" + got.out + "] err [" +
           got.err + "]";
}

// Puts an open descriptor at number at (inheritable or close-on-exec); false when it cannot.
bool openAt(int at, bool closeOnExec) {
    const int fd = ::open("/dev/null", O_RDONLY);
    if (fd < 0)
        return false;
    const int placed = ::dup3(fd, at, closeOnExec ? O_CLOEXEC : 0);
    ::close(fd);
    return placed == at;
}

// What a host relies on, on whatever kernel it runs: each status and its output, a time-out that
// gives way to a command that ends in time, no host descriptor in the command or kept by the
// library while the command runs, no process left behind.
int checkRunner(bool withProc) {
    Failures failures;
    struct Case {
        const char* command;
        unsigned timeout;
        int status;
        const char* out;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"echo out; echo err >&2; exit 3", 0, 3, "out\n", "err\n"},
        // A command that runs a while after its exec, then ends well within its time-out.
        {"sleep 0.2; echo done", 0, 0, "done\n", ""},
        {"exit 5", 20, 5, "", ""},
        {"sleep 0.2; echo done; exit 6", 20, 6, "done\n", ""},
        {"kill -TERM $$", 20, 143, "", ""},
        {"echo early; sleep 30", 1, 124, "early\n", ""},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const Run got = run(c.command, c.timeout);
        const auto took = std::chrono::steady_clock::now() - started;
        failures.expect(got.status == c.status && got.out == c.out && got.err == c.err,
                        shown(c.command, got));
        if (c.status != 124)
            failures.expect(took < std::chrono::seconds(10),
                            std::string(c.command) + ": waited out its time-out");
    }

    // A host that ignores SIGCHLD still gets the status.
    struct sigaction ignore = {};
    struct sigaction saved = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &saved);
    const Run ignored = run("exit 3");
    ::sigaction(SIGCHLD, &saved, nullptr);
    failures.expect(ignored.status == 3, "SIGCHLD ignored: " + shown("exit 3", ignored));

    // Descriptors far above the usual range, one inheritable and one close-on-exec.
    rlimit limit = {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 6000 && limit.rlim_max >= 6000) {
        limit.rlim_cur = 6000;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (!openAt(5000, false) || !openAt(5001, true)) {
        failures.expect(false, "cannot open descriptors 5000 and 5001 here");
        return failures.count;
    }
    // The command may use no descriptor but 0 to 2 (bash takes multi-digit numbers).
    const std::string probe =
        "bash -c 'for fd in 3 4 5000 5001; do { : <&$fd; } 2>/dev/null && echo $fd; done; :'";
    const Run command = run(probe);
    failures.expect(command.status == 0 && command.out.empty(),
                    "descriptors reached the command: " + shown(probe, command));
    if (withProc) {
        // Nor may the process that waits for the command (the shell's parent) hold any of the
        // host's: a pipe the host closes must show its end at once. It lets go of the command's
        // three pipe ends just after the command starts, and keeps only its own two.
        const std::string watcher =
            "for i in $(seq 100); do [ $(ls /proc/$PPID/fd | wc -l) -le 2 ] && break; "
            "sleep 0.01; done; ls /proc/$PPID/fd";
        const Run held = run(watcher);
        std::istringstream lines(held.out);
        std::string fd;
        int count = 0;
        while (std::getline(lines, fd)) {
            ++count;
            failures.expect(fd != "5000" && fd != "5001", "the watcher holds " + fd);
        }
        failures.expect(held.status == 0 && count <= 2, shown(watcher, held));
    }
    ::close(5000);
    ::close(5001);

    // Every process the runner made is gone.
    siginfo_t info = {};
    const int left = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL);
    failures.expect(left == -1 && errno == ECHILD,
                    "a process is left behind: pid " + std::to_string(info.si_pid));
    return failures.count;
}

// In a private mount namespace, /proc is hidden by an empty folder; false where it cannot be.
bool hideProc() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", "/proc", "tmpfs", 0, "size=16k") == 0;
}

// Ends the child test process as skipped, with the reason, when a set-up step failed.
void skipUnless(bool done, const char* reason) {
    if (done)
        return;
    std::cerr << "SKIP: " << reason << " here (" << std::strerror(errno) << ")";
    std::exit(0);
}

// Why a set-up step cannot be taken on this machine, tried in a child process; empty when it can.
std::string refusedHere(bool (*step)(), const char* reason) {
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(step() ? 0 : (errno > 0 && errno < 256 ? errno : 255));
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return std::string(reason) + " (the probe did not end)";
    if (WEXITSTATUS(status) == 0)
        return "";
    return std::string(reason) + " here (" + std::strerror(WEXITSTATUS(status)) + ")";
}

bool canFilter() {
    return becomeOlderKernel(olderKernels().front());
}

[[noreturn]] void runOnOlderKernel(const OlderKernel& kernel, bool withProc) {
    skipUnless(withProc || hideProc(), "cannot hide /proc");
    skipUnless(becomeOlderKernel(kernel), "seccomp filters are refused");
    const int code = checkRunner(withProc) == 0 ? 0 : 1;
    // The leak checker reads /proc at exit; without it, only the runner's results count.
    if (!withProc)
        std::_Exit(code);
    std::exit(code);
}

// The watcher cannot start the command: it ends at once, without waiting for our word.
[[noreturn]] void runWhenTheCommandCannotBeMade() {
    skipUnless(refuseVforkClones(), "seccomp filters are refused");
    const Run got = run("exit 0");
    std::cerr << got.status << " [" << got.err << "]";
    std::exit(0);
}

}  // namespace

TEST(RunScriptKernel, CommandThatCannotBeMadeGivesMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const std::string reason = refusedHere(refuseVforkClones, "seccomp filters are refused");
        !reason.empty())
        GTEST_SKIP() << reason;
    // Neither a SIGPIPE nor a wait for ever: the host goes on with the reason.
    EXPECT_EXIT(runWhenTheCommandCannotBeMade(), ::testing::ExitedWithCode(0),
                "^-1 \\[cannot run /bin/sh: Resource temporarily unavailable\n\\]$");
}

TEST(RunScriptKernel, RunsOnKernelsWithoutNewerCalls) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const std::string reason = refusedHere(canFilter, "seccomp filters are refused");
        !reason.empty())
        GTEST_SKIP() << reason;
    const std::string noProc = refusedHere(hideProc, "cannot hide /proc");
    for (const auto& kernel : olderKernels()) {
        for (const bool withProc : {true, false}) {
            if (!withProc && !noProc.empty())
                continue;
            SCOPED_TRACE(std::string(kernel.name) + (withProc ? "" : ", no /proc"));
            EXPECT_EXIT(runOnOlderKernel(kernel, withProc), ::testing::ExitedWithCode(0), "^$");
        }
    }
    if (!noProc.empty())
        GTEST_SKIP() << "the runs without /proc: " << noProc;
}

TEST(RunScriptKernel, RunsOnThisKernel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(checkRunner(true) == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "^$");
}

namespace {

// The scenario in a PID namespace of its own, where a number that is given back can be handed to
// the next process at once (ns_last_pid): a command ends while something it started in the
// background (in a session of its own, out of the command's group) keeps its output open, and
// the time-out fires later. Until then the command's number and group must stay reserved, so
// that the time-out's kill cannot hit a process that took the number.
int recycledPidScenario(const std::string& pidFile) {
    Failures failures;
    Run result;
    std::atomic<bool> done{false};
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took{};
    std::thread runner([&] {
        result = run("echo $$ > " + pidFile + "; setsid sh -c 'touch " + pidFile +
                         ".left; exec sleep 30' & exit 0",
                     2);
        took = std::chrono::steady_clock::now() - started;
        done = true;
    });
    pid_t command = 0;
    while (!done && command <= 0) {
        std::ifstream in(pidFile);
        in >> command;
        if (command <= 0)
            ::usleep(1000);
    }
    pid_t victim = 0;
    bool reapedEarly = false;
    // The command ends at once; the time-out fires 2 s later. A number given back well before
    // then was given back too early.
    const auto early = started + std::chrono::milliseconds(1500);
    while (!done && command > 0 && victim == 0 && std::chrono::steady_clock::now() < early) {
        // The number is free once the command is reaped and its group is left.
        if (::kill(command, 0) == -1 && errno == ESRCH &&
            ::access((pidFile + ".left").c_str(), F_OK) == 0) {
            reapedEarly = true;
            // Hand the freed number to a process the library knows nothing of.
            std::ofstream("/proc/sys/kernel/ns_last_pid") << command - 1;
            victim = ::fork();
            if (victim == 0) {
                ::setpgid(0, 0);
                ::pause();
                std::_Exit(0);
            }
        }
        ::usleep(500);
    }
    runner.join();
    failures.expect(result.status == 124, shown("background holding the output", result));
    // The time-out is kept, whatever holds the output open.
    failures.expect(took < std::chrono::seconds(20), "waited for the background's end");
    failures.expect(!reapedEarly, "the command's number was given back before the time-out");
    if (victim > 0) {
        int status = 0;
        failures.expect(::waitpid(victim, &status, WNOHANG) == 0,
                        "the time-out killed process " + std::to_string(victim) +
                            (victim == command ? ", which had taken the command's number" : ""));
        ::kill(victim, SIGKILL);
        ::waitpid(victim, &status, 0);
    }
    return failures.count;
}

// Forks into a new PID namespace (as root, or as root of a new user namespace) and runs
// scenario as its first process. The exit code of the scenario's process, or -1 with reason set
// when no namespace can be made here.
int inPidNamespace(int (*scenario)(const std::string&), const std::string& argument,
                   std::string& reason) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t outer = ::fork();
    if (outer == 0) {
        ::close(ready[0]);
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        int made = ::unshare(CLONE_NEWPID);
        if (made != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
            made = 0;
        }
        const int code = made == 0 ? 0 : errno;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &code, sizeof code);
        if (made != 0)
            std::_Exit(0);
        const pid_t first = ::fork();
        if (first == 0)
            std::_Exit(scenario(argument));
        int status = 0;
        ::waitpid(first, &status, 0);
        std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
    }
    ::close(ready[1]);
    int code = 0;
    const bool told = ::read(ready[0], &code, sizeof code) == sizeof code;
    ::close(ready[0]);
    int status = 0;
    ::waitpid(outer, &status, 0);
    if (!told || code != 0) {
        reason = std::string(
                     "cannot make a PID namespace here (neither as root nor in a user "
                     "namespace): ") +
                 std::strerror(code);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace

TEST(RunScriptKernel, LateTimeOutKillsNoProcessThatTookTheCommandsNumber) {
    char dir[] = "/tmp/runscript-pidns-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string pidFile = std::string(dir) + "/pid";
    std::string reason;
    testing::internal::CaptureStderr();
    const int code = inPidNamespace(recycledPidScenario, pidFile, reason);
    const std::string said = testing::internal::GetCapturedStderr();
    std::remove(pidFile.c_str());
    std::remove((pidFile + ".left").c_str());
    ::rmdir(dir);
    if (code < 0)
        GTEST_SKIP() << reason;
    EXPECT_EQ(code, 0) << said;
}

namespace {

// A thread that starts a command writing more than a pipe holds, then is cancelled.
void* writeMuch(void*) {
    std::string out;
    std::string err;
    nix::runScript("head -c 8000000 /dev/zero", out, err, 0, true);
    return nullptr;
}

}  // namespace

TEST(RunScriptKernel, CancelledThreadLeavesNoCommandWaiting) {
    // The cancellation comes at all moments of the start, a few microseconds apart.
    constexpr int s_threads = 40;
    std::vector<pthread_t> threads(s_threads);
    for (int i = 0; i < s_threads; ++i) {
        ASSERT_EQ(::pthread_create(&threads[i], nullptr, writeMuch, nullptr), 0);
        ::usleep(static_cast<useconds_t>(i * 25));
        ::pthread_cancel(threads[i]);
    }
    timespec deadline = {};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 30;
    int stuck = 0;
    for (auto& thread : threads)
        if (::pthread_timedjoin_np(thread, nullptr, &deadline) != 0)
            ++stuck;
    EXPECT_EQ(stuck, 0) << stuck << " of " << s_threads << " cancelled threads never ended";
    if (stuck > 0) {
        // They cannot be joined; end the test program rather than leave it hanging.
        std::cerr << "cancelled threads still waiting; exiting\n";
        std::_Exit(1);
    }
}

namespace {

void noteSignal(int) {}

// A host whose process group gets SIGUSR1 every 100 us while 8 threads start commands; the
// host handles the signal, the commands (default handling) would die of it. A plain spawn loses
// a good part of its commands to signals that reach them before they leave the host's group.
[[noreturn]] void startCommandsUnderSignalStorm() {
    ::setpgid(0, 0);  // the storm stays in this test's own group
    struct sigaction handled = {};
    handled.sa_handler = noteSignal;
    ::sigaction(SIGUSR1, &handled, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> killed{0};
    std::atomic<int> runs{0};
    std::thread storm([&] {
        while (!stop) {
            ::kill(0, SIGUSR1);
            ::usleep(100);
        }
    });
    std::vector<std::thread> starters;
    for (int t = 0; t < 8; ++t)
        starters.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                const Run got = run("exit 0");
                ++runs;
                if (got.status != 0)
                    ++killed;
            }
        });
    for (auto& starter : starters)
        starter.join();
    stop = true;
    storm.join();
    std::cerr << killed << " of " << runs << " commands killed";
    std::exit(0);
}

}  // namespace

TEST(RunScriptKernel, SignalsToTheHostsGroupNeverReachAStartingCommand) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startCommandsUnderSignalStorm(), ::testing::ExitedWithCode(0),
                "^0 of 320 commands killed$");
}
