#include "util/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern char** environ;

#include "common/File.h"
#include "util/PipeRead.h"

namespace nix::detail {

namespace {

// The pipe size asked for: a large pipe lets a fast writer run ahead with few wake-ups on
// either side.
constexpr int s_pipeSize = 1 << 20;

using Clock = std::chrono::steady_clock;

using Fd = FileDescriptor;

void appendError(std::string& err, const std::string& what, int code) {
    err += what;
    err += ": ";
    err += std::strerror(code);
    err += '\n';
}

// Errors of the process creation itself, as opposed to those of executing the program.
bool isResourceError(int code) {
    return code == EAGAIN || code == ENOMEM || code == ENOSYS;
}

// The program that a PATH search finds for name, looked up before the child starts, since the
// child may not allocate. The empty text when there is none.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string_view rest = path && *path ? path : "/bin:/usr/bin";
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        const std::string candidate =
            (directory.empty() ? std::string(".") : std::string(directory)) + "/" + name;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

// Two processes start a command. The command itself must exec, and exec gives every process the
// exit signal SIGCHLD again, so a host that ignores SIGCHLD or reaps every child with
// waitpid(-1) would take its status. So our own child is a small watcher that never execs: it
// is started with an exit signal of 0, which on every kernel makes it a child that waitpid(-1)
// never sees and that is never reaped for us; we wait for it by its pid (__WALL). The watcher
// starts the command and waits for its end without reaping it, so that its number and its
// process group stay taken, and a time-out's kill can hit nothing else, until we tell it to go
// ahead; then it reaps the command and ends with the command's status as a shell reports it.
// Everything between us and the watcher goes through two pipes: it reports the command's start
// and end, we give the go-ahead. No pidfd or other newer call is needed, so this runs on every
// kernel from 3.10 on.
//
// Both share our memory (no copy of a large host, no copy-on-write faults for the texts we
// fill) and run on stacks of their own. They use raw system calls only: glibc's wrappers set
// errno, which lives in the storage of the thread that runs us, and may take locks.

// The kernel's own sigaction layout, for the raw call.
struct KernelSigaction {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

// What the watcher tells us once the command has exec'd or failed to. A single byte follows
// when the command has ended.
struct StartReport {
    long pid;      // the command's process, 0 when none was made
    long failure;  // the error number that kept it from running, 0 when it runs
};

// Everything both processes need, made before the watcher starts; it outlives the watcher.
struct ChildStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    int input;
    int output;
    int error;
    int report;           // the watcher's end of the report pipe
    int goAhead;          // the watcher's end of the go-ahead pipe
    long lastDescriptor;  // the last one closed where neither close_range nor /proc serves
    char* commandStack;   // the top of the command's stack until exec
    long failure;         // the command's error number when exec failed
};

__attribute__((always_inline)) inline long rawCall(long number, long a = 0, long b = 0, long c = 0,
                                                   long d = 0, long e = 0) {
    long result;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return result;
}

}  // namespace

// clone on a fresh stack, running fn(arg) in the child and ending it with fn's result; the
// parent gets the child's pid or -errno. (The system call returns in the child on the new
// stack, so the child's side has to be written out here, as glibc's clone does.)
extern "C" long agentmodelCloneOnStack(unsigned long flags, char* stackTop, int (*fn)(void*),
                                       void* arg);
asm(R"(
    .pushsection .text
    .p2align 4
    .type agentmodelCloneOnStack, @function
agentmodelCloneOnStack:
    sub $16, %rsi
    mov %rdx, 8(%rsi)
    mov %rcx, 0(%rsi)
    mov $56, %eax
    xor %edx, %edx
    xor %r10d, %r10d
    xor %r8d, %r8d
    syscall
    test %rax, %rax
    jnz 1f
    xor %ebp, %ebp
    pop %rdi
    pop %rax
    call *%rax
    mov %eax, %edi
    mov $60, %eax
    syscall
    hlt
1:
    ret
    .size agentmodelCloneOnStack, .-agentmodelCloneOnStack
    .popsection
)");

namespace {

#ifndef SYS_close_range
#define SYS_close_range 436
#endif

constexpr long s_lastSignal = 64;
// The descriptors the watcher keeps: the command's three streams and the two report pipes.
constexpr int s_kept = 5;
using Kept = int[s_kept];

#define AGENTMODEL_RAW __attribute__((no_sanitize("address", "undefined")))

AGENTMODEL_RAW bool isKept(long fd, const Kept& keep) {
    for (int i = 0; i < s_kept; ++i)
        if (keep[i] == fd)
            return true;
    return false;
}

// The descriptor number a /proc/self/fd entry names, or -1 ("." and "..").
AGENTMODEL_RAW long entryNumber(const char* name) {
    long fd = 0;
    if (*name < '0' || *name > '9')
        return -1;
    for (; *name >= '0' && *name <= '9'; ++name)
        fd = fd * 10 + (*name - '0');
    return fd;
}

// Closes every descriptor but those kept (ascending, all above -1). close_range where the
// kernel has it (5.9 on) and allows it; else the list that /proc/self/fd gives; else every number
// up to last, the soft limit on descriptors read before we started.
AGENTMODEL_RAW void closeAllBut(const Kept& keep, long last) {
    long from = 0;
    bool closed = true;
    for (int i = 0; i < s_kept && closed; ++i) {
        if (keep[i] > from)
            closed = rawCall(SYS_close_range, from, keep[i] - 1, 0) == 0;
        from = keep[i] + 1;
    }
    if (closed && rawCall(SYS_close_range, from, ~0U, 0) == 0)
        return;
    const long directory = rawCall(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/proc/self/fd"),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        alignas(dirent64) char entries[2048];
        long n;
        while ((n = rawCall(SYS_getdents64, directory, reinterpret_cast<long>(entries),
                            sizeof entries)) > 0) {
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const long fd = entryNumber(entry->d_name);
                if (fd >= 0 && fd != directory && !isKept(fd, keep))
                    rawCall(SYS_close, fd);
            }
        }
        rawCall(SYS_close, directory);
        if (n == 0)
            return;
    }
    for (long fd = 0; fd <= last; ++fd)
        if (!isKept(fd, keep))
            rawCall(SYS_close, fd);
}

// The command, on its own stack in our memory until exec, while the watcher waits (vfork). It
// has only the kept descriptors, and all but its three streams close at exec.
AGENTMODEL_RAW int runCommand(void* argument) {
    auto* start = static_cast<ChildStart*>(argument);
    rawCall(SYS_setpgid, 0, 0);
    // Signals that came while we still belonged to the host's process group (or, during the
    // clone, to the watcher's) were meant for that group, not for a command that runs in a group
    // of its own: they are dropped before the mask opens, as ignoring a signal drops it.
    unsigned long pending = 0;
    rawCall(SYS_rt_sigpending, reinterpret_cast<long>(&pending), sizeof pending);
    const KernelSigaction ignore{reinterpret_cast<void*>(SIG_IGN), 0, nullptr, 0};
    const KernelSigaction standard{};  // SIG_DFL
    for (long sig = 1; sig <= s_lastSignal && pending != 0; ++sig) {
        if (pending & (1UL << (sig - 1))) {
            rawCall(SYS_rt_sigaction, sig, reinterpret_cast<long>(&ignore), 0, sizeof ignore.mask);
            rawCall(SYS_rt_sigaction, sig, reinterpret_cast<long>(&standard), 0,
                    sizeof standard.mask);
        }
    }
    // Our descriptors sit above 2, so none of these overwrites another.
    long rc = rawCall(SYS_dup2, start->input, STDIN_FILENO);
    if (rc >= 0)
        rc = rawCall(SYS_dup2, start->output, STDOUT_FILENO);
    if (rc >= 0)
        rc = rawCall(SYS_dup2, start->error, STDERR_FILENO);
    // The dispositions are the defaults already (the watcher's); the mask empties at last.
    const unsigned long none = 0;
    if (rc >= 0)
        rawCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    if (rc >= 0)
        rc = rawCall(SYS_execve, reinterpret_cast<long>(start->program),
                     reinterpret_cast<long>(start->argv), reinterpret_cast<long>(start->envp));
    start->failure = -rc;
    return 127;
}

// Waits for the child pid to end (options: WEXITED, with WNOWAIT to leave it unreaped).
AGENTMODEL_RAW void waitFor(long pid, siginfo_t& info, long options) {
    info.si_code = 0;  // set field by field: no library call here, not even memset
    info.si_status = 0;
    while (rawCall(SYS_waitid, P_PID, pid, reinterpret_cast<long>(&info), options, 0) == -EINTR) {
    }
}

// The watcher. Every signal stays blocked in it (as we blocked them to start it), and every
// disposition goes back to the default, so that an ignored SIGCHLD of the host cannot reap the
// command before the watcher has its status.
AGENTMODEL_RAW int watchCommand(void* argument) {
    auto* start = static_cast<ChildStart*>(argument);
    const KernelSigaction standard{};  // SIG_DFL
    for (long sig = 1; sig <= s_lastSignal; ++sig)
        rawCall(SYS_rt_sigaction, sig, reinterpret_cast<long>(&standard), 0, sizeof standard.mask);
    // None of the host's descriptors stays with us or reaches the command: a pipe the host
    // closes must show its end at once, whatever runs here.
    Kept keep = {start->input, start->output, start->error, start->report, start->goAhead};
    for (int i = 1; i < s_kept; ++i)
        for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) {
            const int moved = keep[j];
            keep[j] = keep[j - 1];
            keep[j - 1] = moved;
        }
    closeAllBut(keep, start->lastDescriptor);

