#include "util/PipeRead.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace nix::detail {

namespace {

// How much a text grows at once: each step copies what it holds and touches fresh pages, so a
// large output grows in few, large steps. Room that is never written costs no memory.
constexpr std::size_t s_growth = 4;
// What a read asks for when the pipe holds nothing: at the end of the output no text grows.
constexpr std::size_t s_endRead = 4096;

// Reads up to count bytes into the room after the text's end; the read's result. Where the
// standard library allows, the room is filled by the read alone, not zero-filled first.
ssize_t readAppend(int fd, std::string& into, std::size_t count) {
    const std::size_t used = into.size();
    ssize_t n = 0;
#if defined(__cpp_lib_string_resize_and_overwrite)
    into.resize_and_overwrite(used + count, [&](char* text, std::size_t) {
        n = ::read(fd, text + used, count);
        return used + static_cast<std::size_t>(n > 0 ? n : 0);
    });
#else
    into.resize(used + count);
    n = ::read(fd, into.data() + used, count);
    into.resize(used + static_cast<std::size_t>(n > 0 ? n : 0));
#endif
    return n;
}

}  // namespace

bool readSome(int fd, std::string& into) {
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &pending) != 0)
        pending = 0;
    for (;;) {
        ssize_t n;
        if (pending > 0) {
            const std::size_t wanted = into.size() + static_cast<std::size_t>(pending);
            if (wanted > into.capacity())
                into.reserve(std::max(wanted, s_growth * into.capacity()));
            n = readAppend(fd, into, static_cast<std::size_t>(pending));
        } else {
            // Most likely the end; should bytes have come meanwhile, they are kept all the same.
            char end[s_endRead];
            n = ::read(fd, end, sizeof end);
            if (n > 0)
                into.append(end, static_cast<std::size_t>(n));
        }
        if (n > 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace nix::detail
