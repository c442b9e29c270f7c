#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/JobSnapshot.h"
#include "support/LogCapture.h"
#include "types/Job.h"

using nix::LogLevel;
using nix::type::Job;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* s_failed = "Job::accept: Parsing failed:\n";

std::string missing(const char* key) {
    return std::string(s_failed) + "missing key: '" + key + "'";
}

// accept's line for a text that the JSON library does not parse.
std::string parseFailure(const std::string& text) {
    try {
        const json parsed = json::parse(text);
    } catch (const std::exception& e) {
        return std::string(s_failed) + "'" + e.what() + "'";
    }
    ADD_FAILURE() << "parsed: " << text;
    return {};
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The job file's form: indented by 4, no newline at the end, the name and command line always.
std::string fileText(const Job& job) {
    json j;
    to_json(j, job);
    j["name"] = job.name;
    j["commandLine"] = job.commandLine;
    return j.dump(4);
}

const char* const s_acceptedText = R"({"name": "inventory", "commandLine": "/bin/inventory",
    "startDate": {"YYYYMMDD": "20240301", "timeOfDay": 90}, "repeatAfter": {"enabled": true},
    "status": ["from file"]})";

std::vector<std::string> files(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class JobFile : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        char pattern[] = "/tmp/jobfile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        fs::remove_all(dir);
        LogCapture::TearDown();
    }

    std::vector<LogRecord> errors(const std::vector<std::string>& texts) const {
        std::vector<LogRecord> result;
        for (const auto& text : texts)
            result.push_back({LogLevel::Error, text});
        return result;
    }

    fs::path dir;
};

TEST_F(JobFile, AcceptGivesItsCodeAndOneLinePerProblem) {
    struct Case {
        std::string text;
        int code;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", 1, {parseFailure("")}},
        {"{} x", 1, {parseFailure("{} x")}},
        {"{\"name\": \"\xff\"}", 1, {parseFailure("{\"name\": \"\xff\"}")}},
        {"[]",
         3,
         {missing("name"), missing("commandLine"), missing("startDate"), missing("repeatAfter")}},
        {" 5 \n",
         3,
         {missing("name"), missing("commandLine"), missing("startDate"), missing("repeatAfter")}},
        {R"({"name": 1, "startDate": 2})", 3, {missing("commandLine"), missing("repeatAfter")}},
        {R"({"commandLine": "", "startDate": {}, "repeatAfter": {}})", 3, {missing("name")}},
        {R"({"name": null, "commandLine": [], "startDate": 0, "repeatAfter": false})", 0, {}},
        {std::string(s_acceptedText) + "\n\t ", 0, {}},
    };
    for (const auto& c : cases) {
        records.clear();
        EXPECT_EQ(Job::accept(c.text), c.code) << c.text;
        EXPECT_EQ(records, errors(c.lines)) << c.text;
    }
}

TEST_F(JobFile, AcceptFileReadsTheFileOrGivesTheSystemError) {
    writeText(dir / "accepted.json", s_acceptedText);
    writeText(dir / "array.json", "[]");
    writeText(dir / "empty.json", "");
    writeText(dir / "plain", "not json");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A job without a name and command line still writes a file that reads back.
    Job unnamed;
    unnamed.cache(dir / "unnamed.json");
    struct Case {
        fs::path path;
        int code;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {dir / "accepted.json", 0, {}},
        {dir / "array.json",
         3,
         {missing("name"), missing("commandLine"), missing("startDate"), missing("repeatAfter")}},
        {dir / "empty.json", 1, {parseFailure("")}},
        {dir / "plain", 1, {parseFailure("not json")}},
        {dir / "unnamed.json", 0, {}},
        {dir / "missing.json",
         ENOENT,
         {"Failed to read job file: '" + (dir / "missing.json").string() +
          "', due to error 'No such file or directory'"}},
        {dir,
         EISDIR,
         {"Failed to read job file: '" + dir.string() + "', due to error 'Is a directory'"}},
        {dir / "plain" / "x",
         ENOTDIR,
         {"Failed to read job file: '" + (dir / "plain" / "x").string() +
          "', due to error 'Not a directory'"}},
        // A FIFO opens without waiting for a writer and cannot be measured: no system error.
        {dir / "fifo", INT_MAX, {}},
    };
    for (const auto& c : cases) {
        records.clear();
        EXPECT_EQ(Job::acceptFile(c.path), c.code) << c.path;
        EXPECT_EQ(records, errors(c.lines)) << c.path;
    }
}

