#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/CronEntry.h"
#include "support/LogCapture.h"
#include "util/CronTab.h"
#include "util/RunScript.h"

namespace fs = std::filesystem;

namespace {

const std::string s_policyLine =
    "*/4 0-6,22-23 * * 1-5 /opt/agent/bin/schedule -j /opt/agent/var/policy.json";
const std::string s_inventoryLine = "*/5 * * * * /opt/agent/bin/schedule -j /var/a.json";

std::string entry(const std::string& name, const std::string& line) {
    return cronEntry(name, line);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
  public:
    TempDir() {
        std::string name = (fs::temp_directory_path() / "crontab-test.XXXXXX").string();
        if (::mkdtemp(name.data()))
            m_path = name;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// One call of the editor and the status it must give.
struct Edit {
    enum Kind { Replace, Remove } kind;
    std::string first;  // the name, or the text to remove
    std::string line;
    int status = 0;
};

int apply(nix::CronTab& cron, const Edit& edit) {
    return edit.kind == Edit::Replace ? cron.replace(edit.first, edit.line)
                                      : cron.remove(edit.first);
}

// The crontab as a plain file in a temporary directory.
class CronTabFile : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        ASSERT_FALSE(m_dir.path().empty());
        m_file = m_dir.path() / "crontab";
        m_lock = m_dir.path() / "crontab.lock";
        nix::CronTab::useFile(m_file);
    }
    void TearDown() override {
        nix::CronTab::useFile("");
        LogCapture::TearDown();
    }

    // The names in the directory, to see that no temporary file is left behind.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(m_dir.path()))
            names.push_back(item.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // One removal per case, each on the crontab made of pieces: the pieces at gone go; when none
    // is given, nothing matches, the status is 1 and one debug record says so.
    struct Removal {
        const char* text;
        std::vector<std::size_t> gone;
    };
    void expectRemovals(const std::vector<std::string>& pieces, const std::vector<Removal>& cases,
                        int (nix::CronTab::*remove)(const std::string&)) {
        auto crontab = [&pieces](const std::vector<std::size_t>& gone) {
            std::string text;
            for (std::size_t i = 0; i < pieces.size(); ++i)
                if (std::find(gone.begin(), gone.end(), i) == gone.end())
                    text += pieces[i];
            return text;
        };
        for (const auto& c : cases) {
            writeText(m_file, crontab({}));
            const int status = c.gone.empty() ? 1 : 0;
            nix::CronTab cron(m_lock);
            EXPECT_EQ((cron.*remove)(c.text), status) << c.text;
            EXPECT_EQ(readText(m_file), crontab(c.gone)) << c.text;
            const std::vector<LogRecord> expectedLog =
                status ? std::vector<LogRecord>{{nix::LogLevel::Debug,
                                                 std::string("No crontab entry matches '") +
                                                     c.text + "'"}}
                       : std::vector<LogRecord>{};
            EXPECT_EQ(records, expectedLog) << c.text;
            records.clear();
        }
    }

    TempDir m_dir;
    fs::path m_file;
    fs::path m_lock;
};

}  // namespace

TEST_F(CronTabFile, EditsKeepForeignLinesAndOneEntryPerName) {
    // Comments, blanks, tabs, a carriage return and trailing blanks all stay as they were.
    const std::string foreign =
        "MAILTO=root\n# backups, nightly\n\n0 1 * * * /usr/bin/backup   --full \r\n\t# indented\n";
    struct Case {
        const char* what;
        std::optional<std::string> initial;  // none: no crontab file yet
        std::vector<Edit> edits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"first entry in a missing file",
         std::nullopt,
         {{Edit::Replace, "policy", s_policyLine}},
         "# agentmodel job: policy 19117314\n" + s_policyLine + "\n"},
        {"a name with blanks, one that looks like a digest at its end",
         std::nullopt,
         {{Edit::Replace, " my job ", "1 * * * * a"},
          {Edit::Replace, "x 0123abcd", "2 * * * * b"},
          {Edit::Replace, " my job ", "3 * * * * c"},
          {Edit::Replace, "x 0123abcd", "4 * * * * d"}},
         entry(" my job ", "3 * * * * c") + entry("x 0123abcd", "4 * * * * d")},
        {"new name appended after the foreign lines",
         foreign,
         {{Edit::Replace, "policy", s_policyLine}},
         foreign + entry("policy", s_policyLine)},
        {"last line without a newline gets one",
         "0 1 * * * /usr/bin/backup",
         {{Edit::Replace, "policy", s_policyLine}},
         "0 1 * * * /usr/bin/backup\n" + entry("policy", s_policyLine)},
        {"existing name rewritten in place",
         std::nullopt,
         {{Edit::Replace, "policy", "* * * * * old"},
          {Edit::Replace, "inventory", s_inventoryLine},
          {Edit::Replace, "policy", s_policyLine}},
         entry("policy", s_policyLine) + entry("inventory", s_inventoryLine)},
        {"a second entry of one name goes when it is replaced",
         "# x\n" + entry("a", "1 * * * * one") + "# y\n" + entry("a", "2 * * * * two") + "# z\n",
         {{Edit::Replace, "a", "3 * * * * three"}},
         "# x\n" + entry("a", "3 * * * * three") + "# y\n# z\n"},
        {"the same line again changes nothing",
         foreign + entry("policy", s_policyLine),
         {{Edit::Replace, "policy", s_policyLine}},
         foreign + entry("policy", s_policyLine)},
        {"a marker without its line is dropped",
         "# agentmodel job: a\n" + entry("b", "1 * * * * b") + "# agentmodel job: a",
         {{Edit::Replace, "a", "2 * * * * a"}},
         entry("b", "1 * * * * b") + entry("a", "2 * * * * a")},
    };
    for (const auto& c : cases) {
        fs::remove(m_file);
        if (c.initial)
            writeText(m_file, *c.initial);
        nix::CronTab cron(m_lock);
        for (const auto& edit : c.edits)
            EXPECT_EQ(apply(cron, edit), edit.status) << c.what;
        EXPECT_EQ(readText(m_file), c.expected) << c.what;
        EXPECT_EQ(records, std::vector<LogRecord>{}) << c.what;
        EXPECT_EQ(listing(), (std::vector<std::string>{"crontab", "crontab.lock"})) << c.what;
        records.clear();
    }
}

