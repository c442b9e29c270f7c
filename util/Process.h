#pragma once

// Internal: starts a program and captures what it writes, for runScript and the crontab editor.

#include <string>
#include <vector>

namespace nix::detail {

// Runs argv (argv[0] is the program; with searchPath it is looked up through PATH) in a process
// group of its own, with standard input from /dev/null, default signal handling and no file
// descriptor other than 0, 1 and 2, on any kernel from 3.10 on. The program is started and waited
// for by a watcher process of ours that the host's SIGCHLD handling never sees (an ignored
// SIGCHLD, a handler reaping with waitpid(-1)), so the status always reaches the caller; the
// host's dispositions stay as they are. Standard output and standard error are read at the same
// time until both are closed and appended to out and err. Returns the status as a shell's $?
// reports it: the exit code, or 128 + the signal number. 127 when the program cannot be executed
// and -1 when no pipe or process could be made, both with a message line appended to err. With
// timeoutSeconds above 0, a child still running then (or whatever it left in its group that still
// holds the output) has its whole process group killed, and 124 is returned with what it wrote
// until then; the group cannot have been handed to another process by then. A thread cancelled
// in here kills and reaps the command as it unwinds.
int runProcess(const std::vector<std::string>& argv, bool searchPath, std::string& out,
               std::string& err, unsigned int timeoutSeconds);

}  // namespace nix::detail
