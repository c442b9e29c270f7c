#pragma once

// Internal: reading a child's output from a pipe straight into a text.

#include <string>

namespace nix::detail {

// One read from a ready pipe, appended to into: as much as the pipe holds, into the text's own
// room (grown in few, large steps), so a large output is neither copied out of a buffer nor
// grown in small steps. false once the pipe is closed (or failed, which ends it too); a
// non-blocking pipe with nothing in it is not closed.
bool readSome(int fd, std::string& into);

}  // namespace nix::detail
