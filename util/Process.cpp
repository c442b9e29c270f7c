#include "util/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

extern char** environ;

namespace nix::detail {

namespace {

constexpr std::size_t s_readSize = 64 * 1024;
// How often a child that closed its output early is checked while a time-out runs.
constexpr int s_waitStepMs = 10;

using Clock = std::chrono::steady_clock;

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

void appendError(std::string& err, const std::string& what, int code) {
    err += what;
    err += ": ";
    err += std::strerror(code);
    err += '\n';
}

// The spawn attributes and file actions, released whatever path the start takes.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawnattr_destroy(&m_attributes);
        ::posix_spawn_file_actions_destroy(&m_actions);
    }

    // 0 or an error number.
    int prepare(int input, int output, int error) {
        int rc = ::posix_spawn_file_actions_adddup2(&m_actions, input, STDIN_FILENO);
        if (!rc)
            rc = ::posix_spawn_file_actions_adddup2(&m_actions, output, STDOUT_FILENO);
        if (!rc)
            rc = ::posix_spawn_file_actions_adddup2(&m_actions, error, STDERR_FILENO);
        // Our own descriptors are close-on-exec; this also keeps the host's inheritable ones out.
        if (!rc)
            rc = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
        // A host that ignores or blocks signals (SIGPIPE, SIGHUP) must not pass that on.
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        if (!rc)
            rc = ::posix_spawnattr_setsigmask(&m_attributes, &none);
        if (!rc)
            rc = ::posix_spawnattr_setsigdefault(&m_attributes, &all);
        if (!rc)
            rc = ::posix_spawnattr_setpgroup(&m_attributes, 0);
        if (!rc)
            rc = ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP |
                                                               POSIX_SPAWN_SETSIGMASK |
                                                               POSIX_SPAWN_SETSIGDEF);
        return rc;
    }

    int spawn(pid_t& pid, const std::vector<std::string>& argv, bool searchPath) {
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        auto start = searchPath ? ::posix_spawnp : ::posix_spawn;
        return start(&pid, args[0], &m_actions, &m_attributes, args.data(), environ);
    }

  private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Errors of the process creation itself, as opposed to those of executing the program.
bool isResourceError(int code) {
    return code == EAGAIN || code == ENOMEM || code == ENOSYS;
}

pid_t waitFor(pid_t pid, int& status, int options) {
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, options);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int shellStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// One read from a ready pipe; false once it is closed (or failed, which ends it too).
bool readSome(int fd, std::string& into, char* buffer) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, s_readSize);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        return false;
    }
}

// Reads what a killed group left in the pipe without waiting for writers that escaped it.
void drain(Fd& fd, std::string& into, char* buffer) {
    if (fd.get() < 0)
        return;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, s_readSize);
        if (n > 0)
            into.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    fd.reset();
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
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) < 0) {
        appendError(err, "cannot make a pipe", errno);
        return -1;
    }
    Fd outRead(outPipe[0]);
    Fd outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) < 0) {
        appendError(err, "cannot make a pipe", errno);
        return -1;
    }
    Fd errRead(errPipe[0]);
    Fd errWrite(errPipe[1]);

    pid_t pid = -1;
    {
        SpawnSetup setup;
        int rc = setup.prepare(input.get(), outWrite.get(), errWrite.get());
        if (rc) {
            appendError(err, "cannot prepare a process", rc);
            return -1;
        }
        rc = setup.spawn(pid, argv, searchPath);
        if (rc) {
            appendError(err, "cannot run " + argv[0], rc);
            return isResourceError(rc) ? -1 : 127;
        }
    }
    // Only the child may hold the write ends, or the reads below would never see their end.
    input.reset();
    outWrite.reset();
    errWrite.reset();

    const bool timed = timeoutSeconds > 0;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    auto remainingMs = [&deadline] {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
    };
    bool timedOut = false;
    const auto buffer = std::make_unique<char[]>(s_readSize);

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
            if (fds[i].revents && !readSome(fds[i].fd, *texts[i], buffer.get()))
                pipes[i]->reset();
    }

    int status = 0;
    if (!timedOut) {
        if (!timed) {
            if (waitFor(pid, status, 0) < 0) {
                appendError(err, "cannot wait for " + argv[0], errno);
                return -1;
            }
            return shellStatus(status);
        }
        // The output is closed but the child may run on: wait for it only until the deadline.
        for (;;) {
            pid_t done = waitFor(pid, status, WNOHANG);
            if (done < 0) {
                appendError(err, "cannot wait for " + argv[0], errno);
                return -1;
            }
            if (done == pid)
                return shellStatus(status);
            int left = remainingMs();
            if (left == 0)
                break;
            ::poll(nullptr, 0, std::min(left, s_waitStepMs));
        }
    }
    ::kill(-pid, SIGKILL);
    waitFor(pid, status, 0);
    drain(outRead, out, buffer.get());
    drain(errRead, err, buffer.get());
    return 124;
}

}  // namespace nix::detail