TEST_F(JobFile, ShortReadKeepsOnlyTheBytesRead) {
    // A sysfs attribute claims a size of a page but holds a few bytes: here a JSON number.
    const fs::path attribute = "/sys/kernel/uevent_seqnum";
    std::error_code error;
    const auto claimed = fs::file_size(attribute, error);
    if (error)
        GTEST_SKIP() << attribute << " is not here";
    const std::string content = readText(attribute);
    if (content.size() >= claimed)
        GTEST_SKIP() << attribute << " reads whole";

    // With the unread part kept as zero bytes the text would not even parse (code 1).
    EXPECT_EQ(Job::acceptFile(attribute), 3);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(
        records.front(),
        (LogRecord{LogLevel::Error, "Expected " + std::to_string(claimed) +
                                        " characters to be read from '" + attribute.string() +
                                        "' but actually read " + std::to_string(content.size())}));
    EXPECT_EQ(records.size(), 5u);
}

TEST_F(JobFile, ParseJsonReadsOnlyAnAcceptedText) {
    Job job;
    job.cacheFile = "/some/job.json";
    job.status = {"earlier"};
    job.events = {{"now", "false"}};
    EXPECT_TRUE(job.parseJSON(R"({"name": "n", "commandLine": "c", "startDate": {"timeOfDay": 5},
        "repeatAfter": {}, "status": ["later"], "events": {"now": "true", "userLogin": "true"}})"));
    EXPECT_EQ(job.cacheFile, "");
    EXPECT_EQ(job.name, "n");
    EXPECT_EQ(job.commandLine, "c");
    EXPECT_EQ(job.startDate.timeOfDay, 5u);
    EXPECT_TRUE(job.startDate.enabled);
    EXPECT_EQ(job.status, (std::vector<std::string>{"earlier", "later"}));
    EXPECT_EQ(job.events,
              (std::map<std::string, std::string>{
                  {"ipAddressChange", "false"}, {"now", "false"}, {"userLogin", "true"}}));

    for (const char* rejected : {"{}", "", "[1]", "{\"name\": \"x\"}"}) {
        Job other;
        other.name = "kept";
        other.cacheFile = "/some/job.json";
        const json before = everything(other);
        EXPECT_FALSE(other.parseJSON(rejected)) << rejected;
        EXPECT_EQ(everything(other), before) << rejected;
    }
}

TEST_F(JobFile, ParseFileRemembersTheFileItRead) {
    const fs::path path = dir / "job.json";
    writeText(path, s_acceptedText);
    Job job;
    job.status = {"earlier"};
    EXPECT_TRUE(job.parseFile(path));
    EXPECT_EQ(job.cacheFile, path);
    EXPECT_EQ(job.name, "inventory");
    EXPECT_EQ(job.startDate.YYYYMMDD, "20240301");
    EXPECT_EQ(job.startDate.timeOfDay, 90u);
    EXPECT_TRUE(job.repeatAfter.enabled);
    EXPECT_EQ(job.status, (std::vector<std::string>{"earlier", "from file"}));
    EXPECT_TRUE(records.empty());
}

