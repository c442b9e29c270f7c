#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "schedule/Schedule.h"
#include "support/LogCapture.h"
#include "types/Job.h"
#include "util/RunScript.h"

namespace {

struct Case {
    const char* command;
    int status;
    std::string out;
    std::string err;
};

std::string numbers(unsigned first, unsigned last) {
    std::string text;
    for (unsigned i = first; i <= last; ++i)
        text += std::to_string(i) + '\n';
    return text;
}

}  // namespace

TEST(RunScript, ReportsStatusAndBothStreams) {
    const std::vector<Case> runs = {
        {"exit 0", 0, "", ""},
        {"exit 3", 3, "", ""},
        {"exit 255", 255, "", ""},
        {"printf 'a\\nb'; printf e >&2; exit 7", 7, "a\nb", "e"},
        {"for i in 1 2 3; do echo o$i; echo e$i >&2; done", 0, "o1\no2\no3\n", "e1\ne2\ne3\n"},
        {"kill -9 $$", 137, "", ""},
        {"kill -TERM $$", 143, "", ""},
        // Standard input is /dev/null: cat ends at once instead of waiting for a terminal.
        {"cat; readlink /proc/self/fd/0", 0, "/dev/null\n", ""},
        // Its own process group, so that a time-out can kill everything it started.
        {"[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ] && echo leader", 0, "leader\n", ""},
    };
    for (const auto& run : runs) {
        std::string out;
        std::string err;
        EXPECT_EQ(nix::runScript(run.command, out, err, 0, true), run.status) << run.command;
        EXPECT_EQ(out, run.out) << run.command;
        EXPECT_EQ(err, run.err) << run.command;
    }
}

TEST(RunScript, CommandNotFoundGives127) {
    std::string out;
    std::string err;
    EXPECT_EQ(nix::runScript("no-such-command-here", out, err, 0, true), 127);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("no-such-command-here"), std::string::npos) << err;
}

TEST(RunScript, ClearOutputEmptiesOrAppends) {
    std::string out = "old out\n";
    std::string err = "old err\n";
    EXPECT_EQ(nix::runScript("echo one; echo uno >&2", out, err, 0, false), 0);
    EXPECT_EQ(out, "old out\none\n");
    EXPECT_EQ(err, "old err\nuno\n");
    EXPECT_EQ(nix::runScript("echo two", out, err, 0, true), 0);
    EXPECT_EQ(out, "two\n");
    EXPECT_EQ(err, "");
}

// Each case would run for 30 s and then show "late" without the time-out.
TEST(RunScript, TimeOutKillsTheProcessGroup) {
    const std::vector<Case> runs = {
        {"echo early; sleep 30; echo late", 124, "early\n", ""},
        // Output closed early, the child still running.
        {"echo closing; exec >&- 2>&-; sleep 30", 124, "closing\n", ""},
        {"echo in time; exit 4", 4, "in time\n", ""},
    };
    for (const auto& run : runs) {
        std::string out;
        std::string err;
        EXPECT_EQ(nix::runScript(run.command, out, err, 1, true), run.status) << run.command;
        EXPECT_EQ(out, run.out) << run.command;
        EXPECT_EQ(err, run.err) << run.command;
    }
}

TEST(RunScript, TimeOutKillsBackgroundChildrenToo) {
    // The shell ends at once; its background child holds the pipes open and, once orphaned,
    // becomes ours to reap, so its end can be seen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::string out;
    std::string err;
    const int status = nix::runScript("sleep 30 & echo $!", out, err, 1, true);
    int sleepStatus = 0;
    const pid_t sleeper = std::atoi(out.c_str());
    const pid_t reaped = sleeper > 0 ? ::waitpid(sleeper, &sleepStatus, 0) : -1;
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(status, 124);
    ASSERT_EQ(reaped, sleeper) << out;
    EXPECT_TRUE(WIFSIGNALED(sleepStatus) && WTERMSIG(sleepStatus) == SIGKILL) << sleepStatus;
}

