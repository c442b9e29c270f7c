#include "common/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace nix::detail {

void FileDescriptor::reset() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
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

}  // namespace

int replaceFile(const std::string& path, std::string_view text, mode_t newFileMode) {
    std::string target = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool existing = ::stat(target.c_str(), &old) == 0;
    if (existing && S_ISDIR(old.st_mode))
        return EISDIR;
    if (existing && !S_ISREG(old.st_mode))
        return writeInPlace(target, text);

    std::string temporary = target + ".XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        return errno;

    bool ok = writeAll(file.get(), text);
    if (ok && existing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only a privileged writer can give the file back to its owner; for others it is theirs.
        [[maybe_unused]] const int ignored = ::fchown(file.get(), old.st_uid, old.st_gid);
    }
    // The mode after the owner, as a change of owner may clear the set-id bits.
    ok = ok && ::fchmod(file.get(), existing ? old.st_mode & 07777 : newFileMode) == 0;
    ok = ok && ::fsync(file.get()) == 0;
    int failure = ok ? 0 : errno;
    if (!file.close() && ok)
        failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return failure;
    }

    // Make the rename itself durable; the new content is in place whatever this gives.
    const std::size_t slash = target.find_last_of('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return 0;
}

}  // namespace nix::detail
