#pragma once

// What the example host's two programs share.

#include <cstdlib>
#include <exception>
#include <iostream>

#include "common/Exception.h"
#include "util/CronTab.h"

// The example host keeps its crontab in a plain file when AGENTMODEL_CRONTAB_FILE names one
// (the demo and the tests do); otherwise the user's crontab is edited.
inline void useHostCrontab() {
    if (const char* file = std::getenv("AGENTMODEL_CRONTAB_FILE"); file && *file)
        nix::CronTab::useFile(file);
}

// Runs a program's body; an exception is shown on standard error and gives exit status 1.
template <typename Body>
int runReportingErrors(Body body) {
    try {
        return body();
    } catch (const nix::Exception& e) {
        std::cerr << e.what() << " at " << e.where() << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
    }
    return 1;
}