TEST_F(CronTabFile, RemoveFindsTheJobFileOrTheCommandsLastPiece) {
    // The crontab's pieces in order; lines the editor did not write never go.
    const std::vector<std::string> pieces = {
        "# keep /var/a.json\n",
        entry("a", "* * * * * /opt/agent/bin/schedule -j /var/a.json"),
        "0 2 * * * /var/a.json\n",
        entry("bak", "* * * * * /opt/agent/bin/schedule -j /var/a.json.bak"),
        entry("deep", "* * * * * /opt/agent/bin/schedule -j /backup/var/a.json"),
        entry("quoted", "* * * * * '/opt/it'\\''s/bin/schedule' -j '/var/my job.json'"),
        entry("script", "* * * * * /opt/x/run.sh --now"),
        entry("hourly", "@hourly /opt/x/run.sh"),
        entry("inventory", "*/5 * * * * /opt/agent/bin/schedule -j /var/inventory.json"),
        entry("copy", "* * * * * cp /var/a.json.bak /var/a.json"),
        entry("relative", "* * * * * ./-F/bin/schedule -j j.json"),
        entry("plain", "* * * * * cleanup"),
    };
    const std::vector<Removal> cases = {
        // A scheduler line by its job-file word, whole and as written.
        {"/var/a.json", {1}},
        {"/var/a.json.bak", {3}},
        {"'/var/my job.json'", {5}},
        {"j.json", {10}},
        {"/var/my job.json", {}},
        {"a.json", {9}},
        // Any other entry by the last "/" piece of its command.
        {"run.sh --now", {6}},
        {"run.sh", {7}},
        {"cleanup", {11}},
        // Never by a name, a piece of a word, the scheduler's path or options, or a time field.
        {"inventory", {}},
        {"a", {}},
        {"inventory.json", {}},
        {"var/a.json", {}},
        {"schedule", {}},
        {"bin/schedule", {}},
        {"/opt/agent/bin/schedule", {}},
        {"-j", {}},
        {"-F", {}},
        {"*", {}},
        {"@hourly", {}},
        {"0 2 * * * /var/a.json", {}},
    };
    expectRemovals(pieces, cases, &nix::CronTab::remove);
}

