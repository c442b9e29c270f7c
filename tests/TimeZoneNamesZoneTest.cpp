// zone: Asia/Tokyo
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "schedule/Schedule.h"
#include "support/LogCapture.h"

// The system zone's name from the settings of the private /etc that zone-run provides: the same
// names, and the same fallback, as the date library's own lookup gives for each of them.

namespace {

const std::string s_zones = "/usr/share/zoneinfo/";

void clearSettings() {
    for (const char* path : {"/etc/localtime", "/etc/timezone", "/etc/TZ"})
        std::remove(path);
}

void link(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path << " -> " << target;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

class TimeZoneNames : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        if (!std::getenv("ZONE_RUN_PRIVATE_ETC"))
            GTEST_SKIP() << "changes /etc: runs only inside zone-run";
        ASSERT_EQ(nix::Schedule::getTimeZone(), "Asia/Tokyo");
        char dir[] = "/tmp/agentmodel-zone-names-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
        LogCapture::TearDown();
    }

    std::string m_dir;
};

TEST_F(TimeZoneNames, SettingsGiveTheDateLibrarysNames) {
    const std::string unknown = "Etc/UTC (unknown)";
    struct Case {
        const char* title;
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
             std::ifstream zone(s_zones + "Asia/Kolkata", std::ios::binary);
             std::ofstream("/etc/localtime", std::ios::binary) << zone.rdbuf();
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
        {"/etc/timezone with a blank", [](auto&) { write("/etc/timezone", " Asia/Tokyo\n"); },
         unknown},
        {"/etc/timezone unknown", [](auto&) { write("/etc/timezone", "Nowhere/Atlantis\n"); },
         unknown},
        {"/etc/timezone empty", [](auto&) { write("/etc/timezone", ""); }, unknown},
        {"dangling link, /etc/timezone not read",
         [](auto&) {
             link(s_zones + "Nowhere/Atlantis", "/etc/localtime");
             write("/etc/timezone", "Asia/Tokyo\n");
         },
         unknown},
        {"link outside the zone folder",
         [](auto& dir) {
             std::ifstream zone(s_zones + "Asia/Tokyo", std::ios::binary);
             std::ofstream(dir + "/tokyo", std::ios::binary) << zone.rdbuf();
             link(dir + "/tokyo", "/etc/localtime");
         },
         unknown},
        {"link to a folder", [](auto&) { link(s_zones + "America", "/etc/localtime"); }, unknown},
        {"nothing", [](auto&) {}, unknown},
    };
    for (const Case& c : cases) {
        clearSettings();
        c.set(m_dir);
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
        }
    }
}

}  // namespace
