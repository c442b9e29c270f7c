// A host that starts with descriptors 0 to 2 closed: the library's own files and pipes never
// take them, and the default log sink writes nothing into the files the host opens there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "types/Job.h"
#include "util/CronTab.h"
#include "util/Log.h"
#include "util/RunScript.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* s_hostDirectory = "AGENTMODEL_TEST_HOST_DIRECTORY";
constexpr const char* s_cronLine = "* * * * * /bin/true";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int openAt(const fs::path& path, int flags) {
    return ::open(path.c_str(), flags | O_CREAT, 0600);
}

// The host: started without standard streams, it puts files of its own on standard input and
// output and uses the library; later a file of its own takes descriptor 2 too.
int actAsHost(const fs::path& dir) {
    if (openAt(dir / "host-in", O_RDONLY) != 0 || openAt(dir / "host-out", O_WRONLY) != 1)
        return 10;
    nix::Log::setThreshold(nix::LogLevel::Trace);

    // The lock file is held while the missing entry is logged.
    nix::CronTab::useFile(dir / "crontab");
    nix::CronTab cron(dir / "crontab.lock");
    if (cron.replace("job", s_cronLine) != 0 || cron.remove("absent") == 0)
        return 11;

    nix::type::Job job;
    job.name = "job";
    job.commandLine = "/bin/true";
    job.cache(dir / "job.json");

    std::string out;
    std::string err;
    const int status = nix::runScript("echo out; echo err >&2", out, err, 0, true);
    std::ofstream(dir / "run.txt") << status << "|" << out << "|" << err;

    if (openAt(dir / "host-err", O_WRONLY) != 2)
        return 12;
    nix::log << nix::error << "a record for a standard error the host never had" << nix::endl;
    nix::type::Job::acceptFile(dir / "missing.json");
    return 0;
}

// Run as the host when the variable names a directory: before the tests, in a process whose
// library was loaded without standard streams.
[[maybe_unused]] const int s_hostRun = [] {
    if (const char* dir = std::getenv(s_hostDirectory))
        std::_Exit(actAsHost(dir));
    return 0;
}();

}  // namespace

TEST(Descriptors, AHostWithoutStandardStreamsKeepsItsFilesAndTheLibraryItsOwn) {
    char pattern[] = "/tmp/descriptors-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;

    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        ::setenv(s_hostDirectory, dir.c_str(), 1);
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        ::execl("/proc/self/exe", "DescriptorTest", static_cast<char*>(nullptr));
        std::_Exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Nothing of the library's in the host's files, nothing of the log in the library's.
    EXPECT_EQ(readText(dir / "host-out"), "");
    EXPECT_EQ(readText(dir / "host-err"), "");
    EXPECT_EQ(readText(dir / "crontab.lock"), "");
    std::istringstream cron(readText(dir / "crontab"));
    int entries = 0;
    for (std::string line; std::getline(cron, line);) {
        EXPECT_TRUE(line.rfind("#", 0) == 0 || line == s_cronLine) << line;
        entries += line == s_cronLine;
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(nix::type::Job::acceptFile(dir / "job.json"), 0);
    EXPECT_EQ(nix::type::Job(dir / "job.json").name, "job");
    EXPECT_EQ(readText(dir / "run.txt"), "0|out\n|err\n");
    fs::remove_all(dir);
}
