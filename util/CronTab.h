#pragma once

#include <string>

#include "common/Export.h"

namespace nix {

// Edits the crontab of the running user through the system's crontab program (found through
// PATH: "crontab -l" reads it, "crontab FILE" installs it), or a plain crontab file that the
// host names with useFile. Every edit reads, changes and writes the whole crontab under an
// exclusive flock on the lock file; the new crontab replaces the old one at once (a file is
// written beside the old one and renamed over it, keeping its permissions).
//
// Each line it keeps has a name and is written under a comment line that carries it:
//     # agentmodel job: NAME
//     LINE
// One entry per name; the marker and its line belong together. Lines it did not write stay byte
// for byte in their places, and the crontab it writes ends with a newline.
//
// Both edits return 0 on success and 1 on failure, which is logged at error level: a refused
// argument, a lock file that cannot be created or locked, a crontab that cannot be read (then
// nothing is written) or written.
class AGENTMODEL_EXPORT CronTab {
  public:
    explicit CronTab(std::string lockFile);

    // Puts line in place as the one line kept under name: in place of the name's entry, or
    // appended at the end. An empty name or line, or one holding a control character (a newline
    // among them), is refused and the crontab left as it was.
    int replace(const std::string& name, const std::string& line);
    // Removes every entry it keeps whose name is text or whose line holds text as a word: not
    // right after a letter, digit, '_', '.' or '-', and followed by the end of the line or a
    // blank. "/var/a.json" matches "... -j /var/a.json" but neither "... -j /var/a.json.bak"
    // nor "... -j /backup/var/a.json", and "run.sh" matches "... /opt/x/run.sh" but not
    // "... /opt/x/myrun.sh". 1 (logged at debug level) when no entry matches; the empty text is
    // refused.
    int remove(const std::string& text);

    // Edit the crontab file at path instead of the user's crontab (a missing file reads as an
    // empty crontab); the empty path goes back to the crontab program. Process-wide.
    static void useFile(std::string path);

  private:
    std::string m_lockFile;
};

}  // namespace nix
