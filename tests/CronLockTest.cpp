// The crontab editor's lock file: a symbolic link in its place is refused, so that a privileged
// writer never creates or truncates a file at the link's target; a new lock file is private.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/LogCapture.h"
#include "util/CronTab.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

class CronLock : public LogCapture {
  protected:
    void SetUp() override {
        LogCapture::SetUp();
        char pattern[] = "/tmp/cronlock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        nix::CronTab::useFile(dir / "crontab");
    }
    void TearDown() override {
        nix::CronTab::useFile("");
        fs::remove_all(dir);
        LogCapture::TearDown();
    }

    fs::path dir;
};

TEST_F(CronLock, ALinkInPlaceOfTheLockFileIsRefused) {
    std::ofstream(dir / "kept") << "keep";
    fs::create_symlink(dir / "kept", dir / "to-file.lock");
    fs::create_symlink(dir / "created", dir / "dangling.lock");
    for (const char* name : {"to-file.lock", "dangling.lock"}) {
        records.clear();
        const fs::path lock = dir / name;
        EXPECT_EQ(nix::CronTab(lock).replace("job", "* * * * * /bin/true"), 1) << name;
        EXPECT_EQ(records,
                  (std::vector<LogRecord>{
                      {nix::LogLevel::Error, "Cannot open crontab lock file '" + lock.string() +
                                                 "': Too many levels of symbolic links"}}))
            << name;
    }
    EXPECT_EQ(readText(dir / "kept"), "keep");
    EXPECT_FALSE(fs::exists(dir / "created"));
    EXPECT_FALSE(fs::exists(dir / "crontab"));
}

TEST_F(CronLock, ANewLockFileIsTheUsersAlone) {
    const mode_t previous = ::umask(0);
    const int result = nix::CronTab(dir / "crontab.lock").replace("job", "* * * * * /bin/true");
    ::umask(previous);
    EXPECT_EQ(result, 0);
    struct stat status {};
    ASSERT_EQ(::lstat((dir / "crontab.lock").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}
