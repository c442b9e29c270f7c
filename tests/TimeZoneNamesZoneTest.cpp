// zone: Asia/Tokyo
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <date/tz.h>

#include "schedule/Schedule.h"
#include "support/LogCapture.h"
#include "types/AgentSetting.h"
#include "types/Job.h"

// The system zone's name from the settings of the private /etc that zone-run provides: the same
// names, and the same fallback, as the date library's own lookup gives for each of them.

namespace {

// The trailing slash lets a zone name be appended as it is to give the path of its file.
const std::string s_zones = "/usr/share/zoneinfo/";

// Takes away the settings themselves: std::remove deletes a symlink, not the zone file it points
// at. Its result is ignored, since a setting may well be absent.
void clearSettings() {
    for (const char* path : {"/etc/localtime", "/etc/timezone", "/etc/TZ"})
        std::remove(path);
}

// symlink fails when the path exists, so callers clear it first. A relative target is kept as text
// and resolves from the folder of the link, not from the working directory. The ASSERT only leaves
// this helper; the caller goes on.
void link(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path << " -> " << target;
}

// Opening follows symlinks, so writing over a leftover /etc/localtime link would overwrite the
// zone file behind it: clear the settings first. The temporary stream closes at the end of the
// statement, so the text is on file for the next reader.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Leaves a plain file with the zone's bytes and, unlike link, no trace of the zone's name.
void copy(const std::string& from, const std::string& to) {
    write(to, read(from));
}

// The same size, one byte different: the last letter of the closing rule's zone name.
std::string changedByte(std::string zone) {
    // The text must be a zone file's content: its leading "TZif" guarantees that a 'T' is found.
    // For Asia/Kolkata the last one ends the rule, so "IST-5:30" becomes "ISX-5:30".
    zone[zone.rfind('T')] = 'X';
    return zone;
}

// Each test starts from, and leaves behind, a system zone of Asia/Tokyo. GoogleTest calls TearDown
// even when SetUp skips or fails, so TearDown repeats the environment check and copes with an
// unset m_dir.
class TimeZoneNames : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        // Must come before any change to /etc: outside zone-run these would be the machine's own
        // settings.
        if (!std::getenv("ZONE_RUN_PRIVATE_ETC"))
            GTEST_SKIP() << "changes /etc: runs only inside zone-run";
        ASSERT_EQ(nix::Schedule::getTimeZone(), "Asia/Tokyo");
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char dir[] = "/tmp/agentmodel-zone-names-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        // Back to the settings that zone-run made, for the next test.
        if (std::getenv("ZONE_RUN_PRIVATE_ETC")) {
            // link would fail on an existing path, and write would go through an /etc/timezone
            // that is a link.
            clearSettings();
            link(s_zones + "Asia/Tokyo", "/etc/localtime");
            write("/etc/timezone", "Asia/Tokyo\n");
        }
        // Empty when SetUp stopped before the folder was made.
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
        LogCapture::TearDown();
    }

    // A folder outside the zone folder, for links and copies that a case needs there.
    std::string m_dir;
};

