#include "util/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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

namespace nix::detail {

namespace {

// What a read asks for when the pipe cannot say how much it holds, and the pipe size asked for:
// a large pipe lets a fast writer run ahead with few wake-ups on either side.
constexpr std::size_t s_smallRead = 64 * 1024;
constexpr int s_pipeSize = 1 << 20;
// How much a text grows at once: each step copies what it holds and touches fresh pages, so a
// large output grows in few, large steps. Room that is never written costs no memory.
constexpr std::size_t s_growth = 4;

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
// is started with an exit signal of 0, which makes it a child that waitpid(-1) never sees and
// that is never reaped for us, and is waited for through its pidfd alone. The watcher starts the
// command, waits for it and ends with the command's status as a shell reports it.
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

// What the watcher tells us once the command has exec'd or failed to.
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
    int report;          // the watcher's end of the report pipe
    char* commandStack;  // the top of the command's stack until exec
    long failure;        // the command's error number when exec failed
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
extern "C" long agentmodelCloneOnStack(unsigned long flags, char* stackTop, int* parentTid,
                                       int (*fn)(void*), void* arg);
asm(R"(
    .pushsection .text
    .p2align 4
    .type agentmodelCloneOnStack, @function
agentmodelCloneOnStack:
    sub $16, %rsi
    mov %rcx, 8(%rsi)
    mov %r8, 0(%rsi)
    mov $56, %eax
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

constexpr long s_lastSignal = 64;

// The command, on its own stack in our memory until exec, while the watcher waits (vfork).
__attribute__((no_sanitize("address", "undefined"))) int runCommand(void* argument) {
    auto* start = static_cast<ChildStart*>(argument);
    rawCall(SYS_setpgid, 0, 0);
    // Our descriptors sit above 2, so none of these overwrites another.
    long rc = rawCall(SYS_dup2, start->input, STDIN_FILENO);
    if (rc >= 0)
        rc = rawCall(SYS_dup2, start->output, STDOUT_FILENO);
    if (rc >= 0)
        rc = rawCall(SYS_dup2, start->error, STDERR_FILENO);
    if (rc >= 0 && rawCall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0) {
        // Kernels before 5.9: ours are close-on-exec, the host's inheritable ones go here.
        for (long fd = STDERR_FILENO + 1; fd < 4096; ++fd)
            rawCall(SYS_close, fd);
    }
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

// The watcher. Every signal stays blocked in it (as we blocked them to start it), and every
// disposition goes back to the default, so that an ignored SIGCHLD of the host cannot reap the
// command before the watcher has its status.
__attribute__((no_sanitize("address", "undefined"))) int watchCommand(void* argument) {
    auto* start = static_cast<ChildStart*>(argument);
    const KernelSigaction standard{};  // SIG_DFL
    for (long sig = 1; sig <= s_lastSignal; ++sig)
        rawCall(SYS_rt_sigaction, sig, reinterpret_cast<long>(&standard), 0, sizeof standard.mask);
    const long pid = agentmodelCloneOnStack(CLONE_VM | CLONE_VFORK | SIGCHLD, start->commandStack,
                                            nullptr, runCommand, start);
    const StartReport report{pid > 0 ? pid : 0, pid < 0 ? -pid : start->failure};
    rawCall(SYS_write, start->report, reinterpret_cast<long>(&report), sizeof report);
    // Nothing of ours stays open here, or our reads would never see the pipes' end.
    if (rawCall(SYS_close_range, 0, ~0U, 0) != 0)
        for (long fd = 0; fd < 4096; ++fd)
            rawCall(SYS_close, fd);
    if (pid <= 0)
        return 127;
    siginfo_t info;  // set field by field: no library call here, not even memset
    info.si_code = 0;
    info.si_status = 0;
    for (;;) {
        const long rc = rawCall(SYS_waitid, P_PID, pid, reinterpret_cast<long>(&info), WEXITED, 0);
        if (rc != -EINTR)
            break;
    }
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;  // killed or dumped
}

// Our child and the memory both processes run on. Whatever way runProcess leaves, the watcher
// has ended before that memory and the ChildStart it reads go away.
class Watcher {
  public:
    Watcher() = default;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher() {
        if (m_watcher > 0 && !m_reaped) {
            kill();
            siginfo_t info;
            wait(info);
        }
        if (m_stack != MAP_FAILED)
            ::munmap(m_stack, s_stacksSize);
    }

    // 0 or an error number; then command() names the command's process, or failure() why it
    // did not run.
    int start(ChildStart& start) {
        m_stack = ::mmap(nullptr, s_stacksSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (m_stack == MAP_FAILED)
            return errno;
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return errno;
        Fd reportRead(report[0]);
        Fd reportWrite(report[1]);
        if (reportRead.get() < 0 || reportWrite.get() < 0)
            return errno;
        start.report = reportWrite.get();
        start.commandStack = static_cast<char*>(m_stack) + s_stacksSize / 2;

        // No handler of the host may run in a process that shares our memory.
        sigset_t all;
        sigset_t saved;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved);
        int pidfd = -1;
        const long pid = agentmodelCloneOnStack(CLONE_VM | CLONE_PIDFD,
                                                static_cast<char*>(m_stack) + s_stacksSize, &pidfd,
                                                watchCommand, &start);
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        if (pid < 0)
            return static_cast<int>(-pid);
        m_watcher = static_cast<pid_t>(pid);
        m_pidfd.reset(pidfd);
        const int pidfdFailure = errno;
        reportWrite.reset();

        StartReport got{};
        std::size_t done = 0;
        while (done < sizeof got) {
            const ssize_t n =
                ::read(reportRead.get(), reinterpret_cast<char*>(&got) + done, sizeof got - done);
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
        // Without its pidfd (no descriptor left above 2) the watcher is still waited for, by pid.
        return m_pidfd.get() < 0 ? pidfdFailure : 0;
    }

    pid_t command() const { return m_command; }
    int failure() const { return m_failure; }
    int pidfd() const { return m_pidfd.get(); }

    // The whole group of the command, and the command itself should it have left its group.
    void kill() const {
        if (m_command > 0) {
            ::kill(-m_command, SIGKILL);
            ::kill(m_command, SIGKILL);
        }
    }

    // Waits for the watcher's end; false with errno set when it cannot.
    bool wait(siginfo_t& info) {
        for (;;) {
            info = {};
            const bool byPidfd = m_pidfd.get() >= 0;
            const id_t id = static_cast<id_t>(byPidfd ? m_pidfd.get() : m_watcher);
            if (::waitid(byPidfd ? P_PIDFD : P_PID, id, &info, WEXITED | __WALL) == 0) {
                m_reaped = true;
                return true;
            }
            if (errno != EINTR)
                return false;
        }
    }

  private:
    // The watcher's stack above, the command's below: both only make system calls.
    static constexpr std::size_t s_stacksSize = 64 * 1024;

    void* m_stack = MAP_FAILED;
    pid_t m_watcher = 0;
    Fd m_pidfd;
    pid_t m_command = 0;
    int m_failure = 0;
    bool m_reaped = false;
};

int shellStatus(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED:
            return info.si_status;
        case CLD_KILLED:
        case CLD_DUMPED:
            return 128 + info.si_status;
        default:
            return -1;
    }
}

// One read from a ready pipe straight into the text, sized by what the pipe holds, so that a
// large output is neither copied out of a buffer nor grown in small steps. false once the pipe
// is closed (or failed, which ends it too).
bool readSome(int fd, std::string& into) {
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &pending) != 0 || pending <= 0)
        pending = static_cast<int>(s_smallRead);
    const std::size_t used = into.size();
    const std::size_t wanted = used + static_cast<std::size_t>(pending);
    if (wanted > into.capacity())
        into.reserve(std::max(wanted, s_growth * into.capacity()));
    into.resize(wanted);
    for (;;) {
        const ssize_t n = ::read(fd, into.data() + used, static_cast<std::size_t>(pending));
        into.resize(used + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n > 0)
            return true;
        if (n < 0 && errno == EINTR) {
            into.resize(used + static_cast<std::size_t>(pending));
            continue;
        }
        return n < 0 && errno == EAGAIN;
    }
}

// Reads what a killed group left in the pipe without waiting for writers that escaped it.
void drain(Fd& fd, std::string& into) {
    if (fd.get() < 0)
        return;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    while (readSome(fd.get(), into)) {
        int pending = 0;
        if (::ioctl(fd.get(), FIONREAD, &pending) != 0 || pending <= 0)
            break;
    }
    fd.reset();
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
    // Only a larger size helps; a refusal (over the user's pipe limit) keeps the default.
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
    if (!makePipe(outPipe)) {
        appendError(err, "cannot make a pipe", errno);
        return -1;
    }
    Fd outRead(outPipe[0]);
    Fd outWrite(outPipe[1]);
    int errPipe[2];
    if (!makePipe(errPipe)) {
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
    siginfo_t info{};
    if (child.failure() != 0) {
        child.wait(info);
        appendError(err, "cannot run " + argv[0], child.failure());
        return isResourceError(child.failure()) ? -1 : 127;
    }

    const bool timed = timeoutSeconds > 0;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    auto remainingMs = [&deadline] {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
    };
    bool timedOut = false;

    while (outRead.get() >= 0 || errRead.get() >= 0) {
        if (timed && remainingMs() == 0) {
            timedOut = true;
            break;
        }
        pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, timed ? remainingMs() : -1);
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
    // the deadline (the watcher's pidfd becomes readable when it ends, right after the command).
    while (timed && !timedOut) {
        pollfd watcher{child.pidfd(), POLLIN, 0};
        const int ready = ::poll(&watcher, 1, remainingMs());
        if (ready > 0)
            break;
        if (ready == 0)
            timedOut = true;
        else if (errno != EINTR)
            break;
    }
    if (timedOut)
        child.kill();
    if (!child.wait(info)) {
        appendError(err, "cannot wait for " + argv[0], errno);
        return -1;
    }
    if (!timedOut)
        return shellStatus(info);
    drain(outRead, out);
    drain(errRead, err);
    return 124;
}

}  // namespace nix::detail
