#pragma once

// The example host keeps its crontab in a plain file when AGENTMODEL_CRONTAB_FILE names one
// (the demo and the tests do); otherwise the user's crontab is edited.

#include <cstdlib>

#include "util/CronTab.h"

inline void useHostCrontab() {
    if (const char* file = std::getenv("AGENTMODEL_CRONTAB_FILE"); file && *file)
        nix::CronTab::useFile(file);
}