TEST(RunScript, CapturesLargeOutputOnBothStreamsWhole) {
    // Both writers run at once; a reader that waited for one stream to end would deadlock.
    const std::string expectedOut = numbers(1, 12000000);
    const std::string expectedErr = numbers(12000001, 23000000);
    std::string out;
    std::string err;
    EXPECT_EQ(nix::runScript("seq 1 12000000 & seq 12000001 23000000 >&2; wait", out, err, 0, true),
              0);
    EXPECT_EQ(out.size(), expectedOut.size());
    EXPECT_EQ(err.size(), expectedErr.size());
    EXPECT_TRUE(out == expectedOut) << "standard output differs";
    EXPECT_TRUE(err == expectedErr) << "standard error differs";
}

TEST(RunScript, TextWithRoomForTheWholeOutputNeverGrows) {
    // The end of the output, when the text is exactly full, costs no growth either.
    constexpr std::size_t s_size = 3 << 20;
    std::string out;
    std::string err;
    out.reserve(s_size);
    const std::size_t room = out.capacity();
    EXPECT_EQ(nix::runScript("head -c " + std::to_string(room) + " /dev/zero", out, err, 0, true),
              0);
    EXPECT_EQ(out.size(), room);
    EXPECT_EQ(out.capacity(), room);
    EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

TEST(RunScript, ChildGetsNoOtherDescriptors) {
    // A descriptor the host left inheritable must not reach the child either.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    std::string out;
    std::string err;
    EXPECT_EQ(nix::runScript("ls /proc/self/fd", out, err, 0, true), 0);
    ::close(inheritable);
    // 3 is the directory that ls itself reads.
    EXPECT_EQ(out, "0\n1\n2\n3\n");
    EXPECT_EQ(err, "");
}

TEST(RunScript, ChildStartsWithDefaultSignalHandling) {
    struct sigaction ignore = {};
    struct sigaction saved = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
    sigset_t term;
    sigset_t savedMask;
    ::sigemptyset(&term);
    ::sigaddset(&term, SIGTERM);
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &term, &savedMask), 0);

    std::string out;
    std::string err;
    const int pipeStatus = nix::runScript("kill -PIPE $$; echo survived", out, err, 0, true);
    const int termStatus = nix::runScript("kill -TERM $$; echo survived", out, err, 0, true);

    ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(pipeStatus, 128 + SIGPIPE);
    EXPECT_EQ(termStatus, 128 + SIGTERM);
}

TEST(RunScript, ExecFailureIsReportedWithItsReason) {
    // One argument longer than the kernel takes: /bin/sh exists, but execve refuses it.
    std::string out;
    std::string err;
    EXPECT_EQ(nix::runScript(std::string(200 * 1024, ':'), out, err, 0, true), 127);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "cannot run /bin/sh: Argument list too long\n");
}

TEST(RunScript, CallerKeepsItsSignalMask) {
    sigset_t term;
    sigset_t saved;
    ::sigemptyset(&term);
    ::sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &saved), 0);
    sigset_t before;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
    std::string out;
    std::string err;
    EXPECT_EQ(nix::runScript("exit 0", out, err, 1, true), 0);
    sigset_t after;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        EXPECT_EQ(::sigismember(&after, sig), ::sigismember(&before, sig)) << "signal " << sig;
}

