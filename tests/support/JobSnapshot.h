#pragma once

#include <nlohmann/json.hpp>

#include "types/Job.h"

// Everything a job holds, also what its JSON form drops.
inline nlohmann::json everything(const nix::type::Job& job) {
    nlohmann::json j;
    to_json(j, job);
    j["allEvents"] = job.events;
    j["allStatus"] = job.status;
    j["cacheFile"] = job.cacheFile;
    return j;
}
