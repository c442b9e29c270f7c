#pragma once

#include <string>

#include "common/Export.h"

namespace nix {

// Edits the crontab of the running user through the system's crontab program (found through
// PATH: "crontab -l" reads it, "crontab FILE" installs it), or a plain crontab file that the
// host names with useFile. Every edit reads, changes and writes the whole crontab under an
// exclusive flock on the lock file; the new crontab replaces the old one at once (a file is
// written beside the old one and renamed over it, keeping its permissions; where the directory
// takes no new file, the file is rewritten in place).
//
// Each line it keeps has a name and is written under a comment line that carries the name and
// the digest of the line (32-bit FNV-1a, eight lower-case hexadecimal digits):
//     # agentmodel job: NAME 1a2b3c4d
//     LINE
// One entry per name. A marker claims only the line it was written with: a line after it that
// does not match (deleted or edited by hand) is the user's, and a marker that claims no line is
// dropped at the next write. A marker without a digest, as written before markers had one,
// claims its line when that runs the scheduler ("... /bin/schedule -j FILE", not commented out
// with "#"). Lines it did not write stay byte for byte in their places, a "\r\n" line end
// included, and the crontab it writes ends with a newline.
//
// Every edit returns 0 on success and 1 on failure, which is logged at error level: a refused
// argument, a lock file that cannot be created or locked, a crontab that cannot be read (then
// nothing is written; only crontab's own "no crontab for USER" line with exit status 1 reads as
// an empty crontab) or written.
class AGENTMODEL_EXPORT CronTab {
  public:
    explicit CronTab(std::string lockFile);

    // Puts line in place as the one line kept under name: in place of the name's entry, or
    // appended at the end. An empty name or line, one holding a control character (a newline
    // among them), or a line that would read as a marker is refused and the crontab left as it
    // was.
    int replace(const std::string& name, const std::string& line);
    // Removes every entry it keeps that text finds, never by the entry's name. A line that runs
    // the scheduler ("PROGRAM -j FILE", PROGRAM ending in "/bin/schedule") is found by its FILE
    // word alone, as the line writes it and compared whole: "/var/a.json" finds
    // "... -j /var/a.json" but neither "... -j /var/a.json.bak" nor "... -j /backup/var/a.json",
    // and no text finds it through the program or "-j". Any other entry is found by the last
    // "/" piece of its command (after the five time fields, or one "@" field): "run.sh" finds
    // "* * * * * /opt/x/run.sh", "run.sh --now" finds "... /opt/x/run.sh --now". 1 (logged at
    // debug level) when no entry matches; the empty text is refused.
    int remove(const std::string& text);
    // As remove, but looking only at the entries that run the scheduler, by their FILE word.
    int removeJobFile(const std::string& word);
    // As remove, but looking only at the entries that do not run the scheduler, by their
    // command's last "/" piece.
    int removeCommand(const std::string& piece);
    // As removeCommand, but by the entry's program: the first word of its command as /bin/sh
    // reads it (quotes and backslashes taken away, so "'/opt/my x/run'" is the program
    // "/opt/my x/run"), the same path as program by its "/" pieces: "/opt/x/run" finds
    // "* * * * * //opt/x/run --now" but not "... /usr/x/run" or "... opt/x/run". A first word
    // that is an assignment or that /bin/sh would expand names no program and is never found.
    int removeProgram(const std::string& program);

    // Edit the crontab file at path instead of the user's crontab (a missing file reads as an
    // empty crontab); the empty path goes back to the crontab program. Process-wide.
    static void useFile(std::string path);

  private:
    std::string m_lockFile;
};

}  // namespace nix
