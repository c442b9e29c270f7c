#pragma once

// Internal: file descriptors that close themselves, and replacing a file's content atomically.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace nix::detail {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    void reset();
    // Closes now and tells whether the close succeeded (a delayed write error shows here).
    bool close();

  private:
    int m_fd;
};

// Writes all of text, retrying after interruptions; false on the first error (errno set).
bool writeAll(int fd, std::string_view text);

// Replaces the content of the file at path (a symbolic link is followed) with text: written to a
// temporary file beside it, synced, then renamed over it, so the file is always either the old or
// the new content. An existing file keeps its mode and, where the process may give it back, its
// owner; a new file gets newFileMode. A directory is refused (EISDIR); any other file that is not
// a regular one (a device, a FIFO) is opened and written in place, never replaced. Returns 0, or
// the errno of the failure, which removes the temporary file and leaves the old file as it was.
int replaceFile(const std::string& path, std::string_view text, mode_t newFileMode);

}  // namespace nix::detail