    const long pid = agentmodelCloneOnStack(CLONE_VM | CLONE_VFORK | SIGCHLD, start->commandStack,
                                            runCommand, start);
    const StartReport report{pid > 0 ? pid : 0, pid < 0 ? -pid : start->failure};
    rawCall(SYS_write, start->report, reinterpret_cast<long>(&report), sizeof report);
    // Only the command may hold the write ends, or our reads would never see the pipes' end.
    rawCall(SYS_close, start->input);
    rawCall(SYS_close, start->output);
    rawCall(SYS_close, start->error);
    if (pid <= 0)
        return 127;
    siginfo_t info;
    waitFor(pid, info, WEXITED | WNOWAIT);
    const char ended = 0;
    rawCall(SYS_write, start->report, reinterpret_cast<long>(&ended), 1);
    // The go-ahead is a byte; our end of the pipe (should we be the last) ends the wait too.
    char byte;
    while (rawCall(SYS_read, start->goAhead, reinterpret_cast<long>(&byte), 1) == -EINTR) {
    }
    waitFor(pid, info, WEXITED);
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;  // killed or dumped
}

// A pipe whose ends sit above the standard streams; false with errno set.
bool makePipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) < 0)
        return false;
    ends[0] = aboveStandardStreams(ends[0]);
    ends[1] = aboveStandardStreams(ends[1]);
    if (ends[0] < 0 || ends[1] < 0) {
        const int code = errno;
        for (int i = 0; i < 2; ++i)
            if (ends[i] >= 0)
                ::close(ends[i]);
        errno = code;
        return false;
    }
    return true;
}