// A relative job file can be written as the same word as a command's last piece; each of the
// narrower removals looks only at its own kind of entry.
TEST_F(CronTabFile, NarrowRemovalsFindOnlyTheirKindOfEntry) {
    const std::string direct = entry("report", "* * * * * /usr/bin/report");
    const std::string scheduled = entry("job", "* * * * * /opt/agent/bin/schedule -j report");
    writeText(m_file, direct + scheduled);
    EXPECT_EQ(nix::CronTab(m_lock).removeJobFile("report"), 0);
    EXPECT_EQ(readText(m_file), direct);
    EXPECT_EQ(nix::CronTab(m_lock).removeJobFile("report"), 1);
    writeText(m_file, direct + scheduled);
    EXPECT_EQ(nix::CronTab(m_lock).removeCommand("report"), 0);
    EXPECT_EQ(readText(m_file), scheduled);
    EXPECT_EQ(nix::CronTab(m_lock).removeCommand("report"), 1);
    EXPECT_EQ(readText(m_file), scheduled);
}

// What the fallback of a job's removal finds: an entry that does not run the scheduler and whose
// program (its command's first word, as /bin/sh reads it) is the same path.
TEST_F(CronTabFile, RemoveProgramFindsTheSamePathOnly) {
    const std::vector<std::string> pieces = {
        "0 1 * * * /opt/agent/bin/backup\n",
        entry("host", "0 3 * * * /usr/local/bin/backup"),
        entry("full", "* * * * * /opt/agent/bin/backup --full"),
        entry("slashes", "* * * * * //opt//agent/bin/backup>/dev/null"),
        entry("single", "* * * * * '/opt/my tools/backup' -q"),
        entry("double", "* * * * * \"/opt/my tools/run\" \"$HOME\""),
        entry("escaped", "* * * * * /opt/my\\ tools/sync;date"),
        entry("relative", "* * * * * bin/backup"),
        entry("bare", "@daily backup"),
        entry("scheduler", "* * * * * /opt/agent/bin/schedule -j /opt/agent/bin/backup"),
        entry("expanded", "* * * * * $HOME/bin/backup"),
        entry("glob", "* * * * * /opt/*/bin/backup"),
        entry("open", "* * * * * '/opt/agent/bin/backup"),
        entry("assigned", "* * * * * LANG=C /opt/agent/bin/backup"),
    };
    const std::vector<Removal> cases = {
        {"/opt/agent/bin/backup", {2, 3}},
        {"/opt//agent/bin/backup/", {2, 3}},
        {"/usr/local/bin/backup", {1}},
        {"/opt/my tools/backup", {4}},
        {"/opt/my tools/run", {5}},
        {"/opt/my tools/sync", {6}},
        {"bin/backup", {7}},
        {"backup", {8}},
        // Another directory, a relative path for an absolute one, or not a path at all.
        {"/bin/backup", {}},
        {"/agent/bin/backup", {}},
        {"opt/agent/bin/backup", {}},
        {"/opt/agent/bin/backup --full", {}},
        {"'/opt/my tools/backup'", {}},
        {"/opt/my", {}},
        {"/opt/agent/bin/schedule", {}},
        {"$HOME/bin/backup", {}},
        {"/opt/*/bin/backup", {}},
        {"LANG=C", {}},
        {"/", {}},
    };
    expectRemovals(pieces, cases, &nix::CronTab::removeProgram);
}

