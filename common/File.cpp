#include "common/File.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

namespace nix::detail {

int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int code = errno;
    ::close(fd);
    errno = code;
    return moved;
}

FileDescriptor::FileDescriptor(int fd) : m_fd(aboveStandardStreams(fd)) {}

void FileDescriptor::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = aboveStandardStreams(fd);
}

bool FileDescriptor::close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}

bool writeAll(int fd, std::string_view text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Symbolic links followed before the path is given up as a loop, as the kernel does.
constexpr int s_maxLinks = 40;
// Names tried before a directory full of our temporary names is given up.
constexpr int s_nameAttempts = 100;

// A device, FIFO or socket has no content to keep whole, and renaming over it would put a plain
// file in its place: it is written like any opened file. Opening does not wait for a FIFO reader.
int writeInPlace(const std::string& path, std::string_view text) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return errno;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !writeAll(file.get(), text))
        return errno;
    return file.close() ? 0 : errno;
}

// A regular file whose directory takes no new file: the old content is given up for the new one,
// as there is no other way to write it at all.
int rewriteInPlace(const std::string& path, std::string_view text) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0)
        return errno;
    if (!writeAll(file.get(), text) || ::fsync(file.get()) != 0)
        return errno;
    return file.close() ? 0 : errno;
}

// The path a write through path reaches: the symbolic links of its last piece followed, up to a
// target that need not exist yet. 0 or an error number.
int finalTarget(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < s_maxLinks; ++hops) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return 0;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link);
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) == sizeof link)
            return ENAMETOOLONG;
        std::string next(link, static_cast<std::size_t>(n));
        const std::size_t slash = target.find_last_of('/');
        if (!next.empty() && next.front() != '/' && slash != std::string::npos)
            next = target.substr(0, slash + 1) + next;
        target = std::move(next);
    }
    return ELOOP;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A short hidden name of its own, whatever the length of the file's name.
std::string temporaryName() {
    static constexpr char s_letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned long> s_counter{0};
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761UL ^
                            static_cast<unsigned long>(std::time(nullptr)) ^ ++s_counter;
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
        }
    }
    std::string name = ".agentmodel-";
    for (unsigned char byte : bytes)
        name += s_letters[byte % (sizeof s_letters - 1)];
    return name;
}

bool unsupported(int code) {
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
}

// The new content's descriptor filled: text, owner, mode, synced.
int fill(int fd, std::string_view text, const struct stat* old, mode_t mode) {
    if (!writeAll(fd, text))
        return errno;
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        // Only a privileged writer can give the file back to its owner; for others it is theirs.
        [[maybe_unused]] const int ignored = ::fchown(fd, old->st_uid, old->st_gid);
    }
    // The mode after the owner, as a change of owner may clear the set-id bits.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}

// Gives the unnamed file a fresh name in folder: directly where the process may, else through
// its /proc entry. 0 or an error number.
int nameUnnamed(int fd, int folder, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < s_nameAttempts; ++attempt) {
        name = temporaryName();
        if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Writes text into a new file of folder that carries a fresh hidden name when this returns 0.
int writeBeside(int folder, std::string_view text, const struct stat* old, mode_t mode,
                std::string& name) {
    {
        FileDescriptor file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (file.get() >= 0) {
            if (const int code = fill(file.get(), text, old, mode))
                return code;
            if (nameUnnamed(file.get(), folder, name) == 0)
                return 0;
            // Not nameable here (no /proc): a named file does the same, only less tidily.
        } else if (!unsupported(errno)) {
            return errno;
        }
    }
    for (int attempt = 0; attempt < s_nameAttempts; ++attempt) {
        name = temporaryName();
        FileDescriptor file(
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (file.get() < 0 && errno == EEXIST)
            continue;
        if (file.get() < 0)
            return errno;
        int code = fill(file.get(), text, old, mode);
        if (!file.close() && code == 0)
            code = errno;
        if (code != 0)
            ::unlinkat(folder, name.c_str(), 0);
        return code;
    }
    return EEXIST;
}

}  // namespace

int replaceFile(const std::string& path, std::string_view text, mode_t newFileMode) {
    std::string target;
    if (const int code = finalTarget(path, target))
        return code;
    struct stat old {};
    const bool existing = ::stat(target.c_str(), &old) == 0;
    if (existing && S_ISDIR(old.st_mode))
        return EISDIR;
    if (existing && !S_ISREG(old.st_mode))
        return writeInPlace(target, text);

    const std::string directory = directoryOf(target);
    int opened = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)  // a directory that may be searched but not listed
        opened = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    FileDescriptor folder(opened);
    if (folder.get() < 0)
        return errno;

    std::string name;
    const int code = writeBeside(folder.get(), text, existing ? &old : nullptr,
                                 existing ? old.st_mode & 07777 : newFileMode, name);
    if (code != 0)
        return existing && (code == EACCES || code == EPERM) ? rewriteInPlace(target, text) : code;
    if (::renameat(folder.get(), name.c_str(), folder.get(), baseNameOf(target).c_str()) != 0) {
        const int failure = errno;
        ::unlinkat(folder.get(), name.c_str(), 0);
        return failure;
    }
    // Make the rename itself durable; the new content is in place whatever this gives.
    ::fsync(folder.get());
    return 0;
}

}  // namespace nix::detail