// The highest descriptor number that may be open, for the slowest way of closing them all.
long lastDescriptor() {
    constexpr rlim_t s_most = 1 << 20;  // the kernel's default ceiling (fs.nr_open)
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > s_most)
        return static_cast<long>(s_most) - 1;
    return static_cast<long>(limit.rlim_cur) - 1;
}

// Our child and the memory both processes run on. Whatever way runProcess leaves (a thread
// cancelled in a read or poll included), the command is killed unless it has ended, and the
// watcher has ended before that memory and the ChildStart it reads go away.
class Watcher {
  public:
    Watcher() = default;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher() {
        if (m_watcher > 0 && !m_reaped) {
            if (!m_ended)
                kill();
            finish();
        }
        if (m_stack != MAP_FAILED)
            ::munmap(m_stack, s_stacksSize);
    }

    // 0 or an error number; then command() names the command's process, or failure() why it
    // did not run. No cancellation point: a thread cancelled here would leave a command running
    // that nobody reads or kills (the C library's spawn does the same).
    int start(ChildStart& start) {
        int cancelState = 0;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
        const int code = launch(start);
        ::pthread_setcancelstate(cancelState, nullptr);
        return code;
    }

    pid_t command() const { return m_command; }
    int failure() const { return m_failure; }

    // Waits up to timeoutMs (-1: without end) for the command to end; false when the time ran
    // out first. (Should the wait itself fail, finish() waits.)
    bool waitForEnd(int timeoutMs) {
        while (!m_ended) {
            pollfd report{m_report.get(), POLLIN, 0};
            const int ready = ::poll(&report, 1, timeoutMs);
            if (ready == 0)
                return false;
            if (ready < 0 && errno == EINTR)
                continue;
            char ended;
            // The watcher's end (should it have been killed) ends the wait as well.
            if (ready < 0 || ::read(m_report.get(), &ended, 1) >= 0 || errno != EINTR)
                m_ended = true;
        }
        return true;
    }