// A user stops a job by deleting its line, often leaving the marker above it; a marker claims
// only the line it was written with, and the line after a stray marker is the user's.
TEST_F(CronTabFile, StrayMarkersNeverClaimAForeignLine) {
    const std::string mail = "MAILTO=ops@example.com\n";
    const std::string backup = "0 1 * * * /usr/bin/backup --full\n";
    const std::string mine = "* * * * * /opt/agent/bin/schedule -j /home/u/mine.json";
    const std::string policy2 = "*/4 * * * * /opt/agent/bin/schedule -j /opt/agent/var/p2.json";
    struct Case {
        const char* what;
        std::string initial;
        std::vector<Edit> edits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"line deleted by hand, then replaced",
         "# agentmodel job: policy 19117314\n" + mail + backup,
         {{Edit::Replace, "policy", s_policyLine}},
         mail + backup + entry("policy", s_policyLine)},
        {"line deleted by hand, then removed",
         "# agentmodel job: policy 19117314\n" + backup,
         {{Edit::Remove, "backup --full", "", 1},
          {Edit::Remove, "/opt/agent/var/policy.json", "", 1}},
         "# agentmodel job: policy 19117314\n" + backup},
        {"line edited by hand is the user's",
         entry("policy", s_policyLine).replace(entry("policy", s_policyLine).find("*/4"), 3, "*/9"),
         {{Edit::Replace, "policy", policy2}, {Edit::Remove, "/opt/agent/var/policy.json", "", 1}},
         "*/9" + s_policyLine.substr(3) + "\n" + entry("policy", policy2)},
        {"a stray marker dropped by a removal",
         "# agentmodel job: a\n" + entry("b", s_inventoryLine) + mail,
         {{Edit::Remove, "/var/a.json", ""}, {Edit::Replace, "a", "2 * * * * a"}},
         mail + entry("a", "2 * * * * a")},
        {"two markers, one line",
         "# agentmodel job: a 19117314\n" + entry("policy", s_policyLine),
         {{Edit::Replace, "policy", policy2}},
         entry("policy", policy2)},
        // Entries written before markers carried a digest: a scheduler line under such a marker
        // is still the job's; anything else under one is foreign.
        {"old marker before a scheduler line",
         mail + oldCronEntry("policy", s_policyLine) + backup,
         {{Edit::Replace, "policy", policy2}},
         mail + entry("policy", policy2) + backup},
        {"old marker before a quoted scheduler line",
         oldCronEntry("odd", "* * * * * '/opt/it'\\''s/bin/schedule' -j /v/odd.json"),
         {{Edit::Remove, "/v/odd.json", ""}},
         ""},
        {"old marker found by its job file",
         oldCronEntry("policy", s_policyLine) + mail,
         {{Edit::Remove, "/opt/agent/var/policy.json", ""}},
         mail},
        {"old marker before a foreign line",
         oldCronEntry("policy", "0 1 * * * /usr/bin/backup --full") + mail,
         {{Edit::Replace, "policy", s_policyLine}},
         backup + mail + entry("policy", s_policyLine)},
        {"old marker before a scheduler line with more words",
         oldCronEntry("x", "* * * * * /opt/agent/bin/schedule -j /v/x.json --now"),
         {{Edit::Remove, "/v/x.json", "", 1}, {Edit::Replace, "y", "* * * * * y"}},
         "* * * * * /opt/agent/bin/schedule -j /v/x.json --now\n" + entry("y", "* * * * * y")},
        // A user stops a job by commenting its line out: a comment is never a scheduler line.
        {"old marker before a scheduler line commented out",
         oldCronEntry("policy", "#" + s_policyLine) + mail,
         {{Edit::Replace, "policy", policy2}},
         "#" + s_policyLine + "\n" + mail + entry("policy", policy2)},
        {"old marker before a scheduler line commented out after blanks",
         oldCronEntry("policy", " \t#" + s_policyLine),
         {{Edit::Remove, "/opt/agent/var/policy.json", "", 1}, {Edit::Replace, "y", "* * * * * y"}},
         " \t#" + s_policyLine + "\n" + entry("y", "* * * * * y")},
        {"old marker before a marker",
         "# agentmodel job: policy\n" + entry("mine", mine),
         {{Edit::Replace, "other", "* * * * * o"}},
         entry("mine", mine) + entry("other", "* * * * * o")},
    };
    for (const auto& c : cases) {
        writeText(m_file, c.initial);
        nix::CronTab cron(m_lock);
        for (const auto& edit : c.edits)
            EXPECT_EQ(apply(cron, edit), edit.status) << c.what;
        EXPECT_EQ(readText(m_file), c.expected) << c.what;
        records.clear();
    }
}