// Every case starts with no settings at all, makes its own and asks once. A found name must come
// without any log record, the fallback with exactly one.
TEST_F(TimeZoneNames, SettingsGiveTheDateLibrarysNames) {
    // A marker, not a zone name: it tells the fallback to UTC, which warns, from a real copy of
    // Etc/UTC, which gives the same name without a warning.
    const std::string unknown = "Etc/UTC (unknown)";
    struct Case {
        const char* title;
        // Gets m_dir. That folder is not emptied between cases, so the cases that use it need
        // different file names in it.
        std::function<void(const std::string& dir)> set;
        std::string name;  // unknown: "Etc/UTC" with the warn record
    };
    const std::vector<Case> cases = {
        {"link", [](auto&) { link(s_zones + "Europe/London", "/etc/localtime"); }, "Europe/London"},
        {"relative link",
         [](auto&) { link("../usr/share/zoneinfo/Europe/Paris", "/etc/localtime"); },
         "Europe/Paris"},
        // The name is that of the file the links end at.
        {"link to a link",
         [](auto& dir) {
             link(s_zones + "Europe/Berlin", dir + "/zone");
             link(dir + "/zone", "/etc/localtime");
         },
         "Europe/Berlin"},
        {"link wins over /etc/timezone",
         [](auto&) {
             link(s_zones + "America/Chicago", "/etc/localtime");
             write("/etc/timezone", "Europe/Paris\n");
         },
         "America/Chicago"},
        {"file and /etc/timezone",
         [](auto&) {
             copy(s_zones + "Asia/Kolkata", "/etc/localtime");
             write("/etc/timezone", "Asia/Kolkata\n");
         },
         "Asia/Kolkata"},
        {"/etc/timezone wins over the file's content",
         [](auto&) {
             // The two settings disagree on purpose: the content alone would give Asia/Tokyo.
             copy(s_zones + "Asia/Tokyo", "/etc/localtime");
             write("/etc/timezone", "Asia/Kolkata\n");
         },
         "Asia/Kolkata"},
        {"first line of /etc/timezone",
         [](auto&) { write("/etc/timezone", "Africa/Cairo\nEurope/Paris\n"); }, "Africa/Cairo"},
        {"/etc/TZ link before /etc/timezone",
         [](auto&) {
             link(s_zones + "Pacific/Auckland", "/etc/TZ");
             write("/etc/timezone", "Europe/Paris\n");
         },
         "Pacific/Auckland"},
        // The name line of /etc/timezone: blanks and a carriage return around it, blank and
        // comment lines before it.
        {"/etc/timezone with blanks", [](auto&) { write("/etc/timezone", " \tEurope/Rome \n"); },
         "Europe/Rome"},
        {"/etc/timezone with CRLF", [](auto&) { write("/etc/timezone", "Europe/Rome\r\n"); },
         "Europe/Rome"},
        {"/etc/timezone after comment and blank lines",
         [](auto&) { write("/etc/timezone", "# set by the installer\n\n  \r\nAfrica/Cairo\n"); },
         "Africa/Cairo"},
        {"/etc/timezone only comments", [](auto&) { write("/etc/timezone", "# none\n\n"); },
         unknown},
        {"/etc/timezone name with a blank inside",
         [](auto&) { write("/etc/timezone", "Asia/ Tokyo\n"); }, unknown},
        {"/etc/timezone unknown", [](auto&) { write("/etc/timezone", "Nowhere/Atlantis\n"); },
         unknown},
        {"/etc/timezone empty", [](auto&) { write("/etc/timezone", ""); }, unknown},
        {"dangling link, /etc/timezone not read",
         [](auto&) {
             // The link decides even though its target is missing: the valid name in /etc/timezone
             // must not be used instead.
             link(s_zones + "Nowhere/Atlantis", "/etc/localtime");
             write("/etc/timezone", "Asia/Tokyo\n");
         },
         unknown},
        {"link outside the zone folder",
         [](auto& dir) {
             // The bytes are those of Asia/Tokyo, yet the result is unknown: a link is named by
             // where it ends, and only a plain file by its content.
             std::ifstream zone(s_zones + "Asia/Tokyo", std::ios::binary);
             std::ofstream(dir + "/tokyo", std::ios::binary) << zone.rdbuf();
             link(dir + "/tokyo", "/etc/localtime");
         },
         unknown},
        {"link to a folder", [](auto&) { link(s_zones + "America", "/etc/localtime"); }, unknown},
        // A copy without a name is named by its content; a zone that several names share gets
        // its canonical one.
        {"copy", [](auto&) { copy(s_zones + "Asia/Kolkata", "/etc/localtime"); }, "Asia/Kolkata"},
        {"copy of a zone with links",
         [](auto&) { copy(s_zones + "Europe/Berlin", "/etc/localtime"); }, "Europe/Berlin"},
        {"copy of UTC", [](auto&) { copy(s_zones + "Etc/UTC", "/etc/localtime"); }, "Etc/UTC"},
        {"copy and an unknown /etc/timezone",
         [](auto&) {
             // An unknown name does not end the search here: the content of /etc/localtime is
             // still tried.
             copy(s_zones + "America/New_York", "/etc/localtime");
             write("/etc/timezone", "Nowhere/Atlantis\n");
         },
         "America/New_York"},
        {"copy that no zone has",
         [](auto&) { write("/etc/localtime", changedByte(read(s_zones + "Asia/Kolkata"))); },
         unknown},
        {"copy cut short",
         [](auto&) {
             // Drops only the last byte, so a comparison that stopped at the shorter length would
             // wrongly find Asia/Kolkata.
             const std::string zone = read(s_zones + "Asia/Kolkata");
             write("/etc/localtime", zone.substr(0, zone.size() - 1));
         },
         unknown},
        {"nothing", [](auto&) {}, unknown},
    };
    for (const Case& c : cases) {
        clearSettings();
        c.set(m_dir);
        // Cleared after the set-up, so that what is checked below comes from the one call that
        // follows.
        records.clear();
        const std::string name = nix::Schedule::getTimeZone();
        if (c.name == unknown) {
            EXPECT_EQ(name, "Etc/UTC") << c.title;
            EXPECT_EQ(records, (std::vector<LogRecord>{
                                   {nix::LogLevel::Warn,
                                    "Error determining current timezone; using UTC as timezone"}}))
                << c.title;
        } else {
            EXPECT_EQ(name, c.name) << c.title;
            EXPECT_TRUE(records.empty()) << c.title;
            // locate_zone throws for a name that the date library does not have.
            EXPECT_NO_THROW(date::locate_zone(name)) << c.title;
        }
    }
}