    // The whole group of the command, and the command itself should it have left its group.
    // Its number and group stay taken until finish(), so nothing else can be hit.
    void kill() const {
        if (m_command > 0) {
            ::kill(-m_command, SIGKILL);
            ::kill(m_command, SIGKILL);
        }
    }

    // Lets the watcher reap the command and waits for the watcher's end: the command's status as
    // a shell reports it, or -1 with errno set when it cannot be had. The command has ended or
    // been killed, so this is short, and no cancellation point: it also runs while a cancelled
    // thread unwinds.
    int finish() {
        int cancelState = 0;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
        sendGoAhead();
        m_goAhead.reset();
        int status = 0;
        pid_t rc;
        while ((rc = ::waitpid(m_watcher, &status, __WALL)) < 0 && errno == EINTR) {
        }
        const int code = errno;
        ::pthread_setcancelstate(cancelState, nullptr);
        if (rc < 0) {
            errno = code;
            return -1;
        }
        m_reaped = true;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
    }

  private:
    // The watcher's stack above, the command's below: both only make system calls.
    static constexpr std::size_t s_stacksSize = 64 * 1024;

    // A watcher that is already gone (its own start failed, or somebody killed it) has closed
    // its end: the SIGPIPE of that write must not reach the host, so it is taken back.
    void sendGoAhead() {
        if (m_goAhead.get() < 0)
            return;
        sigset_t pipeSignal;
        sigset_t saved;
        ::sigemptyset(&pipeSignal);
        ::sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
        sigset_t before;
        ::sigpending(&before);
        const char go = 1;
        ssize_t sent;
        while ((sent = ::write(m_goAhead.get(), &go, 1)) < 0 && errno == EINTR) {
        }
        if (sent < 0 && errno == EPIPE && !::sigismember(&before, SIGPIPE)) {
            const timespec now{};
            ::sigtimedwait(&pipeSignal, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }

    int launch(ChildStart& start) {
        m_stack = ::mmap(nullptr, s_stacksSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (m_stack == MAP_FAILED)
            return errno;
        int report[2];
        if (!makePipe(report))
            return errno;
        m_report.reset(report[0]);
        Fd reportWrite(report[1]);
        int goAhead[2];
        if (!makePipe(goAhead))
            return errno;
        Fd goAheadRead(goAhead[0]);
        m_goAhead.reset(goAhead[1]);
        start.report = reportWrite.get();
        start.goAhead = goAheadRead.get();
        start.lastDescriptor = lastDescriptor();
        start.commandStack = static_cast<char*>(m_stack) + s_stacksSize / 2;

        // No handler of the host may run in a process that shares our memory.
        sigset_t all;
        sigset_t saved;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved);
        const long pid = agentmodelCloneOnStack(
            CLONE_VM, static_cast<char*>(m_stack) + s_stacksSize, watchCommand, &start);
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        if (pid < 0)
            return static_cast<int>(-pid);
        m_watcher = static_cast<pid_t>(pid);
        reportWrite.reset();
        goAheadRead.reset();

        StartReport got{};
        std::size_t done = 0;
        while (done < sizeof got) {
            const ssize_t n =
                ::read(m_report.get(), reinterpret_cast<char*>(&got) + done, sizeof got - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done < sizeof got)
            got = {0, ECHILD};  // the watcher died before it could tell
        m_command = static_cast<pid_t>(got.pid);
        m_failure = static_cast<int>(got.failure);
        m_ended = m_command <= 0;
        return 0;
    }

    void* m_stack = MAP_FAILED;
    pid_t m_watcher = 0;
    Fd m_report;   // our end: the start report, then a byte when the command has ended
    Fd m_goAhead;  // our end: a byte lets the watcher reap the command
    pid_t m_command = 0;
    int m_failure = 0;
    bool m_ended = false;
    bool m_reaped = false;
};

// Reads what a killed group left in the pipe without waiting for writers that escaped it.
void drain(Fd& fd, std::string& into) {
    if (fd.get() < 0)
        return;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    for (std::size_t had = into.size(); readSome(fd.get(), into) && into.size() > had;)
        had = into.size();
    fd.reset();
}

// A pipe for a command's output, with the larger size where the user's pipe limit allows.
bool makeOutputPipe(int ends[2]) {
    if (!makePipe(ends))
        return false;
    ::fcntl(ends[0], F_SETPIPE_SZ, s_pipeSize);
    return true;
}

}  // namespace

int runProcess(const std::vector<std::string>& argv, bool searchPath, std::string& out,
               std::string& err, unsigned int timeoutSeconds) {
    if (argv.empty()) {
        appendError(err, "cannot run a program without a name", EINVAL);
        return -1;
    }
    Fd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) {
        appendError(err, "cannot open /dev/null", errno);
        return -1;
    }
    int outPipe[2];
    if (!makeOutputPipe(outPipe)) {
        appendError(err, "cannot make a pipe", errno);
        return -1;
    }
    Fd outRead(outPipe[0]);
    Fd outWrite(outPipe[1]);
    int errPipe[2];
    if (!makeOutputPipe(errPipe)) {
        appendError(err, "cannot make a pipe", errno);
        return -1;
    }
    Fd errRead(errPipe[0]);
    Fd errWrite(errPipe[1]);

    const std::string program = searchPath ? findProgram(argv[0]) : argv[0];
    if (program.empty()) {
        appendError(err, "cannot run " + argv[0], ENOENT);
        return 127;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ChildStart start{program.c_str(),
                     args.data(),
                     environ,
                     input.get(),
                     outWrite.get(),
                     errWrite.get(),
                     -1,
                     -1,
                     0,
                     nullptr,
                     0};
    Watcher child;
    if (const int code = child.start(start)) {
        appendError(err, "cannot run " + argv[0], code);
        return -1;
    }
    // Only the command may hold the write ends, or the reads below would never see their end.
    input.reset();
    outWrite.reset();
    errWrite.reset();
    if (child.failure() != 0) {
        child.finish();
        appendError(err, "cannot run " + argv[0], child.failure());
        return isResourceError(child.failure()) ? -1 : 127;
    }

    const bool timed = timeoutSeconds > 0;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    auto remainingMs = [&] {
        if (!timed)
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
    };
    bool timedOut = false;

    while (outRead.get() >= 0 || errRead.get() >= 0) {
        if (remainingMs() == 0) {
            timedOut = true;
            break;
        }
        pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, remainingMs());
        if (ready < 0 && errno != EINTR) {
            // Not expected with valid descriptors; stop waiting on output rather than spin.
            appendError(err, "cannot wait for output", errno);
            break;
        }
        if (ready <= 0)
            continue;
        Fd* pipes[2] = {&outRead, &errRead};
        std::string* texts[2] = {&out, &err};
        for (int i = 0; i < 2; ++i)
            if (fds[i].revents && !readSome(fds[i].fd, *texts[i]))
                pipes[i]->reset();
    }

    // The output is closed but the command may run on: with a time-out, wait for it only until
    // the deadline.
    if (!timedOut)
        timedOut = !child.waitForEnd(remainingMs());
    if (timedOut)
        child.kill();
    const int status = child.finish();
    if (status < 0) {
        appendError(err, "cannot wait for " + argv[0], errno);
        return -1;
    }
    if (!timedOut)
        return status;
    drain(outRead, out);
    drain(errRead, err);
    return 124;
}

}  // namespace nix::detail