// Markers and entries with a "\r\n" line end are found; every other line keeps its bytes.
TEST_F(CronTabFile, CrlfLineEndsAreLineEnds) {
    auto crlf = [](std::string text) {
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.insert(at, "\r");
        return text;
    };
    const std::string foreign = "MAILTO=root\r\n0 1 * * * /usr/bin/backup \r\n";
    const std::string policy2 = "*/4 * * * * /opt/agent/bin/schedule -j /opt/agent/var/p2.json";
    struct Case {
        const char* what;
        std::string initial;
        Edit edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"replace",
         foreign + crlf(entry("policy", s_policyLine)) + "# end\r\n",
         {Edit::Replace, "policy", policy2},
         foreign + entry("policy", policy2) + "# end\r\n"},
        {"remove",
         crlf(entry("policy", s_policyLine)) + foreign,
         {Edit::Remove, "/opt/agent/var/policy.json", ""},
         foreign},
        {"old marker",
         crlf(oldCronEntry("policy", s_policyLine)) + foreign,
         {Edit::Replace, "policy", policy2},
         entry("policy", policy2) + foreign},
        {"last line without a line end",
         foreign + crlf(entry("policy", s_policyLine)) + "# end\r",
         {Edit::Replace, "policy", s_policyLine},
         foreign + entry("policy", s_policyLine) + "# end\r\n"},
    };
    for (const auto& c : cases) {
        writeText(m_file, c.initial);
        EXPECT_EQ(apply(*std::make_unique<nix::CronTab>(m_lock), c.edit), 0) << c.what;
        EXPECT_EQ(readText(m_file), c.expected) << c.what;
    }
    EXPECT_EQ(records, std::vector<LogRecord>{});
}

TEST_F(CronTabFile, RefusesBadArgumentsAndLeavesTheCrontab) {
    const std::string initial = "# mine\n" + entry("policy", s_policyLine);
    struct Case {
        Edit edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{Edit::Replace, "", s_policyLine}, "Crontab entry refused: empty name"},
        {{Edit::Replace, "policy", ""}, "Crontab entry refused: empty line for 'policy'"},
        {{Edit::Replace, "pol\nicy", s_policyLine},
         "Crontab entry refused: control character in name 'pol\\x0aicy'"},
        {{Edit::Replace, "policy\r", s_policyLine},
         "Crontab entry refused: control character in name 'policy\\x0d'"},
        {{Edit::Replace, "policy", "* * * * * a\n* * * * * b"},
         "Crontab entry refused: control character in line '* * * * * a\\x0a* * * * * b'"},
        {{Edit::Replace, "policy", "*\t* * * * a"},
         "Crontab entry refused: control character in line '*\\x09* * * * a'"},
        {{Edit::Replace, "policy", "* * * * * a\x7f"},
         "Crontab entry refused: control character in line '* * * * * a\\x7f'"},
        {{Edit::Replace, "policy", "# agentmodel job: other 19117314"},
         "Crontab entry refused: line reads as an entry marker '# agentmodel job: other "
         "19117314'"},
        {{Edit::Remove, "", ""}, "Crontab removal refused: empty text"},
    };
    writeText(m_file, initial);
    for (const auto& c : cases) {
        nix::CronTab cron(m_lock);
        EXPECT_EQ(apply(cron, c.edit), 1) << c.message;
        EXPECT_EQ(records, (std::vector<LogRecord>{{nix::LogLevel::Error, c.message}}));
        records.clear();
    }
    EXPECT_EQ(readText(m_file), initial);
}

