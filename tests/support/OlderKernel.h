#pragma once

// Makes the calling process look like an older kernel, or a sandbox that refuses newer calls:
// a seccomp filter answers the chosen system calls with an error, as a kernel without them does.
// The filter stays for the life of the process and its children, so a test installs it in a
// child process of its own.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x1000
#endif
#ifndef P_PIDFD
#define P_PIDFD 3
#endif
#ifndef SYS_clone3
#define SYS_clone3 435
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

// What a kernel lacks. Each call that is refused fails with the error number given.
struct OlderKernel {
    const char* name;
    bool clonePidfd;      // clone with CLONE_PIDFD refused (EINVAL), as where the flag is unknown
    bool waitidPidfd;     // waitid(P_PIDFD, ...) refused (EINVAL), as before 5.4
    bool closeRange;      // close_range refused (ENOSYS), as before 5.9
    int closeRangeError;  // the error close_range gives: ENOSYS, or EPERM for a sandbox
    bool pidfdCalls;      // clone3, pidfd_open and pidfd_send_signal refused (ENOSYS)
};

inline const std::vector<OlderKernel>& olderKernels() {
    static const std::vector<OlderKernel> kernels = {
        {"3.10 (no pidfds, no close_range)", true, true, true, ENOSYS, true},
        {"5.3 (pidfds, no waitid(P_PIDFD), no close_range)", false, true, true, ENOSYS, true},
        {"5.8 (no close_range)", false, false, true, ENOSYS, false},
        {"a sandbox refusing close_range", false, false, true, EPERM, false},
    };
    return kernels;
}

namespace olderkernel {

inline sock_filter statement(std::uint16_t code, std::uint32_t k) {
    return BPF_STMT(code, k);
}
inline sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t yes, std::uint8_t no) {
    return BPF_JUMP(code, k, yes, no);
}

constexpr std::uint32_t s_nr = offsetof(seccomp_data, nr);
constexpr std::uint32_t s_arch = offsetof(seccomp_data, arch);
// The low 32 bits of the first argument (little-endian).
constexpr std::uint32_t s_arg0 = offsetof(seccomp_data, args);

// Appends: when the call is nr, answer error.
inline void refuse(std::vector<sock_filter>& program, long nr, int error) {
    program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)));
}

// Appends: the call nr fails with error when its first argument matches value (test BPF_JEQ:
// equals it; BPF_JSET: has one of its bits); other calls nr are allowed.
inline void refuseWithFirstArgument(std::vector<sock_filter>& program, long nr, std::uint16_t test,
                                    std::uint32_t value, int error) {
    program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4));
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, s_arg0));
    program.push_back(jump(BPF_JMP | test | BPF_K, value, 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)));
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
}

// Appends: a clone whose flags hold flag fails with error.
inline void refuseClone(std::vector<sock_filter>& program, std::uint32_t flag, int error) {
    refuseWithFirstArgument(program, SYS_clone, BPF_JSET, flag, error);
}

inline std::vector<sock_filter> checkedArchitecture() {
    return {
        statement(BPF_LD | BPF_W | BPF_ABS, s_arch),
        jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, s_nr),
    };
}

inline bool install(std::vector<sock_filter> program) {
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace olderkernel

// Installs the filter for kernel in the calling process; false when the kernel refuses it.
inline bool becomeOlderKernel(const OlderKernel& kernel) {
    using namespace olderkernel;
    std::vector<sock_filter> program = checkedArchitecture();
    if (kernel.pidfdCalls) {
        refuse(program, SYS_clone3, ENOSYS);
        refuse(program, SYS_pidfd_open, ENOSYS);
        refuse(program, SYS_pidfd_send_signal, ENOSYS);
    }
    if (kernel.closeRange)
        refuse(program, SYS_close_range, kernel.closeRangeError);
    if (kernel.clonePidfd)
        refuseClone(program, CLONE_PIDFD, EINVAL);
    if (kernel.waitidPidfd)
        refuseWithFirstArgument(program, SYS_waitid, BPF_JEQ, P_PIDFD, EINVAL);
    return install(std::move(program));
}

// A process table that is full for the second process of a start: every vfork clone (the
// command's) fails with EAGAIN, while others (the host's own) go through.
inline bool refuseVforkClones() {
    std::vector<sock_filter> program = olderkernel::checkedArchitecture();
    olderkernel::refuseClone(program, CLONE_VFORK, EAGAIN);
    return olderkernel::install(std::move(program));
}
