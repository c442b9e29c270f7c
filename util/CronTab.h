#pragma once

#include <string>

#include "common/Export.h"

namespace nix {

// Edits the crontab of the running user through the system's crontab program, or a plain
// crontab file that the host names with useFile. Every edit reads, changes and writes the whole
// crontab under an exclusive lock on the lock file; the new crontab replaces the old one at
// once. Each line it writes is kept under its name (one line per name); lines it did not write
// stay byte for byte.
class AGENTMODEL_EXPORT CronTab {
public:
    explicit CronTab(std::string lockFile);

    // Puts line in place as the one line kept under name. 0 on success.
    int replace(const std::string& name, const std::string& line);
    // Removes the lines it keeps whose name is text or whose line holds text; the empty text is
    // refused. 0 when a line was removed.
    int remove(const std::string& text);

    // Edit the crontab file at path instead of the user's crontab; the empty path goes back to
    // the crontab program. Process-wide.
    static void useFile(std::string path);

private:
    std::string m_lockFile;
};

}  // namespace nix