TEST_F(CronTabFile, FailsWhenTheLockOrTheFileCannotBeUsed) {
    const std::string initial = entry("policy", s_policyLine);
    writeText(m_file, initial);
    const fs::path missingDir = m_dir.path() / "missing";
    const fs::path asDirectory = m_dir.path() / "directory";
    fs::create_directory(asDirectory);
    const std::string noLock = "Cannot open crontab lock file '" +
                               (missingDir / "crontab.lock").string() +
                               "': No such file or directory";
    const std::string unreadable =
        "Cannot read crontab file '" + asDirectory.string() + "': Is a directory";
    struct Case {
        fs::path lock;
        fs::path file;
        Edit edit;
        std::string message;
    };
    const Edit replace{Edit::Replace, "inventory", s_inventoryLine, 1};
    const Edit remove{Edit::Remove, "policy", "", 1};
    const std::vector<Case> cases = {
        {missingDir / "crontab.lock", m_file, replace, noLock},
        {missingDir / "crontab.lock", m_file, remove, noLock},
        {m_lock, asDirectory, replace, unreadable},
        {m_lock, asDirectory, remove, unreadable},
        // A missing file is an empty crontab, but the new one cannot be put in its place.
        {m_lock, missingDir / "crontab", replace,
         "Cannot write crontab file '" + (missingDir / "crontab").string() +
             "': No such file or directory"},
    };
    for (const auto& c : cases) {
        nix::CronTab::useFile(c.file);
        nix::CronTab cron(c.lock);
        EXPECT_EQ(apply(cron, c.edit), 1) << c.message;
        EXPECT_EQ(records, (std::vector<LogRecord>{{nix::LogLevel::Error, c.message}}));
        records.clear();
    }
    EXPECT_EQ(readText(m_file), initial);
    EXPECT_FALSE(fs::exists(missingDir));
}