TEST_F(JobFile, ParseFileOfAnUnreadableOrRejectedFileChangesNothing) {
    writeText(dir / "object.json", "{}");
    writeText(dir / "empty.json", "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {dir / "object.json",
         {missing("name"), missing("commandLine"), missing("startDate"), missing("repeatAfter")}},
        {dir / "empty.json", {parseFailure("")}},
        {dir / "missing.json",
         {"Failed to read job file: '" + (dir / "missing.json").string() +
          "', due to error 'No such file or directory'"}},
        {dir, {"Failed to read job file: '" + dir.string() + "', due to error 'Is a directory'"}},
        {dir / "fifo", {"Failed to read job file: '" + (dir / "fifo").string() + "'"}},
    };
    for (const auto& c : cases) {
        records.clear();
        Job job;
        job.name = "kept";
        job.cacheFile = "/previous/job.json";
        const json before = everything(job);
        EXPECT_FALSE(job.parseFile(c.path)) << c.path;
        EXPECT_EQ(everything(job), before) << c.path;
        EXPECT_EQ(records, errors(c.lines)) << c.path;
    }
}

TEST_F(JobFile, WrongTypesInAnAcceptedFilePassOut) {
    const fs::path path = dir / "job.json";
    writeText(path, R"({"name": "n", "commandLine": 5, "startDate": {}, "repeatAfter": {}})");
    Job job;
    job.cacheFile = "/previous/job.json";
    try {
        job.parseFile(path);
        FAIL() << "a number was read as the command line";
    } catch (const json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("type must be string, but is number"),
                  std::string::npos);
    }
    // The path was already cleared and the name already read.
    EXPECT_EQ(job.cacheFile, "");
    EXPECT_EQ(job.name, "n");
    EXPECT_THROW(Job{path.string()}, json::type_error);
}

TEST_F(JobFile, ConstructorFromAPath) {
    const fs::path path = dir / "job.json";
    writeText(path, s_acceptedText);
    // A path converts to a job, as hosts write it.
    const Job job = path.string();
    EXPECT_EQ(job.cacheFile, path);
    EXPECT_EQ(job.name, "inventory");
    EXPECT_EQ(job.status, (std::vector<std::string>{"from file"}));

    // A rejected file gives a default job without a path, so caching it cannot overwrite the
    // file with a default job.
    const fs::path rejected = dir / "rejected.json";
    const std::string text = R"({"name": "only a name"})";
    writeText(rejected, text);
    Job fallback(rejected.string());
    EXPECT_EQ(everything(fallback), everything(Job{}));
    fallback.cache("");
    EXPECT_EQ(readText(rejected), text);

    const Job absent((dir / "absent.json").string());
    EXPECT_EQ(everything(absent), everything(Job{}));
}

TEST_F(JobFile, CacheWritesTheIndentedFormWithoutAFinalNewline) {
    Job job;
    job.name = "patch \xc3\xa9";
    job.commandLine = R"(run "x"\y)";
    job.startDate.YYYYMMDD = "20240301";
    job.events = {{"now", "true"}, {"userLogin", ""}};
    job.status = {"ok", "tab\there"};
    const fs::path path = dir / "job.json";
    job.cache(path);
    EXPECT_EQ(job.cacheFile, path);
    EXPECT_EQ(readText(path), R"({
    "commandLine": "run \"x\"\\y",
    "events": {
        "now": "true"
    },
    "logging": {
        "loggingLevel": "warn",
        "maxSizeInMB": 1,
        "numberToKeep": 0
    },
    "name": "patch )"
                              "\xc3\xa9"
                              R"(",
    "privilegeEscalationAllowed": false,
    "randomDelay": {
        "enabled": false,
        "hours": 0,
        "minDelayMinutes": 0
    },
    "repeatAfter": {
        "enabled": false,
        "repeatAfterDays": 0,
        "repeatAfterHours": 0,
        "repeatAfterMinutes": 0,
        "timezoneAware": false
    },
    "startDate": {
        "YYYYMMDD": "20240301",
        "enabled": true,
        "timeOfDay": 0
    },
    "status": [
        "ok",
        "tab\there"
    ],
    "taskTimeoutInSeconds": 0,
    "timeRange": {
        "dayOfMonthEnabled": false,
        "dayOfMonthEnd": 0,
        "dayOfMonthStart": 0,
        "dayOfWeekEnabled": false,
        "dayOfWeekEnd": 0,
        "dayOfWeekStart": 0,
        "enabled": false,
        "hourOfDayEnd": 0,
        "hourOfDayStart": 0
    }
})");
    EXPECT_EQ(files(dir), std::vector<std::string>{"job.json"});

    // Read back, the job is the same but for the events, which come back as the three fixed
    // keys; cache("") rewrites the remembered file.
    Job back(path.string());
    job.events = {{"ipAddressChange", "false"}, {"now", "true"}, {"userLogin", "false"}};
    EXPECT_EQ(everything(back), everything(job));
    back.status.push_back("again");
    back.cache("");
    EXPECT_EQ(readText(path), fileText(back));
    EXPECT_TRUE(records.empty());
}

