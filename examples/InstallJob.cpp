// install-job: builds a job from an agent-setting document and puts its job file and crontab
// line in place.
//
//   install-job INSTALL_DIR SETTING_FILE PREFIX NAME COMMAND_LINE [JOB_FILE]
//
// The job file defaults to INSTALL_DIR/var/NAME.json.

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "Host.h"
#include "schedule/Schedule.h"
#include "types/AgentSetting.h"
#include "types/Job.h"

int main(int argc, char** argv) {
    if (argc < 6 || argc > 7) {
        std::cerr << "usage: " << argv[0]
                  << " INSTALL_DIR SETTING_FILE PREFIX NAME COMMAND_LINE [JOB_FILE]\n";
        return 2;
    }
    const std::string installDir = argv[1];
    const std::string jobFile = argc == 7 ? argv[6] : installDir + "/var/" + argv[4] + ".json";
    useHostCrontab();
    return runReportingErrors([&] {
        std::ifstream in(argv[2]);
        if (!in) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 1;
        }
        const auto setting = nlohmann::json::parse(in).get<nix::type::AgentSetting>();
        nix::type::Job job(setting, argv[3]);
        job.name = argv[4];
        job.commandLine = argv[5];

        nix::Schedule::setInstallDir(installDir);
        job.cache(jobFile);
        if (nix::type::Job::acceptFile(jobFile) != 0) {
            std::cerr << "the job file " << jobFile << " was not written\n";
            return 1;
        }
        if (!nix::Schedule::replaceInCron(job)) {
            std::cerr << "the crontab line of " << job.name << " was not put in place\n";
            return 1;
        }
        std::cout << "installed job '" << job.name << "' as " << jobFile << "\n";
        return 0;
    });
}
