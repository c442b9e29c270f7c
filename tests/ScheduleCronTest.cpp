// zone: Etc/UTC
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <date/date.h>
#include <nlohmann/json.hpp>

#include "schedule/Schedule.h"
#include "support/CronEntry.h"
#include "support/LogCapture.h"
#include "util/CronTab.h"
#include "util/RunScript.h"

namespace {

using nix::LogLevel;
using nix::Schedule;
using nix::type::Job;
namespace fs = std::filesystem;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory; in a death test's child the one its parent made (the child runs the test
// again from its start).
std::string sharedTempDir(const char* variable) {
    if (const char* dir = std::getenv(variable))
        return dir;
    std::string dir = (fs::temp_directory_path() / "schedule-cron-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return "";
    setenv(variable, dir.c_str(), 1);
    return dir;
}

// The command field of a crontab line: everything after the five time fields.
std::string commandField(const std::string& line) {
    std::size_t at = 0;
    for (int field = 0; field < 5 && at != std::string::npos; ++field)
        at = line.find(' ', at) + 1;
    return line.substr(at);
}

// What cron hands to /bin/sh: an unescaped % ends the command, \% is a %, and a backslash
// before anything else stays without escaping that character.
std::string cronCommand(const std::string& field) {
    std::string command;
    bool escaped = false;
    for (char c : field) {
        if (escaped) {
            if (c == '%')
                command.back() = '%';
            else
                command += c;
            escaped = false;
        } else if (c == '\\') {
            command += c;
            escaped = true;
        } else if (c == '%') {
            break;
        } else {
            command += c;
        }
    }
    return command;
}

// The words that /bin/sh makes of a command, one "[word]" line each.
std::string shellWords(const std::string& command) {
    std::string out, err;
    nix::runScript("printf '[%s]\\n' " + command, out, err, 0, true);
    return out + err;
}

std::string digitsAsNines(std::string text) {
    for (char& c : text)
        if (c >= '0' && c <= '9')
            c = '9';
    return text;
}

Job jobNamed(const std::string& name, const std::string& cacheFile) {
    Job job;
    job.name = name;
    job.commandLine = "/opt/agent/bin/task --run";
    job.startDate.YYYYMMDD = "20240301";
    job.cacheFile = cacheFile;
    return job;
}

TEST(ScheduleInstallDirDeathTest, EndsTheProcessWhileUnset) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string record = "^error: Schedule installation directory name is empty\\. \n$";
    Schedule::setInstallDir("");
    EXPECT_EXIT(Schedule::getExeDir(), testing::ExitedWithCode(98), record);
    EXPECT_EXIT(Schedule::getCronTabLockFileName(), testing::ExitedWithCode(97), record);
    // Before any check of the job: an empty command line would be refused otherwise.
    EXPECT_EXIT(Schedule::replaceInCron(Job{}), testing::ExitedWithCode(97), record);
    Job repeating = jobNamed("J", "/tmp/J.json");
    repeating.repeatAfter = {true, false, 0, 1, 0};
    EXPECT_EXIT(Schedule(repeating, Schedule::DEFAULT_TIME).updateJob(),
                testing::ExitedWithCode(97), record);
    EXPECT_EXIT(Schedule(jobNamed("J", ""), Schedule::DEFAULT_TIME).removeFromCron(),
                testing::ExitedWithCode(97), record);
}

TEST(ScheduleInstallDirDeathTest, IsSetOnceAndNeverToTheEmptyText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Schedule::setInstallDir("");
            std::fprintf(stderr, "[%s]", Schedule::s_installDir.c_str());
            Schedule::setInstallDir("/opt/agent");
            Schedule::setInstallDir("/elsewhere");
            Schedule::setInstallDir("");
            std::fprintf(stderr, "[%s][%s][%s]", Schedule::s_installDir.c_str(),
                         Schedule::getExeDir().c_str(), Schedule::getCronTabLockFileName().c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^\\[\\]\\[/opt/agent\\]\\[/opt/agent/bin\\]\\[/opt/agent/var/crontab\\.lock\\]$");
}

// An installation directory that the shell and cron would both misread unquoted.
TEST(ScheduleInstallDirDeathTest, OddInstallationDirectoryStaysOneWord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string base = sharedTempDir("SCHEDULE_CRON_ODD_DIR");
    ASSERT_FALSE(base.empty());
    const std::string dir = base + "/it's 100% \\%; $HOME `id`";
    const std::string crontab = base + "/crontab";
    fs::create_directories(dir + "/var");
    EXPECT_EXIT(
        {
            Schedule::setInstallDir(dir);
            nix::CronTab::useFile(crontab);
            std::exit(Schedule::replaceInCron(jobNamed("odd", base + "/odd job.json")) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    std::istringstream lines(readText(crontab));
    std::string marker, line;
    std::getline(lines, marker);
    std::getline(lines, line);
    EXPECT_EQ(marker, "# agentmodel job: odd " + lineDigest(line));
    EXPECT_EQ(shellWords(cronCommand(commandField(line))),
              "[" + dir + "/bin/schedule]\n[-j]\n[" + base + "/odd job.json]\n")
        << line;

    EXPECT_EXIT(
        {
            Schedule::setInstallDir(base + "/new\nline");
            nix::CronTab::useFile(crontab);
            std::exit(Schedule::replaceInCron(jobNamed("odd", base + "/j.json")) ? 0 : 1);
        },
        testing::ExitedWithCode(1),
        "^error: Refused crontab line for 'odd': the job name, the installation directory or "
        "the job-file path holds a control character\n$");
    fs::remove_all(base);
}

// A relative installation directory as cron's /bin/sh -c meets it, started in the folder that
// holds it (cron starts in the user's home): the first word must stay the program, never an
// option of the shell or a variable assignment.
TEST(ScheduleInstallDirDeathTest, RelativeInstallationDirectoryStaysTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string base = sharedTempDir("SCHEDULE_CRON_RELATIVE_DIR");
    ASSERT_FALSE(base.empty());
    struct Case {
        std::string dir;
        std::string written;  // the first word of the command
    };
    const std::vector<Case> cases = {
        {"-F", "./-F/bin/schedule"},         {"+x", "./+x/bin/schedule"},
        {"-", "./-/bin/schedule"},           {"G=/D", "'./G=/D/bin/schedule'"},
        {"e=ni", "'./e=ni/bin/schedule'"},   {"~root", "'./~root/bin/schedule'"},
        {"agent", "./agent/bin/schedule"},   {".agent", ".agent/bin/schedule"},
        {"./agent", "./agent/bin/schedule"},
    };
    const std::string jobFile = base + "/j.json";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.dir);
        const std::string crontab = base + "/crontab" + std::to_string(i);
        fs::create_directories(base + "/" + c.dir + "/var");
        fs::create_directories(base + "/" + c.dir + "/bin");
        const std::string program = base + "/" + c.dir + "/bin/schedule";
        writeText(program, "#!/bin/sh\nprintf '[%s]\\n' \"$0\" \"$@\"\n");
        fs::permissions(program, fs::perms::owner_all);
        EXPECT_EXIT(
            {
                fs::current_path(base);
                Schedule::setInstallDir(c.dir);
                nix::CronTab::useFile(crontab);
                std::exit(Schedule::replaceInCron(jobNamed("odd", jobFile)) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
        std::istringstream lines(readText(crontab));
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        EXPECT_EQ(commandField(line), c.written + " -j " + jobFile);

        const fs::path cwd = fs::current_path();
        fs::current_path(base);
        std::string out, err;
        const int status = nix::runScript(cronCommand(commandField(line)), out, err, 0, true);
        fs::current_path(cwd);
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(out, "[" +
                           (c.written.front() == '\'' ? c.written.substr(1, c.written.size() - 2)
                                                      : c.written) +
                           "]\n[-j]\n[" + jobFile + "]\n");
    }
    fs::remove_all(base);
}

class ScheduleCron : public LogCapture {
  protected:
    static void SetUpTestSuite() {
        s_dir = sharedTempDir("SCHEDULE_CRON_DIR");
        ASSERT_FALSE(s_dir.empty());
        fs::create_directories(s_dir + "/var");
        Schedule::setInstallDir(s_dir);
    }
    static void TearDownTestSuite() {
        nix::CronTab::useFile("");
        fs::remove_all(s_dir);
    }
    void SetUp() override {
        LogCapture::SetUp();
        ASSERT_EQ(Schedule::s_installDir, s_dir);
        fs::remove(crontab());
        nix::CronTab::useFile(crontab());
    }

    static std::string crontab() { return s_dir + "/var/crontab"; }
    static std::string command(const std::string& jobFile) {
        return s_dir + "/bin/schedule -j " + jobFile;
    }
    // The crontab that holds exactly the line kept for name.
    static std::string entry(const std::string& name, const std::string& line) {
        return cronEntry(name, line);
    }

    static std::string s_dir;
};

std::string ScheduleCron::s_dir;

TEST_F(ScheduleCron, LinesFollowTheJobsWindowsAndName) {
    struct Case {
        const char* name;
        nix::type::TimeRange range;
        const char* fields;  // the five time fields
    };
    const std::vector<Case> cases = {
        {"policy", {true, 22, 6, true, 1, 5, false, 0, 0}, "*/4 0-6,22-23 * * 1-5"},
        {"inventory", {}, "*/5 * * * *"},
        {"vulnerability", {}, "*/3 * * * *"},
        {"Policy", {}, "* * * * *"},
        {"other", {true, 9, 17, false, 0, 0, true, 1, 31}, "* 9-17 * * *"},
        {"other", {false, 9, 17, false, 1, 5, false, 2, 3}, "* * * * *"},
        {"other", {true, 0, 23, false, 0, 0, false, 0, 0}, "* * * * *"},
        {"other", {true, 9, 9, true, 3, 3, true, 15, 15}, "* 9 15 * 3"},
        {"other", {true, 23, 0, true, 6, 0, true, 31, 1}, "* 0,23 1,31 * 0,6"},
        {"other", {false, 0, 0, true, 5, 1, true, 25, 5}, "* * 1-5,25-31 * 0-1,5-6"},
        {"other", {true, 1, 23, true, 0, 5, true, 2, 31}, "* 1-23 2-31 * 0-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        fs::remove(crontab());
        Job job = jobNamed(c.name, s_dir + "/var/" + c.name + ".json");
        job.timeRange = c.range;
        EXPECT_TRUE(Schedule::replaceInCron(job));
        EXPECT_EQ(readText(crontab()),
                  entry(c.name, std::string(c.fields) + " " + command(job.cacheFile)));
    }
    EXPECT_EQ(texts(LogLevel::Error), std::vector<std::string>{});
}

TEST_F(ScheduleCron, WindowOutsideItsFieldLogsAndWritesAStar) {
    const std::string badHours =
        "Bad cronTabRange (start,end): (9,24)\n                 (min,max): (0,23)";
    const std::string badDays =
        "Bad cronTabRange (start,end): (0,5)\n                 (min,max): (1,31)";
    const std::string badWeekdays =
        "Bad cronTabRange (start,end): (7,1)\n                 (min,max): (0,6)";
    struct Case {
        nix::type::TimeRange range;
        const char* fields;
        std::vector<std::string> records;  // in the order of the fields
    };
    const std::vector<Case> cases = {
        {{true, 9, 24, false, 0, 0, false, 0, 0}, "* * * * *", {badHours}},
        {{false, 0, 0, false, 0, 0, true, 0, 5}, "* * * * *", {badDays}},
        {{true, 9, 17, true, 7, 1, false, 0, 0}, "* 9-17 * * *", {badWeekdays}},
        {{true, 9, 24, false, 0, 0, true, 0, 5}, "* * * * *", {badHours, badDays}},
        {{true, 9, 24, true, 7, 1, true, 0, 5}, "* * * * *", {badHours, badDays, badWeekdays}},
    };
    for (const Case& c : cases) {
        records.clear();
        fs::remove(crontab());
        Job job = jobNamed("J", s_dir + "/var/J.json");
        job.timeRange = c.range;
        EXPECT_TRUE(Schedule::replaceInCron(job));
        EXPECT_EQ(readText(crontab()),
                  entry("J", std::string(c.fields) + " " + command(job.cacheFile)));
        EXPECT_EQ(texts(LogLevel::Error), c.records);
        EXPECT_EQ(records.size(), c.records.size());
    }
}

TEST_F(ScheduleCron, RefusedJobsLeaveTheCrontabAlone) {
    const std::string before = "MAILTO=root\n" + entry("J", "* * * * * /bin/true");
    struct Case {
        const char* what;
        Job job;
        const char* record;
    };
    Job twoUnits = jobNamed("J", "/v/J.json");
    twoUnits.repeatAfter = {true, false, 2, 3, 0};
    Job noUnit = jobNamed("J", "/v/J.json");
    noUnit.repeatAfter = {true, false, 0, 0, 0};
    Job noCommand = jobNamed("J", "/v/J.json");
    noCommand.commandLine.clear();
    const std::vector<Case> cases = {
        {"two units", twoUnits, "Bad Frequency"},
        {"no unit", noUnit, "Bad Frequency"},
        {"no command", noCommand, "Empty command line"},
        {"newline in the job file", jobNamed("J", "/v/a\nb.json"),
         "Refused crontab line for 'J': the job name, the installation directory or the "
         "job-file path holds a control character"},
        {"tab in the name", jobNamed("J\t", "/v/J.json"),
         "Refused crontab line for 'J\t': the job name, the installation directory or the "
         "job-file path holds a control character"},
        {"no job file", jobNamed("J", ""), "Refused crontab line for 'J': the job has no job file"},
        {"delete in the job file", jobNamed("J", "/v/\x7f.json"),
         "Refused crontab line for 'J': the job name, the installation directory or the "
         "job-file path holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records.clear();
        writeText(crontab(), before);
        EXPECT_FALSE(Schedule::replaceInCron(c.job));
        EXPECT_EQ(readText(crontab()), before);
        EXPECT_EQ(records, (std::vector<LogRecord>{{LogLevel::Error, c.record}}));
    }
    // A job that does not repeat needs no single unit.
    twoUnits.repeatAfter.enabled = false;
    EXPECT_TRUE(Schedule::replaceInCron(twoUnits));
    twoUnits.repeatAfter = {true, false, 2, 0, 0};
    EXPECT_TRUE(Schedule::replaceInCron(twoUnits));
    EXPECT_EQ(readText(crontab()),
              "MAILTO=root\n" + entry("J", "* * * * * " + command("/v/J.json")));
}

TEST_F(ScheduleCron, CommandLongerThanCronReadsIsRefused) {
    const std::size_t fixed = command("").size();
    for (std::size_t length : {999u, 1000u}) {
        records.clear();
        fs::remove(crontab());
        const std::string jobFile = "/" + std::string(length - fixed - 1, 'j');
        ASSERT_EQ(command(jobFile).size(), length);
        const bool fits = length == 999;
        EXPECT_EQ(Schedule::replaceInCron(jobNamed("J", jobFile)), fits);
        EXPECT_EQ(readText(crontab()),
                  fits ? entry("J", "* * * * * " + command(jobFile)) : "<missing>");
        EXPECT_EQ(texts(LogLevel::Error),
                  fits ? std::vector<std::string>{}
                       : std::vector<std::string>{
                             "Refused crontab line for 'J': its command of 1000 bytes is longer "
                             "than cron's 999: '" +
                             command(jobFile) + "'"});
    }
}

TEST_F(ScheduleCron, FailedReplaceIsLogged) {
    nix::CronTab::useFile(s_dir + "/missing/crontab");
    const Job job = jobNamed("J", "/v/J.json");
    EXPECT_FALSE(Schedule::replaceInCron(job));
    const std::vector<std::string> errors = texts(LogLevel::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(),
              "Failed replacing crontab line: 'J' --> '* * * * * " + command("/v/J.json") + "'");
}

TEST_F(ScheduleCron, OddJobFilePathsArriveAsOneUnchangedWord) {
    struct Case {
        std::string path;
        std::string written;  // the path's word in the crontab line
    };
    const std::vector<Case> cases = {
        {"/v/a_b.c+d:e@f,g=h-1.json", "/v/a_b.c+d:e@f,g=h-1.json"},
        {"/v/with blanks.json", "'/v/with blanks.json'"},
        {"/v/it's.json", "'/v/it'\\''s.json'"},
        {"/v/100%.json", "'/v/100'\\%'.json'"},
        {"/v/back\\%slash.json", "'/v/back\\'\\%'slash.json'"},
        {"/v/two\\\\%.json", "'/v/two\\\\'\\%'.json'"},
        {"/v/%%", "'/v/'\\%''\\%''"},
        {"/v/$HOME;id `id` $(id) \"q\" *.json", "'/v/$HOME;id `id` $(id) \"q\" *.json'"},
        {"/v/end\\", "'/v/end\\'"},
        {"/v/\xc3\xbc.json", "'/v/\xc3\xbc.json'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove(crontab());
        ASSERT_TRUE(Schedule::replaceInCron(jobNamed("J", c.path)));
        const std::string line = "* * * * * " + s_dir + "/bin/schedule -j " + c.written;
        EXPECT_EQ(readText(crontab()), entry("J", line));
        EXPECT_EQ(shellWords(cronCommand(commandField(line))),
                  "[" + s_dir + "/bin/schedule]\n[-j]\n[" + c.path + "]\n");

        // The line is found again by the path as written.
        records.clear();
        EXPECT_TRUE(Schedule(jobNamed("J", c.path), Schedule::DEFAULT_TIME).removeFromCron());
        EXPECT_EQ(readText(crontab()), "");
        EXPECT_EQ(texts(LogLevel::Debug).back(), "Removed '" + c.written + "'command from crontab");
    }
}

// Installation directories, relative and absolute, and job files made of the characters that
// cron and the shell treat specially: cron's /bin/sh -c, started in the folder that holds the
// directory, runs the scheduler with exactly "-j" and the job file.
TEST_F(ScheduleCron, RandomDirectoriesAndJobFilesReachTheSchedulerUnchanged) {
    const std::string base = s_dir + "/random";
    const fs::path cwd = fs::current_path();
    struct Restore {
        fs::path cwd;
        ~Restore() {
            Schedule::s_installDir = ScheduleCron::s_dir;
            fs::current_path(cwd);
        }
    } restore{cwd};
    const std::string alphabet = "aZ09-+=~._ '\"$%\\:;@,!#*?[]{}()&|<>^`";
    std::mt19937 random(20270101);
    auto text = [&](std::size_t size) {
        std::string chosen;
        for (std::size_t i = 0; i < size; ++i)
            chosen += alphabet[random() % alphabet.size()];
        return chosen;
    };
    fs::create_directories(base);
    fs::current_path(base);
    for (int i = 0; i < 100; ++i) {
        const std::string name = text(1 + random() % 6);
        if (name == "." || name == "..")
            continue;
        const bool relative = i % 4 != 0;
        const std::string dir = relative ? name : base + "/" + name;
        const std::string jobFile = base + "/" + text(1 + random() % 8);
        SCOPED_TRACE("[" + dir + "] [" + jobFile + "]");
        fs::create_directories(base + "/" + name + "/var");
        fs::create_directories(base + "/" + name + "/bin");
        writeText(base + "/" + name + "/bin/schedule",
                  "#!/bin/sh\nprintf '[%s]\\n' \"$0\" \"$@\"\n");
        fs::permissions(base + "/" + name + "/bin/schedule", fs::perms::owner_all);

        Schedule::s_installDir = dir;
        ASSERT_TRUE(Schedule::replaceInCron(jobNamed("J", jobFile)));
        const std::string written = readText(crontab());
        const std::string line = written.substr(written.find('\n') + 1);
        std::string out, err;
        EXPECT_EQ(nix::runScript(cronCommand(commandField(line.substr(0, line.size() - 1))), out,
                                 err, 0, true),
                  0)
            << err << line;
        const std::string program =
            (relative && name[0] != '.' ? "./" : "") + dir + "/bin/schedule";
        EXPECT_EQ(out, "[" + program + "]\n[-j]\n[" + jobFile + "]\n") << line;
    }
}

TEST_F(ScheduleCron, RemoveTriesTheJobFileThenTheCommandsProgram) {
    const std::string other = "MAILTO=root\n";
    const std::string scheduled = entry("J", "* * * * * " + command("/v/J.json"));
    const std::string direct = entry("T", "* * * * * /opt/tool/run.sh");
    struct Case {
        const char* what;
        std::string cacheFile;
        std::string commandLine;
        std::string after;  // the crontab afterwards
        std::string debug;  // the last debug record
        std::string error;
    };
    const std::vector<Case> cases = {
        {"by the job file", "/v/J.json", "/opt/tool/run.sh", other + direct,
         "Removed '/v/J.json'command from crontab", ""},
        {"by the command", "/v/elsewhere.json", "/opt/tool/run.sh", other + scheduled,
         "Removed '/opt/tool/run.sh'command from crontab", ""},
        {"by the command, no job file", "", "//opt//tool/run.sh/", other + scheduled,
         "Removed '//opt//tool/run.sh/'command from crontab", ""},
        {"by the last piece of a command without a directory", "/v/elsewhere.json", "run.sh",
         other + scheduled, "Removed 'run.sh'command from crontab", ""},
        {"neither", "/v/elsewhere.json", "/opt/tool/stop.sh", other + scheduled + direct, "",
         "Failed removing line from crontab: '/opt/tool/stop.sh'"},
        {"nothing to look for", "", "///", other + scheduled + direct, "",
         "Failed removing line from crontab: ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = other + scheduled + direct;
        writeText(crontab(), before);
        records.clear();
        Job job = jobNamed("J", c.cacheFile);
        job.commandLine = c.commandLine;
        nix::CronTab editor(s_dir + "/var/crontab.lock");
        const bool removed = c.error.empty();
        EXPECT_EQ(Schedule(job, Schedule::DEFAULT_TIME).removeFromCron(editor), removed);
        EXPECT_EQ(readText(crontab()), c.after);
        const std::vector<std::string> debug = texts(LogLevel::Debug);
        if (removed) {
            ASSERT_FALSE(debug.empty());
            EXPECT_EQ(debug.back(), c.debug);
        }
        EXPECT_EQ(texts(LogLevel::Error),
                  removed ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    }
}

// Two jobs that share a command: cron starts the one-time job again while its first run goes
// on, so its updateJob runs twice. The second finds no line of its own and must leave the
// repeating job's line, whose name is the command's last piece.
TEST_F(ScheduleCron, RemovalKeepsTheOtherJobOfTheSameCommand) {
    Job repeating = jobNamed("inventory", s_dir + "/var/inventory.json");
    repeating.commandLine = "/opt/agent/bin/inventory";
    repeating.repeatAfter = {true, false, 0, 1, 0};
    Job once = jobNamed("inventory-now", s_dir + "/var/inventory-now.json");
    once.commandLine = repeating.commandLine;
    writeText(crontab(), "MAILTO=root\n");
    ASSERT_TRUE(Schedule::replaceInCron(repeating));
    ASSERT_TRUE(Schedule::replaceInCron(once));
    const std::string kept =
        "MAILTO=root\n" + entry("inventory", "*/5 * * * * " + command(repeating.cacheFile));
    Schedule first(once, Schedule::DEFAULT_TIME);
    Schedule second(once, Schedule::DEFAULT_TIME);
    first.updateJob();
    EXPECT_EQ(readText(crontab()), kept);
    second.updateJob();
    EXPECT_EQ(readText(crontab()), kept);
    EXPECT_EQ(texts(LogLevel::Error),
              std::vector<std::string>{"Failed removing line from crontab: '" +
                                       repeating.commandLine + "'"});
}

// The host keeps an entry of its own; cron starts the one-time job again while its first run
// goes on, so its updateJob runs twice. The second finds no line of the job's own, and the
// fallback may take the host's entry only when it runs the job's program, the same path.
TEST_F(ScheduleCron, RemovalTakesOnlyAnEntryOfTheJobsProgram) {
    struct Case {
        std::string commandLine;
        std::string hostLine;
        bool hostKept;
        std::string text;  // what the fallback looked for
    };
    const std::vector<Case> cases = {
        {"/opt/agent/bin/backup", "0 3 * * * /usr/local/bin/backup", true, "/opt/agent/bin/backup"},
        {"/opt/agent/bin/backup --full", "0 3 * * * /usr/local/bin/backup --full", true,
         "/opt/agent/bin/backup"},
        {"/opt/agent/bin/backup --full", "0 3 * * * /opt/agent/bin/backup", false,
         "/opt/agent/bin/backup"},
        // The program as /bin/sh reads the word, and the path by its pieces.
        {"'/opt/agent/bin/backup' -q", "0 3 * * * /opt//agent/bin/backup --quiet", false,
         "/opt/agent/bin/backup"},
        {"\"/opt/agent/bin/backup\"", "0 3 * * * /usr/local/bin/backup", true,
         "/opt/agent/bin/backup"},
        // A command line that names no directory keeps the comparison of the last piece.
        {"backup", "0 3 * * * /usr/local/bin/backup", false, "backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine + " | " + c.hostLine);
        writeText(crontab(), "MAILTO=root\n");
        ASSERT_EQ(nix::CronTab(s_dir + "/var/crontab.lock").replace("nightly-backup", c.hostLine),
                  0);
        const std::string host = "MAILTO=root\n" + entry("nightly-backup", c.hostLine);
        Job once = jobNamed("backup-now", s_dir + "/var/backup-now.json");
        once.commandLine = c.commandLine;
        ASSERT_TRUE(Schedule::replaceInCron(once));
        Schedule first(once, Schedule::DEFAULT_TIME);
        Schedule second(once, Schedule::DEFAULT_TIME);
        first.updateJob();
        EXPECT_EQ(readText(crontab()), host);
        records.clear();
        second.updateJob();
        EXPECT_EQ(readText(crontab()), c.hostKept ? host : "MAILTO=root\n");
        const std::vector<std::string> debug = texts(LogLevel::Debug);
        EXPECT_EQ(texts(LogLevel::Error),
                  c.hostKept ? std::vector<std::string>{"Failed removing line from crontab: '" +
                                                        c.text + "'"}
                             : std::vector<std::string>{});
        if (!c.hostKept) {
            ASSERT_FALSE(debug.empty());
            EXPECT_EQ(debug.back(), "Removed '" + c.text + "'command from crontab");
        }
    }
}

// A relative job file can be written as the same word as another entry's command piece: the
// job-file attempt finds only lines that run the scheduler, the command attempt only others.
TEST_F(ScheduleCron, EachAttemptFindsOnlyItsOwnKindOfEntry) {
    const std::string direct = entry("host", "* * * * * /usr/bin/report");
    const std::string scheduled = entry("J", "* * * * * " + command("report"));
    struct Case {
        const char* what;
        std::string cacheFile;
        std::string commandLine;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"by the job file", "report", "/opt/none", direct},
        {"by the command", "/v/elsewhere.json", "/usr/bin/report", scheduled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(crontab(), direct + scheduled);
        Job job = jobNamed("J", c.cacheFile);
        job.commandLine = c.commandLine;
        EXPECT_TRUE(Schedule(job, Schedule::DEFAULT_TIME).removeFromCron());
        EXPECT_EQ(readText(crontab()), c.after);
    }
}

// Job files and commands named like the words of the scheduler's own line.
TEST_F(ScheduleCron, JobsNamedLikeTheSchedulersWordsRemoveNothingElse) {
    Job inventory = jobNamed("inventory", s_dir + "/var/inventory.json");
    Job policy = jobNamed("policy", "schedule.json");
    writeText(crontab(), "0 1 * * * /usr/bin/schedule -j x\n");
    ASSERT_TRUE(Schedule::replaceInCron(inventory));
    ASSERT_TRUE(Schedule::replaceInCron(policy));
    const std::string before = readText(crontab());
    struct Case {
        std::string cacheFile;
        std::string commandLine;
    };
    const std::vector<Case> cases = {
        {"schedule", "/usr/local/bin/schedule"}, {"-j", "/opt/x/-j"},
        {"bin/schedule", "bin/schedule"},        {s_dir + "/bin/schedule", s_dir + "/bin/schedule"},
        {"x", "/usr/bin/schedule -j x"},         {s_dir + "/var", "/opt/agent/bin/inventory.json"},
        {"inventory", "/opt/agent/bin/policy"},  {"*", "*/5 * * * *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cacheFile + " " + c.commandLine);
        Job job = jobNamed("inventory", c.cacheFile);
        job.commandLine = c.commandLine;
        EXPECT_FALSE(Schedule(job, Schedule::DEFAULT_TIME).removeFromCron());
        EXPECT_EQ(readText(crontab()), before);
    }
}

TEST_F(ScheduleCron, RunCmdRecordsEachRun) {
    struct Case {
        const char* command;
        std::string out, err;
        int status;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"printf out; printf oops >&2; exit 3",
         "out",
         "oops",
         3,
         {"'printf out; printf oops >&2; exit 3' returned with out: out,\nerror: oops,\n"
          "and return status: 3"}},
        {"echo hi", "hi\n", "", 0, {}},
        {"printf 'a\\nb' >&2", "", "a\nb", 0, {}},
        {"kill -9 $$",
         "",
         "",
         137,
         {"'kill -9 $$' returned with out: ,\nerror: ,\nand return status: 137"}},
    };
    Job job = jobNamed("J", "");
    job.status = {"an older run"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        records.clear();
        job.commandLine = c.command;
        Schedule schedule(job, Schedule::DEFAULT_TIME);
        const auto before = std::chrono::system_clock::now();
        schedule.runCmd();
        const auto after = std::chrono::system_clock::now();
        EXPECT_EQ(schedule.getOut(), c.out);
        EXPECT_EQ(schedule.getErr(), c.err);
        const std::vector<std::string>& status = schedule.getJob().status;
        ASSERT_EQ(status.size(), 2u);
        EXPECT_EQ(status[0], "an older run");
        // The times, digit for digit: nanoseconds, the start in UTC.
        const std::string line = status[1];
        const std::string times = line.substr(0, line.find(", Return Code: "));
        EXPECT_EQ(digitsAsNines(times),
                  "StartTime: 9999-99-99 99:99:99.999999999 UTC, Duration: 99:99:99.999999999")
            << line;
        EXPECT_EQ(line.substr(times.size()),
                  ", Return Code: " + std::to_string(c.status) + ", stderr: '" + c.err + "'");
        // Same-width texts: the start lies between the two readings, the duration within them.
        const std::string startText = times.substr(11, 29);
        EXPECT_LE(date::format("%F %T", before), startText);
        EXPECT_GE(date::format("%F %T", after), startText);
        EXPECT_GE(date::format("%T", after - before), times.substr(times.rfind(' ') + 1));

        EXPECT_EQ(texts(LogLevel::Debug),
                  std::vector<std::string>{"Schedule::runCmd m_out = '" + c.out +
                                           "'\nSchedule::runCmd m_err = '" + c.err + "'"});
        EXPECT_EQ(texts(LogLevel::Warn), c.warnings);
    }
}

TEST_F(ScheduleCron, RunCmdReplacesTheLastOutput) {
    Job job = jobNamed("J", "");
    job.commandLine = "echo first; echo first >&2";
    Schedule schedule(job, Schedule::DEFAULT_TIME);
    schedule.runCmd();
    EXPECT_EQ(schedule.getOut(), "first\n");
    schedule.runCmd();
    EXPECT_EQ(schedule.getOut(), "first\n");
    EXPECT_EQ(schedule.getErr(), "first\n");
    EXPECT_EQ(schedule.getJob().status.size(), 2u);
}

TEST_F(ScheduleCron, UpdateJobWritesTheJobFileWithItsLine) {
    const std::string jobFile = s_dir + "/var/J.json";
    const std::string other = "MAILTO=root\n";
    struct Case {
        const char* what;
        nix::type::RepeatAfter repeat;
        std::string crontab;       // the crontab file in use
        std::string expectedCron;  // the crontab afterwards
        bool jobFileWritten;
    };
    const std::string line = "* * * * * " + command(jobFile);
    const std::vector<Case> cases = {
        {"repeating", {true, false, 0, 1, 0}, crontab(), other + entry("J", line), true},
        {"repeating, two units", {true, false, 1, 1, 0}, crontab(), other, false},
        {"repeating, crontab not writable",
         {true, false, 0, 1, 0},
         s_dir + "/missing/crontab",
         other,
         false},
        {"once", {false, false, 0, 1, 0}, crontab(), other, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(jobFile, "old content");
        writeText(crontab(), c.repeat.enabled ? other : other + entry("J", line));
        nix::CronTab::useFile(c.crontab);
        Job job = jobNamed("J", jobFile);
        job.repeatAfter = c.repeat;
        Schedule schedule(job, Schedule::DEFAULT_TIME);
        schedule.runCmd();
        schedule.updateJob();
        nix::CronTab::useFile(crontab());
        EXPECT_EQ(readText(crontab()), c.expectedCron);
        if (!c.jobFileWritten) {
            EXPECT_EQ(readText(jobFile), "old content");
            continue;
        }
        const nlohmann::json written = nlohmann::json::parse(readText(jobFile));
        EXPECT_EQ(written.at("status"), nlohmann::json(schedule.getJob().status));
        EXPECT_EQ(written.at("repeatAfter").at("enabled"), c.repeat.enabled);
        EXPECT_EQ(written.at("name"), "J");
    }
}

}  // namespace
