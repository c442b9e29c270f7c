#pragma once

#include <string>

#include "common/Export.h"

namespace nix {

// Runs command through /bin/sh -c with standard input from /dev/null, capturing standard
// output and standard error at the same time. Returns the status as a shell's $? reports it
// (128 + the signal number for a child killed by a signal); 127 when the shell cannot be
// started, -1 when no child could be made. timeoutSeconds 0 means none; a child still running
// after it is killed and 124 is returned. With clearOutput set, out and err are emptied
// first; otherwise the output is appended to them.
AGENTMODEL_EXPORT int runScript(std::string command, std::string& out, std::string& err,
                                unsigned int timeoutSeconds, bool clearOutput);

}  // namespace nix
