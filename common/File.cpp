#include "common/File.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "util/Log.h"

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

bool readAll(int fd, std::string& text) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

namespace {

Log::Init s_logInit;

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

// Replaces the content of an open file from its start: written, cut to its length, synced.
int overwrite(int fd, std::string_view text) {
    if (::lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, text) ||
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}

// Secures the blocks for size bytes, so that a full disk, a quota or a file-size limit shows
// before the first byte changes. 0, also where the file system cannot reserve, or an error number.
int reserve(int fd, std::size_t size) {
    if (size == 0)
        return 0;
    int rc;
    do {
        rc = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

// A regular file whose directory takes no new file. It is never cut first: the new size is
// reserved while the old content is whole, and a write that fails all the same puts the old bytes
// back, so that a failure leaves the old document (job files are small enough to hold).
int rewriteInPlace(const std::string& path, std::string_view text) {
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0)
        return errno;
    std::string old;
    if (!readAll(file.get(), old))
        return errno;
    if (const int code = reserve(file.get(), text.size()))
        return code;
    if (const int code = overwrite(file.get(), text)) {
        if (const int lost = overwrite(file.get(), old))
            log << error << "Cannot restore '" << path
                << "' after a failed rewrite in place: " << std::strerror(lost) << endl;
        return code;
    }
    if (!file.close())
        return errno;
    log << warn << "Rewrote '" << path << "' in place: no new file can be made in its directory"
        << endl;
    return 0;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a link of that status, at path, is one the writer may trust.
bool trusted(const struct stat& link, const std::string& path) {
    if (link.st_uid == ::geteuid())
        return true;
    struct stat folder {};
    return ::stat(directoryOf(path).c_str(), &folder) == 0 && folder.st_uid == link.st_uid;
}

// The path a write through path reaches: the symbolic links of its last piece followed, up to a
// target that need not exist yet. 0 or an error number. Each link is opened itself, so that its
// owner and its text belong to the same link even when it is replaced meanwhile.
int finalTarget(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < s_maxLinks; ++hops) {
        FileDescriptor node(::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (node.get() < 0 || ::fstat(node.get(), &status) != 0 || !S_ISLNK(status.st_mode))
            return 0;
        if (!trusted(status, target))
            return s_foreignLink;
        char link[PATH_MAX];
        const ssize_t n = ::readlinkat(node.get(), "", link, sizeof link);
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

std::string failureText(int code) {
    return code == s_foreignLink ? "Symbolic link owned by another account" : std::strerror(code);
}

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