TEST_F(JobFile, CacheWithoutAPathOrDirectoryWritesNothing) {
    Job job;
    job.name = "n";
    job.cache("");
    EXPECT_EQ(job.cacheFile, "");
    EXPECT_TRUE(files(dir).empty());

    EXPECT_TRUE(records.empty());

    // A file that cannot be written at all is logged: a job whose file never moves on would
    // otherwise run at every start without a trace.
    const fs::path nowhere = dir / "absent" / "job.json";
    job.cache(nowhere);
    EXPECT_EQ(job.cacheFile, nowhere);
    EXPECT_TRUE(files(dir).empty());
    EXPECT_EQ(records, errors({"Cannot write job file '" + nowhere.string() +
                               "': No such file or directory"}));
}

TEST_F(JobFile, EveryJobItWritesReadsBack) {
    struct Case {
        std::string name;
        std::string commandLine;
    };
    const std::vector<Case> cases = {{"", "/bin/inventory"}, {"inventory", ""}, {"", ""}};
    for (const auto& c : cases) {
        Job job;
        job.name = c.name;
        job.commandLine = c.commandLine;
        job.status = {"ran"};
        const fs::path path = dir / "job.json";
        job.cache(path);
        const Job back(path.string());
        EXPECT_EQ(everything(back), everything(job)) << c.name << "|" << c.commandLine;
    }
    EXPECT_TRUE(records.empty());
    // The record's own JSON form still leaves empty texts out.
    json j;
    to_json(j, Job{});
    EXPECT_FALSE(j.contains("name"));
    EXPECT_FALSE(j.contains("commandLine"));
}

// The temporary file's name does not grow with the job file's: names up to the file system's
// 255 bytes are written, and nothing is left beside them.
TEST_F(JobFile, LongFileNamesAreWritten) {
    for (const std::size_t length : {std::size_t{249}, std::size_t{255}}) {
        const fs::path path = dir / std::string(length, 'j');
        Job job;
        job.name = "long";
        job.cache(path);
        EXPECT_EQ(readText(path), fileText(job)) << length;
        job.status = {"again"};
        job.cache("");
        EXPECT_EQ(readText(path), fileText(job)) << length;
        EXPECT_EQ(files(dir), std::vector<std::string>{path.filename()});
        fs::remove(path);
    }
    EXPECT_TRUE(records.empty());
}

// A directory that takes no new file (a writer without write permission on it) still lets an
// existing, writable job file be rewritten, in place, which is logged as a warning; a new file
// there is logged as unwritable.
TEST_F(JobFile, FileInADirectoryThatTakesNoNewFileIsRewrittenInPlace) {
    const fs::path path = dir / "job.json";
    writeText(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    Job job;
    job.name = "in place";
    auto writeWithoutDirectoryPermission = [&] {
        // Root passes every permission check; the writer is another user then.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(10);
        job.cache(path);
        const LogRecord rewritten{
            LogLevel::Warn,
            "Rewrote '" + path.string() + "' in place: no new file can be made in its directory"};
        if (records != std::vector<LogRecord>{rewritten})
            std::_Exit(11);
        records.clear();
        Job fresh;
        fresh.cache(dir / "new.json");
        const std::string expected =
            "Cannot write job file '" + (dir / "new.json").string() + "': Permission denied";
        std::_Exit(records.size() == 1 && records[0].text == expected ? 0 : 12);
    };
    EXPECT_EXIT(writeWithoutDirectoryPermission(), ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(readText(path), fileText(job));
    EXPECT_EQ(files(dir), std::vector<std::string>{"job.json"});
}

TEST_F(JobFile, CacheReplacesTheFileAndKeepsItsModeAndOwner) {
    const fs::path path = dir / "job.json";
    writeText(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 12345, 23456), 0);
    }

    Job job;
    job.name = "n";
    job.cache(path);
    EXPECT_EQ(readText(path), fileText(job));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(status.st_uid, 12345u);
        EXPECT_EQ(status.st_gid, 23456u);
    }
    EXPECT_EQ(files(dir), std::vector<std::string>{"job.json"});
}

