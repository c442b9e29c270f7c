#pragma once

// Internal: file descriptors that close themselves, and replacing a file's content atomically.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace nix::detail {

// Owns one descriptor. A descriptor handed in on 0, 1 or 2 (a host that started with its
// standard streams closed) is first moved to 3 or above, close-on-exec, so that nothing written
// to a standard stream ever lands in one of the library's files or pipes; when that move fails
// the descriptor is closed, get() gives -1 and errno tells why.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1);
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    // Closes the descriptor held and takes fd instead, as the constructor does.
    void reset(int fd = -1);
    // Closes now and tells whether the close succeeded (a delayed write error shows here).
    bool close();

  private:
    int m_fd;
};

// fd itself when it is -1 or above 2; otherwise a close-on-exec copy at 3 or above, fd being
// closed (-1 with errno set when no copy can be made).
int aboveStandardStreams(int fd);

// Writes all of text, retrying after interruptions; false on the first error (errno set).
bool writeAll(int fd, std::string_view text);

// Appends to text all that is left to read from fd, retrying after interruptions; false on the
// first error (errno set).
bool readAll(int fd, std::string& text);

// replaceFile's failure for a symbolic link that neither the writer (the effective user) nor the
// owner of the link's folder owns. The kernel trusts no other link in a shared sticky folder; as
// the links are followed here, not by the kernel, the rule holds in every folder.
inline constexpr int s_foreignLink = -1;

// The reason for one of replaceFile's failures: the system's text for an errno.
std::string failureText(int code);

// Replaces the content of the file at path with text. A symbolic link is written through, also
// a dangling one: its final target is created; each link on the way must pass the rule of
// s_foreignLink. The text goes into an unnamed file in the
// target's directory (O_TMPFILE; a short hidden name where the file system has none), synced,
// named only just before it is renamed over the target, so the file is always either the old or
// the new content and a writer killed on the way leaves nothing behind in all but that last
// moment. Where no file can be made in the directory (it is not writable) an existing file is
// rewritten in place instead (logged as a warning): the new size reserved first (fallocate),
// then written, cut to its length, synced; a write that fails all the same puts the old bytes
// back. An existing file keeps its mode and, where the process may give it back, its owner; a new
// file gets newFileMode. A directory is refused (EISDIR); any other file that is not a regular
// one (a device, a FIFO) is opened and written in place, never replaced. Returns 0, or the errno
// of the failure, which leaves the old file as it was and no temporary file; only a writer killed
// during a rewrite in place, or an old content that cannot be put back (logged), leaves a part.
int replaceFile(const std::string& path, std::string_view text, mode_t newFileMode);

}  // namespace nix::detail
