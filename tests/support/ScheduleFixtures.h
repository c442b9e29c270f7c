#pragma once

// Instants and jobs shared by the schedule tests.

#include <chrono>

#include <date/date.h>

#include "schedule/Schedule.h"
#include "types/Job.h"

inline nix::Schedule::TimePoint at(date::year_month_day day,
                                   std::chrono::seconds time = std::chrono::seconds(0)) {
    return date::sys_days(day) + time;
}

// A job with a name and a start date, all its windows off.
inline nix::type::Job namedJob() {
    nix::type::Job job;
    job.name = "J";
    job.startDate.YYYYMMDD = "20240101";
    return job;
}