TEST_F(CronTabFile, KeepsTheFilePermissions) {
    nix::CronTab cron(m_lock);
    ASSERT_EQ(cron.replace("a", "* * * * * a"), 0);
    EXPECT_EQ(fs::status(m_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(m_file, shared);
    ASSERT_EQ(cron.replace("b", "* * * * * b"), 0);
    EXPECT_EQ(fs::status(m_file).permissions(), shared);
    EXPECT_EQ(readText(m_file), entry("a", "* * * * * a") + entry("b", "* * * * * b"));
}

TEST_F(CronTabFile, ConcurrentEditorsLoseNoEntry) {
    constexpr int s_processes = 32;
    constexpr int s_rounds = 50;
    const std::string initial = "MAILTO=root\n" + entry("seed", "0 0 * * * seed") + "# end\n";
    writeText(m_file, initial);
    auto lineOf = [](int process, int round) {
        return "* * * * * /opt/job" + std::to_string(process) + " " + std::to_string(round);
    };
    std::vector<pid_t> children;
    for (int p = 0; p < s_processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            nix::CronTab cron(m_lock);
            int failed = 0;
            for (int round = 0; round < s_rounds; ++round)
                failed |= cron.replace("job" + std::to_string(p), lineOf(p, round));
            ::_exit(failed);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The foreign lines and the seed stay first; the new entries follow in the order in which
    // the processes first got the lock.
    const std::string text = readText(m_file);
    ASSERT_TRUE(text.starts_with(initial)) << text;
    std::vector<std::string> added;
    std::istringstream rest(text.substr(initial.size()));
    for (std::string marker, line; std::getline(rest, marker) && std::getline(rest, line);)
        added.push_back(marker + "\n" + line + "\n");
    std::vector<std::string> expected;
    for (int p = 0; p < s_processes; ++p)
        expected.push_back(entry("job" + std::to_string(p), lineOf(p, s_rounds - 1)));
    std::sort(added.begin(), added.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(added, expected);
    EXPECT_EQ(
        text.size(), initial.size() + [&] {
            std::size_t size = 0;
            for (const auto& e : expected)
                size += e.size();
            return size;
        }());
}

namespace {

std::string userName() {
    const passwd* user = ::getpwuid(::getuid());
    return user ? user->pw_name : "";
}

// The user's crontab through a fake crontab program, the only program in PATH. It keeps the
// crontab in "spool", notes each call in "calls" and fails on request.
class CronTabProgram : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        ASSERT_FALSE(m_dir.path().empty());
        const fs::path bin = m_dir.path() / "bin";
        m_tmp = m_dir.path() / "tmp";
        fs::create_directories(bin);
        fs::create_directories(m_tmp);
        const std::string d = m_dir.path().string();
        writeText(bin / "crontab",
                  "#!/bin/sh\n"
                  "d='" +
                      d +
                      "'\n"
                      "if [ \"$1\" = -l ]; then\n"
                      "    echo -l >> \"$d/calls\"\n"
                      "    if [ -e \"$d/read-fails\" ]; then\n"
                      "        echo 'crontab: cannot read: Permission denied' >&2\n"
                      "        exit 1\n"
                      "    fi\n"
                      "    if [ -e \"$d/read-says\" ]; then\n"
                      "        /bin/cat \"$d/read-says\" >&2\n"
                      "        status=$(/bin/cat \"$d/read-status\")\n"
                      "        [ \"$status\" != kill ] || kill -9 $$\n"
                      "        exit \"$status\"\n"
                      "    fi\n"
                      "    if [ ! -e \"$d/spool\" ]; then\n"
                      "        echo 'no crontab for " +
                      userName() +
                      "' >&2\n"
                      "        exit 1\n"
                      "    fi\n"
                      "    exec /bin/cat \"$d/spool\"\n"
                      "fi\n"
                      "echo install >> \"$d/calls\"\n"
                      "if [ -e \"$d/install-fails\" ]; then\n"
                      "    echo '\"-\":1: bad minute' >&2\n"
                      "    echo \"errors in crontab file, can't install.\" >&2\n"
                      "    exit 1\n"
                      "fi\n"
                      "exec /bin/cp \"$1\" \"$d/spool\"\n");
        fs::permissions(bin / "crontab", fs::perms::owner_all);
        m_path = std::getenv("PATH");
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir)
            m_tmpdir = tmpdir;
        // The fake alone: the real program must never be reached.
        ::setenv("PATH", bin.c_str(), 1);
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", m_path.c_str(), 1);
        if (m_tmpdir.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_tmpdir.c_str(), 1);
        LogCapture::TearDown();
    }

    fs::path file(const char* name) const { return m_dir.path() / name; }

    TempDir m_dir;
    fs::path m_tmp;
    std::string m_path;
    std::string m_tmpdir;
};

}  // namespace

TEST_F(CronTabProgram, ReadsAndInstallsThroughTheProgram) {
    const std::string foreign = "# root's own\n0 3 * * * /usr/bin/backup\n";
    struct Case {
        const char* what;
        std::optional<std::string> spool;  // none: no crontab yet
        const char* trigger;
        Edit edit;
        std::string expectedSpool;  // empty: no spool
        std::string calls;
        std::vector<LogRecord> log;
    };
    const std::vector<Case> cases = {
        {"no crontab yet",
         std::nullopt,
         nullptr,
         {Edit::Replace, "policy", s_policyLine},
         entry("policy", s_policyLine),
         "-l\ninstall\n",
         {}},
        {"foreign lines kept",
         foreign,
         nullptr,
         {Edit::Replace, "policy", s_policyLine},
         foreign + entry("policy", s_policyLine),
         "-l\ninstall\n",
         {}},
        {"removal installs too",
         foreign + entry("policy", s_policyLine),
         nullptr,
         {Edit::Remove, "/opt/agent/var/policy.json", ""},
         foreign,
         "-l\ninstall\n",
         {}},
        {"nothing to change, nothing installed",
         entry("policy", s_policyLine),
         nullptr,
         {Edit::Replace, "policy", s_policyLine},
         entry("policy", s_policyLine),
         "-l\n",
         {}},
        {"a crontab that cannot be read is not overwritten",
         foreign,
         "read-fails",
         {Edit::Replace, "policy", s_policyLine, 1},
         foreign,
         "-l\n",
         {{nix::LogLevel::Error,
           "Cannot read the crontab: crontab -l returned 1: crontab: cannot "
           "read: Permission denied"}}},
        {"install refused",
         foreign,
         "install-fails",
         {Edit::Replace, "policy", s_policyLine, 1},
         foreign,
         "-l\ninstall\n",
         {{nix::LogLevel::Error,
           "Cannot install the crontab: crontab returned 1: \"-\":1: bad "
           "minute\nerrors in crontab file, can't install."}}},
    };
    for (const auto& c : cases) {
        for (const char* name : {"spool", "calls", "read-fails", "install-fails"})
            fs::remove(file(name));
        if (c.spool)
            writeText(file("spool"), *c.spool);
        if (c.trigger)
            writeText(file(c.trigger), "");
        nix::CronTab cron(m_dir.path() / "crontab.lock");
        EXPECT_EQ(apply(cron, c.edit), c.edit.status) << c.what;
        EXPECT_EQ(readText(file("spool")), c.expectedSpool) << c.what;
        EXPECT_EQ(readText(file("calls")), c.calls) << c.what;
        EXPECT_EQ(records, c.log) << c.what;
        EXPECT_TRUE(fs::is_empty(m_tmp)) << c.what << ": temporary file left behind";
        records.clear();
    }
}

// Only the program's own line for the running user, with exit status 1, says that there is no
// crontab yet; anything else may hide a crontab that an install would then wipe out.
TEST_F(CronTabProgram, FailedReadIsNeverTakenAsNoCrontab) {
    const std::string foreign = "# root's own\n0 3 * * * /usr/bin/backup\n";
    const std::string none = "no crontab for " + userName() + "\n";
    struct Case {
        std::string says;
        std::string status;
        int returned;
    };
    const std::vector<Case> cases = {
        {none, "kill", 137},
        {none, "2", 2},
        {"no crontab for " + userName() + "x\n", "1", 1},
        {"no crontab for someone else\n", "1", 1},
        {"crontab: " + none, "1", 1},
        {none + "crontab: cannot read the spool\n", "1", 1},
        {"cannot read: no crontab for " + userName() + " found\n", "1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says + c.status);
        writeText(file("spool"), foreign);
        writeText(file("read-says"), c.says);
        writeText(file("read-status"), c.status);
        fs::remove(file("calls"));
        EXPECT_EQ(nix::CronTab(m_dir.path() / "crontab.lock").replace("policy", s_policyLine), 1);
        EXPECT_EQ(readText(file("spool")), foreign);
        EXPECT_EQ(readText(file("calls")), "-l\n");
        std::string detail = c.says;
        detail.pop_back();
        EXPECT_EQ(records,
                  (std::vector<LogRecord>{
                      {nix::LogLevel::Error, "Cannot read the crontab: crontab -l returned " +
                                                 std::to_string(c.returned) + ": " + detail}}));
        records.clear();
    }
}

TEST_F(CronTabProgram, MissingProgramIsAFailure) {
    ::setenv("PATH", m_tmp.c_str(), 1);
    EXPECT_EQ(nix::CronTab(m_dir.path() / "crontab.lock").replace("policy", s_policyLine), 1);
    EXPECT_EQ(
        records,
        (std::vector<LogRecord>{{nix::LogLevel::Error,
                                 "Cannot read the crontab: crontab -l returned 127: cannot run "
                                 "crontab: No such file or directory"}}));
}

// The lines the editor writes pass the real crontab program's checks. This installs and then
// removes a crontab for the user nobody, who must not have one of their own.
TEST_F(CronTabFile, RealCrontabProgramAcceptsTheFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to install a crontab for nobody";
    if (!::getpwnam("nobody"))
        GTEST_SKIP() << "no user nobody";
    std::string out;
    std::string err;
    if (nix::runScript("command -v crontab", out, err, 0, true) != 0)
        GTEST_SKIP() << "no crontab program";
    if (nix::runScript("crontab -u nobody -l", out, err, 10, true) == 0 ||
        err.find("no crontab for") == std::string::npos)
        GTEST_SKIP() << "nobody has a crontab of their own, which this test would replace";

    writeText(m_file, "# foreign\nMAILTO=\"\"\n");
    nix::CronTab cron(m_lock);
    ASSERT_EQ(cron.replace("policy", s_policyLine), 0);
    ASSERT_EQ(
        cron.replace("job", "* 9-17 1-5 * * /opt/agent/bin/schedule -j /opt/agent/var/j.json"), 0);
    const std::string written = readText(m_file);
    EXPECT_EQ(nix::runScript("crontab -u nobody '" + m_file.string() + "'", out, err, 10, true), 0)
        << err;
    EXPECT_EQ(nix::runScript("crontab -u nobody -l", out, err, 10, true), 0) << err;
    EXPECT_EQ(out, written);
    EXPECT_EQ(nix::runScript("crontab -u nobody -r", out, err, 10, true), 0) << err;
}