namespace {

int s_forkSeen[2] = {-1, -1};

// A host's fork handler: it may take locks that other threads of the host hold, so it must
// never run in a process the library makes. It leaves a byte in the pipe each time it runs.
void noteFork() {
    if (s_forkSeen[1] >= 0) [[maybe_unused]]
        const ssize_t n = ::write(s_forkSeen[1], "f", 1);
}

int forksSeen() {
    char buffer[64];
    const ssize_t n = ::read(s_forkSeen[0], buffer, sizeof buffer);
    return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace

TEST(RunScript, HostForkHandlersNeverRun) {
    ASSERT_EQ(::pipe2(s_forkSeen, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::pthread_atfork(noteFork, nullptr, nullptr), 0);
    std::string out;
    std::string err;
    EXPECT_EQ(nix::runScript("echo ran", out, err, 0, true), 0);
    EXPECT_EQ(out, "ran\n");
    EXPECT_EQ(forksSeen(), 0);
    // The handler does run for a fork of the host's own.
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(forksSeen(), 1);
    ::close(s_forkSeen[0]);
    ::close(s_forkSeen[1]);
    s_forkSeen[0] = s_forkSeen[1] = -1;
}

// Runs a command with no descriptor left to open and shows what runScript gave.
[[noreturn]] void runWithoutDescriptors() {
    rlimit limit = {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit none = {3, limit.rlim_max};
    std::string out;
    std::string err = "before\n";
    ::setrlimit(RLIMIT_NOFILE, &none);
    const int status = nix::runScript("echo never", out, err, 0, false);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::cerr << "status " << status << " err [" << err << "]";
    std::exit(0);
}

TEST(RunScript, NoDescriptorLeftGivesMinusOneWithMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithoutDescriptors(), ::testing::ExitedWithCode(0),
                "status -1 err \\[before\ncannot open /dev/null: Too many open files\n\\]");
}

namespace {

std::atomic<int> s_reaped{0};

// A host handler that reaps every child it has, as daemons and event loops do.
void reapEveryChild(int) {
    const int saved = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0)
        ++s_reaped;
    errno = saved;
}

}  // namespace

// The host's SIGCHLD handling: ignoring SIGCHLD (the kernel reaps its children) or a handler
// that reaps every child with waitpid(-1). The command's status must reach the caller either
// way, and the host's own disposition is put back after each test.
class HostSigchld : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &m_saved), 0);
    }
    void TearDown() override {
        ::sigaction(SIGCHLD, &m_saved, nullptr);
        LogCapture::TearDown();
    }

    void install(void (*handler)(int)) {
        struct sigaction action = {};
        action.sa_handler = handler;
        ::sigemptyset(&action.sa_mask);
        ASSERT_EQ(::sigaction(SIGCHLD, &action, nullptr), 0);
    }

    // A child of the host's own that ends while a command runs, so that SIGCHLD arrives then.
    static void startHostChild() {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::usleep(50 * 1000);
            std::_Exit(0);
        }
    }

  private:
    struct sigaction m_saved = {};
};

TEST_F(HostSigchld, StatusReachesTheCallerWhateverTheHostDoesWithSigchld) {
    struct Setting {
        const char* name;
        void (*handler)(int);
    };
    const std::vector<Setting> settings = {{"SIG_IGN", SIG_IGN},
                                           {"reaping handler", reapEveryChild}};
    const std::vector<Case> runs = {
        {"exit 3", 3, "", ""},
        {"sleep 0.2; echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
        {"kill -TERM $$", 143, "", ""},
    };
    for (const auto& setting : settings) {
        install(setting.handler);
        s_reaped = 0;
        for (const unsigned int timeout : {0u, 30u}) {
            for (const auto& run : runs) {
                startHostChild();
                std::string out;
                std::string err;
                EXPECT_EQ(nix::runScript(run.command, out, err, timeout, true), run.status)
                    << setting.name << ", time-out " << timeout << ": " << run.command << ": "
                    << err;
                EXPECT_EQ(out, run.out) << setting.name << ": " << run.command;
                EXPECT_EQ(err, run.err) << setting.name << ": " << run.command;
            }
        }
        // Let the last host child end, so that none is left for the next setting.
        ::usleep(100 * 1000);
        if (setting.handler == reapEveryChild) {
            EXPECT_EQ(s_reaped, 6) << "the handler reaped the host's own children only";
        }
    }
    // The host's disposition is untouched by the runs.
    struct sigaction now = {};
    ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, reapEveryChild);
}

TEST_F(HostSigchld, RunCmdRecordsTheStatusUnderAnIgnoredSigchld) {
    install(SIG_IGN);
    nix::type::Job job;
    job.commandLine = "echo oops >&2; exit 3";
    nix::Schedule schedule(job, nix::Schedule::DEFAULT_TIME);
    schedule.runCmd();
    ASSERT_EQ(schedule.getJob().status.size(), 1u);
    const std::string& line = schedule.getJob().status[0];
    const std::string tail = ", Return Code: 3, stderr: 'oops\n'";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
    EXPECT_EQ(texts(nix::LogLevel::Warn).size(), 1u);
}