TEST_F(JobFile, NewFileGetsThePlainCreateMode) {
    const mode_t previous = ::umask(027);
    Job job;
    job.cache(dir / "job.json");
    ::umask(previous);
    struct stat status {};
    ASSERT_EQ(::stat((dir / "job.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(JobFile, CacheWritesThroughASymbolicLink) {
    fs::create_directory(dir / "real");
    writeText(dir / "real" / "job.json", "old");
    fs::create_symlink("real/job.json", dir / "link.json");
    Job job;
    job.cache(dir / "link.json");
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(readText(dir / "real" / "job.json"), fileText(job));
    EXPECT_EQ(files(dir / "real"), std::vector<std::string>{"job.json"});
}

// A dangling link is written through like any other: its target is created and the link stays.
TEST_F(JobFile, DanglingSymbolicLinksAreWrittenThrough) {
    fs::create_directory(dir / "real");
    fs::create_symlink("real/job.json", dir / "link.json");
    fs::create_symlink("link.json", dir / "second.json");
    fs::create_symlink(dir / "absent" / "job.json", dir / "nowhere.json");
    Job job;
    job.name = "through";
    job.cache(dir / "second.json");
    EXPECT_TRUE(fs::is_symlink(dir / "second.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(readText(dir / "real" / "job.json"), fileText(job));
    EXPECT_EQ(files(dir / "real"), std::vector<std::string>{"job.json"});
    EXPECT_TRUE(records.empty());

    // A target whose directory does not exist cannot be written; the link stays as it was.
    job.cache(dir / "nowhere.json");
    EXPECT_TRUE(fs::is_symlink(dir / "nowhere.json"));
    EXPECT_EQ(records, errors({"Cannot write job file '" + (dir / "nowhere.json").string() +
                               "': No such file or directory"}));
}

TEST_F(JobFile, FailedWriteLeavesTheOldFileWhole) {
    const fs::path path = dir / "job.json";
    Job old;
    old.name = "old";
    old.cache(path);
    const std::string oldText = readText(path);

    // A file-size limit below the new document's size makes the write fail, even for root.
    Job bigger;
    bigger.name = std::string(4096, 'x');
    auto writeUnderLimit = [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bigger.cache(path);
        std::_Exit(0);
    };
    EXPECT_EXIT(writeUnderLimit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readText(path), oldText);
    EXPECT_EQ(files(dir), std::vector<std::string>{"job.json"});

    // A path that names a directory stays a directory.
    fs::create_directory(dir / "folder");
    bigger.cache(dir / "folder");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(files(dir), (std::vector<std::string>{"folder", "job.json"}));
}

TEST_F(JobFile, CacheIntoAFifoWritesIntoItAndKeepsIt) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Job job;
    job.name = "n";

    // Without a reader nothing is written and nothing waits.
    job.cache(fifo);
    EXPECT_TRUE(fs::is_fifo(fifo));

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    job.cache("");
    std::string received(64 * 1024, '\0');
    const ssize_t n = ::read(reader, received.data(), received.size());
    ::close(reader);
    received.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    EXPECT_EQ(received, fileText(job));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(files(dir), std::vector<std::string>{"fifo"});
}

TEST_F(JobFile, InvalidUtf8IsWrittenAsReplacementCharacters) {
    Job job;
    job.name = "n";
    job.commandLine = "c";
    job.status = {"bad \xff\xfe end", "cut \xc3"};
    const fs::path path = dir / "job.json";
    job.cache(path);
    EXPECT_EQ(Job::acceptFile(path), 0);
    const Job back(path.string());
    EXPECT_EQ(back.cacheFile, path);
    EXPECT_EQ(back.status,
              (std::vector<std::string>{"bad \xef\xbf\xbd\xef\xbf\xbd end", "cut \xef\xbf\xbd"}));
    EXPECT_TRUE(records.empty());
}

TEST_F(JobFile, LargeAndDeeplyNestedFiles) {
    // A job file with many status lines reads whole; the rewrite keeps the last 30.
    const fs::path path = dir / "big.json";
    json document = json::parse(s_acceptedText);
    document["status"] = std::vector<std::string>(100000, std::string(60, 's'));
    document["status"].back() = "last";
    writeText(path, document.dump());
    Job job(path.string());
    ASSERT_EQ(job.status.size(), 100000u);
    job.cache("");
    const Job back(path.string());
    ASSERT_EQ(back.status.size(), 30u);
    EXPECT_EQ(back.status.back(), "last");

    // Deep nesting is no object: rejected with a line per key, without exhausting the stack.
    const fs::path deep = dir / "deep.json";
    writeText(deep, std::string(200000, '[') + std::string(200000, ']'));
    EXPECT_EQ(Job::acceptFile(deep), 3);
}

TEST_F(JobFile, KilledWriterLeavesOneWholeDocument) {
    const fs::path path = dir / "job.json";
    Job first;
    first.name = "first";
    first.status = std::vector<std::string>(30, std::string(200, 'a'));
    Job second = first;
    second.name = "second";
    second.status = std::vector<std::string>(30, std::string(150, 'b'));
    const std::string firstText = fileText(first);
    const std::string secondText = fileText(second);
    first.cache(path);

    std::mt19937 random(20240310);
    std::uniform_int_distribution<useconds_t> moment(0, 4000);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                first.cache("");
                second.cache("");
            }
        }
        ::usleep(moment(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string text = readText(path);
        ASSERT_TRUE(text == firstText || text == secondText) << "round " << round << ": " << text;
    }
    // The new content has a name only between its link and its rename, so only a kill in that
    // moment leaves a temporary file behind (about 2 in 100 here); a temporary file named from
    // the start is left by about every second kill.
    EXPECT_LE(files(dir).size(), 1u + 10u) << ::testing::PrintToString(files(dir));
}

namespace {

// A rewrite in place in a child process, by a writer that may not add files to the job file's
// folder. Where the case names a file system, the folder is a fresh one of that kind, mounted in
// a private mount namespace that ends with the child: what the writer left is handed back in
// files beside the folder.
struct InPlaceCase {
    std::string what;
    const char* fileSystem;  // nullptr: the folder stays on the test directory's file system
    const char* options;
    bool fill;           // the file system is filled up to one free page
    rlim_t sizeLimit;    // the writer's RLIMIT_FSIZE
    bool ignoreSignal;   // SIGXFSZ ignored, so that the limit shows as EFBIG
    bool shrink;         // the new document is the shorter one
    std::string end;     // how the writer ends
    std::string reason;  // the failure logged; empty: the new document is in place
};

struct InPlaceOutcome {
    std::string skipped;
    std::string end;
    std::string records;
    std::string file;
};

std::string lines(const std::vector<LogRecord>& records) {
    std::string text;
    for (const auto& record : records)
        text += ::testing::PrintToString(record) + "\n";
    return text;
}

// Leaves a single free page in the file system that holds folder.
bool fillUp(const fs::path& folder) {
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0 || space.f_bavail < 2)
        return false;
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const off_t size = static_cast<off_t>((space.f_bavail - 1) * space.f_frsize);
    const bool filled = fd >= 0 && ::fallocate(fd, 0, 0, size) == 0;
    ::close(fd);
    return filled;
}

std::string endOf(int status) {
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

class JobFileInPlace : public JobFile {
  protected:
    void SetUp() override {
        JobFile::SetUp();
        ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
        small.name = "small";
        big.name = std::string(20000, 'x');
    }

    fs::path jobFile() const { return dir / "jobs" / "job.json"; }

    InPlaceOutcome rewrite(const InPlaceCase& c) {
        for (const char* name : {"skip", "end", "records", "after"})
            fs::remove(dir / name);
        fs::create_directory(dir / "jobs");
        const pid_t child = ::fork();
        if (child == 0)
            std::_Exit(inChild(c));
        InPlaceOutcome outcome;
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0)
            outcome.end = "the child failed: " + endOf(status);
        else
            outcome.end = readText(dir / "end");
        outcome.skipped = readText(dir / "skip");
        outcome.records = readText(dir / "records");
        outcome.file = readText(dir / "after");
        if (c.fileSystem == nullptr)
            fs::remove_all(dir / "jobs");
        return outcome;
    }

    // Runs the case and checks what the writer left; the reason why it could not run, if so.
    std::string check(const InPlaceCase& c) {
        const InPlaceOutcome outcome = rewrite(c);
        if (!outcome.skipped.empty())
            return outcome.skipped;
        EXPECT_EQ(outcome.end, c.end) << c.what;
        const bool killed = c.end != "exit 0";
        const bool rewritten = !killed && c.reason.empty();
        EXPECT_EQ(document(outcome.file, c.shrink), rewritten ? "the new one" : "the old one")
            << c.what;
        if (killed)
            return "";
        const std::string path = jobFile().string();
        const LogRecord record =
            rewritten
                ? LogRecord{LogLevel::Warn,
                            "Rewrote '" + path +
                                "' in place: no new file can be made in its directory"}
                : LogRecord{LogLevel::Error, "Cannot write job file '" + path + "': " + c.reason};
        EXPECT_EQ(outcome.records, lines({record})) << c.what;
        return "";
    }

    // Which document text is, in a few words, as the whole of the big one would flood a failure.
    std::string document(const std::string& text, bool shrink) const {
        if (text == fileText(shrink ? big : small))
            return "the old one";
        if (text == fileText(shrink ? small : big))
            return "the new one";
        return std::to_string(text.size()) + " other bytes, ending in '" +
               text.substr(text.size() - std::min<std::size_t>(text.size(), 40)) + "'";
    }

    Job small;
    Job big;

  private:
    int inChild(const InPlaceCase& c) {
        const fs::path jobs = dir / "jobs";
        if (c.fileSystem) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(c.fileSystem, jobs.c_str(), c.fileSystem, 0, c.options) != 0) {
                writeText(dir / "skip",
                          std::string("cannot mount a ") + c.fileSystem +
                              " in a private mount namespace: " + std::strerror(errno));
                return 0;
            }
        }
        (c.shrink ? big : small).cache(jobFile());
        if (::chmod(jobFile().c_str(), 0666) != 0 || (c.fill && !fillUp(jobs)) ||
            ::chmod(jobs.c_str(), 0555) != 0)
            return 1;
        const int log = ::open((dir / "records").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        const pid_t writer = ::fork();
        if (writer == 0) {
            // Root passes every permission check; the writer is another user then.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(10);
            ::signal(SIGXFSZ, c.ignoreSignal ? SIG_IGN : SIG_DFL);
            const rlimit limit{c.sizeLimit, c.sizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                std::_Exit(11);
            records.clear();
            (c.shrink ? small : big).cache(jobFile());
            const std::string text = lines(records);
            std::_Exit(::write(log, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                           ? 0
                           : 12);
        }
        int status = 0;
        if (writer < 0 || ::waitpid(writer, &status, 0) != writer)
            return 2;
        writeText(dir / "end", endOf(status));
        writeText(dir / "after", readText(jobFile()));
        return 0;
    }
};

// A rewrite in place that cannot be completed leaves the old document whole: nothing is cut
// before the new size is secured, and a write that fails all the same puts the old bytes back.
TEST_F(JobFileInPlace, FailedRewriteUnderAFileSizeLimitLeavesTheOldFile) {
    const std::vector<InPlaceCase> cases = {
        {"the limit as an error", nullptr, nullptr, false, 8192, true, false, "exit 0",
         "File too large"},
        {"the limit as a signal", nullptr, nullptr, false, 8192, false, false,
         "signal " + std::to_string(SIGXFSZ), ""},
        {"a shorter document", nullptr, nullptr, false, RLIM_INFINITY, true, true, "exit 0", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c), "") << c.what;
}

// A full file system, and one without fallocate (ramfs), where the old bytes are what a failed
// write falls back on.
TEST_F(JobFileInPlace, RewriteOnAFullOrPlainFileSystem) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    const std::vector<InPlaceCase> cases = {
        {"a full tmpfs", "tmpfs", "size=64k", true, RLIM_INFINITY, true, false, "exit 0",
         "No space left on device"},
        {"ramfs", "ramfs", nullptr, false, RLIM_INFINITY, true, false, "exit 0", ""},
        {"ramfs, a shorter document", "ramfs", nullptr, false, RLIM_INFINITY, true, true, "exit 0",
         ""},
        {"ramfs under a file-size limit", "ramfs", nullptr, false, 8192, true, false, "exit 0",
         "File too large"},
    };
    for (const auto& c : cases) {
        const std::string skipped = check(c);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
    }
}

// The library follows a job file's links itself, so it applies the kernel's rule for links in
// shared folders to each of them: a link is followed only when the writer or the owner of the
// link's folder owns it. Otherwise another account that may add to the job folder could have a
// privileged writer replace or create any file.
TEST_F(JobFile, CacheFollowsOnlyLinksOfTheWriterOrOfTheirFolderOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving links and folders to other accounts needs root";
    const fs::path secret = dir / "secret";  // root's alone
    const fs::path shared = dir / "shared";  // root's, and any account may add to it
    const fs::path theirs = dir / "theirs";  // another account's
    fs::create_directory(secret);
    fs::create_directory(shared);
    fs::create_directory(theirs);
    ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const fs::path key = secret / "key";
    writeText(key, "secret");
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);

    struct Link {
        fs::path folder;
        uid_t owner;
    };
    struct Case {
        std::string what;
        std::vector<Link> links;  // the first is the job file's path, each names the next
        fs::path target;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"another account's link to a root-only file", {{shared, 65534}}, key, false},
        {"another account's dangling link into a root-only folder",
         {{shared, 65534}},
         secret / "created.json",
         false},
        {"a third account's link in another account's folder", {{theirs, 65533}}, key, false},
        {"another account's link behind the writer's", {{shared, 0}, {shared, 65534}}, key, false},
        {"the writer's own link", {{shared, 0}}, secret / "mine.json", true},
        {"the folder owner's link", {{theirs, 65534}}, secret / "theirs.json", true},
        {"the writer's link, then the folder owner's",
         {{shared, 0}, {theirs, 65534}},
         secret / "both.json",
         true},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        fs::path next = c.target;
        for (std::size_t i = c.links.size(); i-- > 0;) {
            const fs::path link =
                c.links[i].folder / ("link-" + std::to_string(n) + "-" + std::to_string(i));
            ASSERT_EQ(::symlink(next.c_str(), link.c_str()), 0) << link;
            ASSERT_EQ(::lchown(link.c_str(), c.links[i].owner, c.links[i].owner), 0) << link;
            next = link;
        }
        const bool existed = fs::exists(c.target);
        const std::string before = readText(c.target);
        records.clear();
        Job job;
        job.name = c.what;
        job.cache(next);
        EXPECT_TRUE(fs::is_symlink(next)) << c.what;
        if (c.followed) {
            EXPECT_EQ(readText(c.target), fileText(job)) << c.what;
            EXPECT_EQ(records, errors({})) << c.what;
        } else {
            EXPECT_EQ(fs::exists(c.target), existed) << c.what;
            EXPECT_EQ(readText(c.target), before) << c.what;
            EXPECT_EQ(records, errors({"Cannot write job file '" + next.string() +
                                       "': Symbolic link owned by another account"}))
                << c.what;
        }
    }
}
