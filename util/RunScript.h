#pragma once

#include <string>

#include "common/Export.h"

namespace nix {

// Runs command through /bin/sh -c with standard input from /dev/null, capturing standard
// output and standard error at the same time until the command and everything that inherited
// them closed them. The child runs in a process group of its own, with default signal handling
// and no file descriptor but 0, 1 and 2. A host that ignores SIGCHLD or reaps its children with
// waitpid(-1) in a handler neither sees the command nor takes its status. Returns the status as a
// shell's $? reports it (128 + the signal number for a child killed by a signal); 127 when the
// shell cannot be started, -1 when no pipe or child could be made (both with a message line
// appended to err). timeoutSeconds 0 means none; a child still running after it has its process
// group killed, and 124 is returned with the output written until then. With clearOutput set, out
// and err are emptied first; otherwise the output is appended to them.
AGENTMODEL_EXPORT int runScript(std::string command, std::string& out, std::string& err,
                                unsigned int timeoutSeconds, bool clearOutput);

}  // namespace nix
