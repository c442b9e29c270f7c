#include "types/Job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/Exception.h"
#include "common/File.h"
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

// The whole content of a file. Throws the system error number as an int when the file cannot
// be opened or read (a directory gives EISDIR); a file that cannot be measured throws
// std::runtime_error. A FIFO is opened without waiting for a writer, so it never blocks.
std::string readFile(const std::string& path) {
    detail::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
    detail::FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    std::string text(4096, '\0');
    const ssize_t n = status.get() < 0 ? -1 : ::read(status.get(), text.data(), text.size());
    text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    const std::size_t at = text.find("\nUmask:");
    return at == std::string::npos
               ? 022
               : static_cast<mode_t>(std::strtoul(text.c_str() + at + 7, nullptr, 8));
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
    // The JSON form leaves empty texts out, but a job file without these keys would be rejected
    // on reading: the file always holds them.
    document.emplace("name", name);
    document.emplace("commandLine", commandLine);
    // Bytes that are not UTF-8 become U+FFFD, so the file stays a document that reads back.
    // A new file gets what a plain create would give it; a failure leaves the old file whole.
    const int code =
        detail::replaceFile(cacheFile, document.dump(4, ' ', false, json::error_handler_t::replace),
                            0666 & ~currentUmask());
    if (code != 0)
        log << error << "Cannot write job file '" << cacheFile << "': " << detail::failureText(code)
            << endl;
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