// A container's `-v /etc/localtime:/etc/localtime:ro`: a zone file bound over /etc/localtime,
// and no /etc/timezone. The job's local times are those of the zone, not of UTC.
TEST_F(TimeZoneNames, BoundZoneFileIsNamedByItsContent) {
    clearSettings();
    // A bind mount of a file needs an existing file to cover; its content does not matter.
    write("/etc/localtime", "");
    const std::string zone = s_zones + "Asia/Kolkata";
    // Mounting needs privileges that the run may lack. Skipping leaves the empty file, which
    // TearDown clears.
    if (::mount(zone.c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind a file over /etc/localtime: " << std::strerror(errno);
    records.clear();
    EXPECT_EQ(nix::Schedule::getTimeZone(), "Asia/Kolkata");
    nix::type::AgentSetting setting;
    // Second 0 of the epoch, under the prefix "P" that the job is built with.
    setting.options = {{"P_Timed_StartDate", "0"}};
    const nix::type::Job job(setting, "P");
    EXPECT_EQ(job.startDate.YYYYMMDD, "19700101");
    // 00:00 UTC is 05:30 in Kolkata, so 330 minutes; a job that fell back to UTC would give 0.
    EXPECT_EQ(job.startDate.timeOfDay, 5u * 60 + 30);
    EXPECT_TRUE(records.empty());
    // Has to happen before TearDown, which could not remove a file that is still a mount point.
    // The checks above are EXPECTs so that a failure still gets here.
    EXPECT_EQ(::umount("/etc/localtime"), 0);
}

// Of the names that share the content, the zone of the folder's tzdata.zi; else the first
// file in name order that is no link. The posix/ and right/ copies and the folder's helper
// files never name it.
TEST_F(TimeZoneNames, ContentGivesTheCanonicalName) {
    // A private /etc is not enough here, as the cases write into the zone folder itself. An empty
    // value counts as unset.
    if (!std::getenv("ZONE_RUN_PRIVATE_ZONES") || !*std::getenv("ZONE_RUN_PRIVATE_ZONES"))
        GTEST_SKIP() << "adds zones: runs only inside zone-run with a zone folder of its own";
    const std::string kolkata = read(s_zones + "Asia/Kolkata");
    // Content that no installed zone has, so only the files a case adds can match it.
    const std::string custom = changedByte(kolkata);
    struct Case {
        const char* title;
        std::string content;                                     // of /etc/localtime
        std::vector<std::pair<std::string, std::string>> files;  // name, content or "->target"
        // Empty: no name is found, so Etc/UTC with one log record is expected.
        std::string name;
    };
    // The added names are chosen to sort early: "Aaa/Kolkata" comes before "Asia/Kolkata" but is
    // not listed, and "Factory" and the link "Test/Alias" come before "Test/Custom" but must be
    // passed over.
    const std::vector<Case> cases = {
        {"listed zone before copies and links",
         kolkata,
         {{"Aaa/Kolkata", kolkata}, {"posix/Aaa", kolkata}, {"Aaa/Link", "->../Asia/Kolkata"}},
         "Asia/Kolkata"},
        {"first file, no link, no copy outside the zones",
         custom,
         {{"Test/Custom", custom},
          {"Test/Custom2", custom},
          {"Test/Alias", "->Custom"},
          {"posix/Test/A", custom},
          {"right/Test/A", custom},
          {"localtime", custom},
          {"posixrules", custom},
          {"Factory", custom}},
         "Test/Custom"},
        {"only outside the zones", custom, {{"posix/Test/A", custom}, {"localtime", custom}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::pair<std::string, std::string>> saved;  // to put back
        for (const auto& [name, content] : c.files) {
            const std::string path = s_zones + name;
            // An empty string marks a path where there was no file, which is then only removed at
            // the end.
            saved.emplace_back(path, ::access(path.c_str(), F_OK) == 0 ? read(path) : "");
            std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
            // Without this, symlink would fail on an existing file, and write would change the
            // target of an existing link.
            std::remove(path.c_str());
            // "->Custom" for Test/Alias becomes a link to "Custom", which resolves inside Test/.
            if (content.starts_with("->"))
                link(content.substr(2), path);
            else
                write(path, content);
        }
        clearSettings();
        write("/etc/localtime", c.content);
        records.clear();
        EXPECT_EQ(nix::Schedule::getTimeZone(), c.name.empty() ? "Etc/UTC" : c.name);
        EXPECT_EQ(records.size(), c.name.empty() ? 1u : 0u);
        // The next case must find the folder as it was, or its files would also match by content.
        for (const auto& [path, content] : saved) {
            std::remove(path.c_str());
            if (!content.empty())
                write(path, content);
        }
    }
}

}  // namespace
