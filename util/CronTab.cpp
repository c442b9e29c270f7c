#include "util/CronTab.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "common/File.h"
#include "util/CronText.h"
#include "util/Log.h"
#include "util/Process.h"

namespace nix {

namespace {

Log::Init s_logInit;

// A crontab program that hangs must not keep the lock from every other job for ever.
constexpr unsigned int s_crontabTimeoutSeconds = 60;

std::mutex s_fileMutex;
std::string s_file;

std::string cronFile() {
    std::lock_guard lock(s_fileMutex);
    return s_file;
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool holdsControl(const std::string& text) {
    for (char c : text)
        if (isControl(c))
            return true;
    return false;
}

// The text with its control characters shown as \xNN, so that a refused text stays one line.
std::string printable(const std::string& text) {
    static constexpr char s_hex[] = "0123456789abcdef";
    std::string shown;
    for (char c : text) {
        if (isControl(c)) {
            const auto byte = static_cast<unsigned char>(c);
            shown += "\\x";
            shown += s_hex[byte >> 4];
            shown += s_hex[byte & 0xf];
        } else {
            shown += c;
        }
    }
    return shown;
}

// ": " and the program's error output without its closing line ends, when it wrote any.
std::string detailOf(std::string err) {
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r' || err.back() == ' '))
        err.pop_back();
    return err.empty() ? std::string() : ": " + err;
}

void logSystemError(const std::string& what, int code) {
    log << error << what << ": " << detail::failureText(code) << endl;
}

// Holds the exclusive lock on the lock file for the life of the object. A symbolic link is
// refused, so that a privileged writer never creates a file at a link's target.
class CronLock {
  public:
    explicit CronLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (m_fd.get() < 0) {
            logSystemError("Cannot open crontab lock file '" + path + "'", errno);
            return;
        }
        int rc;
        do {
            rc = ::flock(m_fd.get(), LOCK_EX);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0)
            logSystemError("Cannot lock crontab lock file '" + path + "'", errno);
        else
            m_locked = true;
    }
    explicit operator bool() const { return m_locked; }

  private:
    detail::FileDescriptor m_fd;
    bool m_locked = false;
};

// A missing file reads as the empty crontab.
bool readFile(const std::string& path, std::string& text) {
    detail::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return true;
        logSystemError("Cannot read crontab file '" + path + "'", errno);
        return false;
    }
    if (detail::readAll(fd.get(), text))
        return true;
    logSystemError("Cannot read crontab file '" + path + "'", errno);
    return false;
}

// A reader sees the old crontab or the new one, never a part.
bool writeFile(const std::string& path, const std::string& text) {
    if (const int code = detail::replaceFile(path, text, 0600); code != 0) {
        logSystemError("Cannot write crontab file '" + path + "'", code);
        return false;
    }
    return true;
}

// What "crontab -l" says, besides exit status 1, when the running user has no crontab yet; the
// empty text when the user has no name to say it with.
std::string noCrontabLine() {
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* user = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user)
        return "";
    return std::string("no crontab for ") + user->pw_name + "\n";
}

// The user's crontab through the crontab program. Only its exact "no crontab for USER" line with
// exit status 1 means an empty crontab: any other failure (a signal, another message merely
// holding those words) may hide a crontab that writing would wipe out.
bool readProgram(std::string& text) {
    std::string err;
    const int status =
        detail::runProcess({"crontab", "-l"}, true, text, err, s_crontabTimeoutSeconds);
    if (status == 0)
        return true;
    if (status == 1 && !err.empty() && err == noCrontabLine()) {
        text.clear();
        return true;
    }
    log << error << "Cannot read the crontab: crontab -l returned " << status << detailOf(err)
        << endl;
    return false;
}

bool writeProgram(const std::string& text) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string temporary =
        std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/agentmodel-crontab.XXXXXX";
    detail::FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        logSystemError("Cannot write a temporary crontab file '" + temporary + "'", errno);
        return false;
    }
    const bool written = detail::writeAll(fd.get(), text);
    const int code = errno;
    if (!fd.close() || !written) {
        logSystemError("Cannot write a temporary crontab file '" + temporary + "'",
                       written ? errno : code);
        ::unlink(temporary.c_str());
        return false;
    }
    std::string out;
    std::string err;
    const int status =
        detail::runProcess({"crontab", temporary}, true, out, err, s_crontabTimeoutSeconds);
    ::unlink(temporary.c_str());
    if (status == 0)
        return true;
    log << error << "Cannot install the crontab: crontab returned " << status << detailOf(err)
        << endl;
    return false;
}

// The whole read-modify-write under the lock. change edits the crontab and says whether it did
// what was asked; the crontab is written only when it did and the text differs.
template <typename Change>
int edit(const std::string& lockFile, Change change) {
    CronLock lock(lockFile);
    if (!lock)
        return 1;
    const std::string file = cronFile();
    std::string text;
    if (!(file.empty() ? readProgram(text) : readFile(file, text)))
        return 1;
    detail::CronText cron(text);
    if (!change(cron))
        return 1;
    const std::string edited = cron.str();
    if (edited == text)
        return 0;
    return (file.empty() ? writeProgram(edited) : writeFile(file, edited)) ? 0 : 1;
}

int removeFound(const std::string& lockFile, const std::string& text, detail::CronText::Find find) {
    if (text.empty()) {
        log << error << "Crontab removal refused: empty text" << endl;
        return 1;
    }
    return edit(lockFile, [&](detail::CronText& cron) {
        if (cron.remove(text, find) > 0)
            return true;
        log << debug << "No crontab entry matches '" << printable(text) << "'" << endl;
        return false;
    });
}

}  // namespace

CronTab::CronTab(std::string lockFile) : m_lockFile(std::move(lockFile)) {}

int CronTab::replace(const std::string& name, const std::string& line) {
    if (name.empty()) {
        log << error << "Crontab entry refused: empty name" << endl;
        return 1;
    }
    if (line.empty()) {
        log << error << "Crontab entry refused: empty line for '" << printable(name) << "'" << endl;
        return 1;
    }
    if (holdsControl(name)) {
        log << error << "Crontab entry refused: control character in name '" << printable(name)
            << "'" << endl;
        return 1;
    }
    if (holdsControl(line)) {
        log << error << "Crontab entry refused: control character in line '" << printable(line)
            << "'" << endl;
        return 1;
    }
    // It would read as the marker of another entry.
    if (detail::isEntryMarker(line)) {
        log << error << "Crontab entry refused: line reads as an entry marker '" << line << "'"
            << endl;
        return 1;
    }
    return edit(m_lockFile, [&](detail::CronText& cron) {
        cron.replace(name, line);
        return true;
    });
}

int CronTab::remove(const std::string& text) {
    return removeFound(m_lockFile, text, detail::CronText::Find::Any);
}

int CronTab::removeJobFile(const std::string& word) {
    return removeFound(m_lockFile, word, detail::CronText::Find::JobFile);
}

int CronTab::removeCommand(const std::string& piece) {
    return removeFound(m_lockFile, piece, detail::CronText::Find::Command);
}

int CronTab::removeProgram(const std::string& program) {
    return removeFound(m_lockFile, program, detail::CronText::Find::Program);
}

void CronTab::useFile(std::string path) {
    std::lock_guard lock(s_fileMutex);
    s_file = std::move(path);
}

}  // namespace nix
