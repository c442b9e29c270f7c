#include "types/Job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/Exception.h"
#include "schedule/LocalTime.h"
#include "schedule/Schedule.h"
#include "util/Log.h"
#include "util/String.h"

namespace nix::type {

namespace {

using nlohmann::json;

Log::Init s_logInit;

constexpr const char* s_sourceFile = "types/Job";

// The keys without which a job text is rejected, in the order they are looked for.
constexpr const char* s_requiredKeys[] = {"name", "commandLine", "startDate", "repeatAfter"};

// The largest start value (seconds since the epoch) that the system clock can count in its own
// unit; later starts cannot be compared with the clock.
constexpr std::uint64_t s_lastStartSecond = static_cast<std::uint64_t>(
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max())
        .count());

[[noreturn]] void failNum64(const std::string& text) {
    throw nix::Exception("Unable to parse uint64_t from string: '" + text + "'", TYPE_ERROR_CODE,
                         "uint64_t {anonymous}::strToNum64(std::string)", s_sourceFile, "52");
}

std::uint64_t strToNum64(std::string text) {
    unsigned long long number = 0;
    if (!nix::stringToNum<unsigned long long>(text, 0, number, 10))
        failNum64(text);
    return number;
}

std::uint32_t strToNum32(std::string text) {
    unsigned int number = 0;
    if (!nix::stringToNum<unsigned int>(text, 0, number, 10)) {
        throw nix::Exception("Unable to parse uint32_t from string: '" + text + "'",
                             TYPE_ERROR_CODE, "uint32_t {anonymous}::strToNum32(std::string)",
                             s_sourceFile, "66");
    }
    return number;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and tells whether the close succeeded (a delayed write error shows here).
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

  private:
    int m_fd;
};

// The whole content of a file. Throws the system error number as an int when the file cannot
// be opened or read (a directory gives EISDIR); a file that cannot be measured throws
// std::runtime_error. A FIFO is opened without waiting for a writer, so it never blocks.
std::string readFile(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        throw int{errno};

    // A directory opens, but seeking in it gives sizes that are no byte counts.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw int{errno};
    if (S_ISDIR(status.st_mode))
        throw int{EISDIR};

    const off_t end = ::lseek(file.get(), 0, SEEK_END);
    if (end < 0 || ::lseek(file.get(), 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot measure " + path);

    const auto expected = static_cast<std::size_t>(end);
    std::string text(expected, '\0');
    std::size_t done = 0;
    while (done < expected) {
        const ssize_t n = ::read(file.get(), text.data() + done, expected - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw int{errno};
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done < expected) {
        log << error << "Expected " << expected << " characters to be read from '" << path
            << "' but actually read " << done << endl;
        text.resize(done);  // only what was read; no zero bytes pretending to be content
    }
    return text;
}

std::string readFailure(const std::string& path, int number) {
    return "Failed to read job file: '" + path + "', due to error '" +
           std::system_category().message(number) + "'";
}

// accept's rule; the parsed document is left in document when the code is 0.
int acceptText(const std::string& text, json& document) {
    try {
        document = json::parse(text);
        int code = 0;
        for (const char* key : s_requiredKeys) {
            if (!document.is_object() || !document.contains(key)) {
                log << error << "Job::accept: Parsing failed:\n"
                    << "missing key: '" << key << "'" << endl;
                code = 3;
            }
        }
        return code;
    } catch (const std::exception& e) {
        log << error << "Job::accept: Parsing failed:\n"
            << "'" << e.what() << "'" << endl;
        return 1;
    } catch (...) {
        log << error << "Job::accept: Parsing failed:\n"
            << "Unknown error" << endl;
        return 2;
    }
}

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

// The mode and owner that a rewritten job file keeps: an existing file's own, otherwise what a
// plain create gives (0666 under the umask).
struct FileAttributes {
    mode_t mode;
    bool existing;
    uid_t uid;
    gid_t gid;
};

FileAttributes attributesFor(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return {static_cast<mode_t>(status.st_mode & 07777), true, status.st_uid, status.st_gid};
    return {static_cast<mode_t>(0666 & ~currentUmask()), false, 0, 0};
}

bool writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file at path with text: written to a temporary file beside it, synced, then
// renamed over it, so the file is always either the old or the new content. Any failure
// removes the temporary file and leaves the old file as it was.
void replaceFile(const std::string& path, const std::string& text) {
    // Write through a symbolic link to the file it names, as writing in place would.
    std::string target = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const FileAttributes attributes = attributesFor(target);

    std::string temporary = target + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        return;

    bool written = writeAll(file.get(), text);
    if (written && attributes.existing &&
        (attributes.uid != ::geteuid() || attributes.gid != ::getegid())) {
        // Only a privileged writer can hand the file back to its owner; others keep it.
        [[maybe_unused]] const int ignored = ::fchown(file.get(), attributes.uid, attributes.gid);
    }
    // The mode last, as a change of owner may clear its set-id bits.
    written = written && ::fchmod(file.get(), attributes.mode) == 0;
    written = written && ::fsync(file.get()) == 0;
    written = file.close() && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }

    // Make the rename itself durable; the new content is in place whatever this gives.
    const std::size_t slash = target.find_last_of('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
}

}  // namespace

Job::Job(AgentSetting setting, std::string prefix) {
    const std::string timed = prefix + "_Timed_";
    auto option = [&setting](const std::string& key) -> const std::string& {
        return setting.options[key];
    };
    auto flag = [&option](const std::string& key) { return nix::toLower(option(key)) == "true"; };

    startDate.enabled = true;
    const std::string& startText = option(timed + "StartDate");
    const std::uint64_t startSeconds = strToNum64(startText);
    // A start the clock cannot count is as unusable as one that is no number.
    if (startSeconds > s_lastStartSecond)
        failNum64(startText);
    const std::chrono::sys_seconds start{std::chrono::seconds(startSeconds)};

    const detail::LocalCalendar local = detail::localCalendar(start, Schedule::getTimeZone());
    startDate.YYYYMMDD = detail::formatDay(local.day, Schedule::YYYYMMDD_FORMAT);
    startDate.timeOfDay = local.secondOfDay / 60;

    if (std::chrono::system_clock::now() >= start)
        events.emplace("now", "true");
    events.emplace("userLogin", option(prefix + "_Login_UserLoginEvent"));
    events.emplace("ipAddressChange", option(prefix + "_IPChange_IPChange"));

    if (flag(timed + "Enabled")) {
        if (flag(timed + "TimeOfDayEnabled")) {
            timeRange.enabled = true;
            timeRange.hourOfDayStart = strToNum32(option(timed + "HourOfDayStart"));
            timeRange.hourOfDayEnd = strToNum32(option(timed + "HourOfDayEnd"));
        }
        if (flag(timed + "DayOfWeekEnabled")) {
            timeRange.dayOfWeekEnabled = true;
            timeRange.dayOfWeekStart = strToNum32(option(timed + "DayOfWeekStart"));
            timeRange.dayOfWeekEnd = strToNum32(option(timed + "DayOfWeekEnd"));
        }
        if (flag(timed + "DayOfMonthEnabled")) {
            timeRange.dayOfMonthEnabled = true;
            timeRange.dayOfMonthStart = strToNum32(option(timed + "DayOfMonthStart"));
            timeRange.dayOfMonthEnd = strToNum32(option(timed + "DayOfMonthEnd"));
        }
    }

    if (flag(timed + "FrequencyEnabled")) {
        repeatAfter.enabled = true;
        const std::string& typeText = option(timed + "FrequencyType");
        switch (strToNum32(typeText)) {
            case 0:
                repeatAfter.repeatAfterMinutes = strToNum32(option(timed + "FrequencyValue"));
                break;
            case 1:
                repeatAfter.repeatAfterHours = strToNum32(option(timed + "FrequencyValue"));
                break;
            case 2:
                repeatAfter.repeatAfterDays = strToNum32(option(timed + "FrequencyValue"));
                break;
            default:
                throw nix::Exception("Unrecognized schedule frequency interval: '" + typeText + "'",
                                     TYPE_ERROR_CODE,
                                     "nix::type::Job::Job(nix::type::AgentSetting, std::string)",
                                     s_sourceFile, "158");
        }
    }

    if (flag(timed + "RandomDelayChecked")) {
        randomDelay.enabled = true;
        randomDelay.hours = strToNum32(option(timed + "RandomDelayHours"));
        randomDelay.minDelayMinutes = strToNum32(option(timed + "MinDelayMinutes"));
    }

    if (prefix != "LinuxPatchSchedule")
        return;
    switch (strToNum32(option("settasklog"))) {
        case 0:
            loggingLevel = LogLevel::Error;
            break;
        case 1:
            loggingLevel = LogLevel::Warn;
            break;
        case 2:
            loggingLevel = LogLevel::Debug;
            break;
        default:
            log << warn << "Unrecognized logging level; defaulting to warn" << endl;
            loggingLevel = LogLevel::Warn;
            break;
    }
}

Job::Job(const std::string& path) {
    if (parseFile(path))
        cacheFile = path;
}

void Job::cache(const std::string& path) {
    if (!path.empty())
        cacheFile = path;
    if (cacheFile.empty())
        return;

    json document;
    to_json(document, *this);
    // Bytes that are not UTF-8 become U+FFFD, so the file stays a document that reads back.
    replaceFile(cacheFile, document.dump(4, ' ', false, json::error_handler_t::replace));
}

int Job::accept(const std::string& text) {
    json document;
    return acceptText(text, document);
}

int Job::acceptFile(const std::string& path) {
    try {
        return accept(readFile(path));
    } catch (int number) {
        log << error << readFailure(path, number) << endl;
        return number;
    } catch (...) {
        return INT_MAX;
    }
}

bool Job::parseJSON(const std::string& text) {
    json document;
    if (acceptText(text, document) != 0)
        return false;
    cacheFile.clear();
    from_json(document, *this);
    return true;
}

bool Job::parseFile(const std::string& path) {
    std::string text;
    try {
        text = readFile(path);
    } catch (int number) {
        log << error << readFailure(path, number) << endl;
        return false;
    } catch (...) {
        log << error << "Failed to read job file: '" << path << "'" << endl;
        return false;
    }
    // A rejected text leaves the job, its path included, as it was.
    if (!parseJSON(text))
        return false;
    cacheFile = path;
    return true;
}

}  // namespace nix::type
