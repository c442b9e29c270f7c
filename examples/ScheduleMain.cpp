// schedule -j JOB_FILE: the scheduler that cron starts for one job. It reads the job, asks the
// four filters, waits the random delay, runs the command and writes the job and its crontab line
// back. The installation directory is the parent of the folder holding this executable, as it
// was started.

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "Host.h"
#include "schedule/Schedule.h"
#include "types/Job.h"
#include "util/Log.h"

namespace {

// Cron starts the executable by the path of its crontab line, which the rewritten line must
// keep: a symbolic link to the executable is not resolved. Started through PATH, the
// executable's own file tells.
std::string installDirOf(const std::string& started) {
    std::error_code ec;
    const auto exe = started.find('/') != std::string::npos
                         ? std::filesystem::absolute(started, ec)
                         : std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.lexically_normal().parent_path().parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-j") {
        std::cerr << "usage: " << argv[0] << " -j JOB_FILE\n";
        return 2;
    }
    useHostCrontab();
    return runReportingErrors([&] {
        nix::Schedule::setInstallDir(installDirOf(argv[0]));

        nix::type::Job job(argv[2]);
        if (job.cacheFile.empty())
            return 1;  // the reason is logged
        nix::Log::setThreshold(job.loggingLevel);

        nix::Schedule schedule(job, nix::Schedule::DEFAULT_TIME);
        if (!schedule.startAfterFilter() || !schedule.timeOfDayFilter() ||
            !schedule.dayOfWeekFilter() || !schedule.dayOfMonthFilter())
            return 0;

        for (unsigned int left = schedule.randomDelay(); left > 0;)
            left = ::sleep(left);

        schedule.runCmd();
        schedule.updateStartAfter();
        schedule.updateJob();
        return 0;
    });
}
