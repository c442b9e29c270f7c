#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "schedule/Schedule.h"
#include "util/CronTab.h"
#include "util/CronText.h"
#include "util/Log.h"
#include "util/RunScript.h"
#include "util/String.h"

namespace nix {

namespace {

Log::Init s_logInit;

// cron cuts a command at this length and would run what is left.
constexpr std::size_t s_maxCommandLength = 999;

std::string number(std::uint32_t value) {
    return to_string<unsigned int>(value, Base::Dec);
}

// One crontab field from an inclusive window of [min, max]; a window whose start lies after
// its end wraps around.
std::string cronTabRange(std::uint32_t start, std::uint32_t end, std::uint32_t min,
                         std::uint32_t max) {
    if (std::min(start, end) < min || std::max(start, end) > max) {
        log << error << "Bad cronTabRange (start,end): (" << number(start) << "," << number(end)
            << ")\n"
            << error << "                 (min,max): (" << number(min) << "," << number(max) << ")"
            << endl;
        return "*";
    }
    if (start < end)
        return start == min && end == max ? "*" : number(start) + "-" + number(end);
    if (start == end)
        return number(start);
    std::string field = end == min ? number(min) : number(min) + "-" + number(end);
    field += ",";
    field += start == max ? number(start) : number(start) + "-" + number(max);
    return field;
}

std::string minuteField(const std::string& name) {
    if (name == "policy")
        return "*/4";
    if (name == "vulnerability")
        return "*/3";
    if (name == "inventory")
        return "*/5";
    return "*";
}

bool isPlain(std::string_view path) {
    for (unsigned char c : path) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum &&
            std::string_view("_./+:@,=-").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

bool hasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// One single-quoted word for /bin/sh, as cron hands it over: cron ends the command at an unescaped
// % and turns \% into %, so a % leaves the single quotes and is written as cron's escaped percent.
// A backslash of the path is always followed by a path character other than % or by a quote,
// so it can never escape anything for cron.
std::string quoted(std::string_view path) {
    std::string word = "'";
    for (char c : path) {
        if (c == '\'')
            word += "'\\''";
        else if (c == '%')
            word += "'\\%'";
        else
            word += c;
    }
    word += "'";
    return word;
}

// A path of plain characters as it is, any other quoted.
std::string shellWord(std::string_view path) {
    return isPlain(path) ? std::string(path) : quoted(path);
}

// The command's first word, which /bin/sh -c must take as the program: a relative directory is
// written from "./" (cron starts the command in the user's home, so the path means the same), so
// that it can begin neither an option ("-F/bin/schedule") nor an assignment ("G=/D/bin/..."),
// and a word holding '=' is quoted as well.
std::string programWord(std::string executable) {
    if (!executable.starts_with('/') && !executable.starts_with('.'))
        executable.insert(0, "./");
    return executable.find('=') == std::string::npos ? shellWord(executable) : quoted(executable);
}

// Why the line of job cannot be a crontab line that cron runs as written; empty when it can.
std::string refusal(const type::Job& job, const std::string& executable,
                    const std::string& command) {
    // Without a job file the scheduler would start for nothing every minute, and
    // removeFromCron could never find the line again.
    if (job.cacheFile.empty())
        return "the job has no job file";
    if (hasControl(job.name) || hasControl(executable) || hasControl(job.cacheFile))
        return "the job name, the installation directory or the job-file path holds a control "
               "character";
    if (command.size() > s_maxCommandLength)
        return "its command of " + std::to_string(command.size()) +
               " bytes is longer than cron's " + std::to_string(s_maxCommandLength) + ": '" +
               command + "'";
    return "";
}

}  // namespace

std::string Schedule::s_installDir;

void Schedule::setInstallDir(const std::string& dir) {
    if (!dir.empty() && s_installDir.empty())
        s_installDir = dir;
}

std::string Schedule::getExeDir() {
    if (s_installDir.empty()) {
        log << error << "Schedule installation directory name is empty. " << endl;
        std::exit(98);
    }
    return s_installDir + "/bin";
}

std::string Schedule::getCronTabLockFileName() {
    if (s_installDir.empty()) {
        log << error << "Schedule installation directory name is empty. " << endl;
        std::exit(97);
    }
    return s_installDir + "/var/crontab.lock";
}

bool Schedule::replaceInCron(const type::Job& job) {
    CronTab crontab(getCronTabLockFileName());
    if (job.commandLine.empty()) {
        log << error << "Empty command line" << endl;
        return false;
    }
    const type::RepeatAfter& repeat = job.repeatAfter;
    const int units = (repeat.repeatAfterDays != 0) + (repeat.repeatAfterHours != 0) +
                      (repeat.repeatAfterMinutes != 0);
    if (repeat.enabled && units != 1) {
        log << error << "Bad Frequency" << endl;
        return false;
    }

    const std::string executable = getExeDir() + "/schedule";
    const std::string command = programWord(executable) + " -j " + shellWord(job.cacheFile);
    if (const std::string reason = refusal(job, executable, command); !reason.empty()) {
        log << error << "Refused crontab line for '" << job.name << "': " << reason << endl;
        return false;
    }

    // One statement per field, so that their error records come in the fields' order.
    const type::TimeRange& range = job.timeRange;
    std::string line = minuteField(job.name);
    line += " ";
    line += range.enabled ? cronTabRange(range.hourOfDayStart, range.hourOfDayEnd, 0, 23) : "*";
    line += " ";
    line += range.dayOfMonthEnabled
                ? cronTabRange(range.dayOfMonthStart, range.dayOfMonthEnd, 1, 31)
                : "*";
    line += " * ";
    line +=
        range.dayOfWeekEnabled ? cronTabRange(range.dayOfWeekStart, range.dayOfWeekEnd, 0, 6) : "*";
    line += " ";
    line += command;

    if (crontab.replace(std::string(job.name), line) != 0) {
        log << error << "Failed replacing crontab line: '" << job.name << "' --> '" << line << "'"
            << endl;
        return false;
    }
    return true;
}

bool Schedule::removeFromCron(CronTab& crontab) const {
    // Never with an empty text. The job-file path is looked for as the crontab line writes it;
    // the editor compares it with a scheduler line's job-file word whole, and only that; the
    // fallback finds only an entry that does not run the scheduler, and no attempt finds an
    // entry by its name, so neither takes another job's line.
    std::string text;
    auto removed = [&text](int status) {
        if (status != 0)
            return false;
        log << debug << "Removed '" << text << "'command from crontab" << endl;
        return true;
    };
    if (!m_job.cacheFile.empty()) {
        text = shellWord(m_job.cacheFile);
        if (removed(crontab.removeJobFile(text)))
            return true;
    }
    // A host's own entry may run another program of the same name (/usr/local/bin/backup for
    // /opt/agent/bin/backup): a command line that names a directory looks for its program as a
    // whole path; one that names none keeps to the last piece, as the program is found by PATH.
    if (m_job.commandLine.find('/') != std::string::npos) {
        if (const std::optional<std::string> program = detail::programOf(m_job.commandLine)) {
            text = *program;
            if (removed(crontab.removeProgram(text)))
                return true;
        }
    } else if (const std::vector<std::string> pieces = split(m_job.commandLine, "/", true);
               !pieces.empty() && !pieces.back().empty()) {
        text = pieces.back();
        if (removed(crontab.removeCommand(text)))
            return true;
    }
    log << error << "Failed removing line from crontab: '" << text << "'" << endl;
    return false;
}

bool Schedule::removeFromCron() const {
    CronTab crontab(getCronTabLockFileName());
    return removeFromCron(crontab);
}

void Schedule::runCmd() {
    const std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
    const int status = runScript(m_job.commandLine, m_out, m_err, 0, true);
    const std::chrono::system_clock::time_point end = std::chrono::system_clock::now();

    m_job.status.push_back("StartTime: " + date::format("%F %T %Z", start) +
                           ", Duration: " + date::format("%T", end - start) + ", Return Code: " +
                           std::to_string(status) + ", stderr: '" + m_err + "'");
    log << debug << "Schedule::runCmd m_out = '" << m_out << "'\n"
        << "Schedule::runCmd m_err = '" << m_err << "'" << endl;
    if (status != 0) {
        log << warn << "'" << m_job.commandLine << "' returned with out: " << m_out
            << ",\nerror: " << m_err << ",\nand return status: " << status << endl;
    }
}

void Schedule::updateJob() {
    if (m_job.repeatAfter.enabled) {
        // The job file moves on only with its crontab line.
        if (replaceInCron(m_job))
            m_job.cache("");
        return;
    }
    m_job.cache("");
    removeFromCron();
}

}  // namespace nix
