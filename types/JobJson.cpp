#include "common/Fields.h"
#include "types/Job.h"

namespace nix::type {

namespace {

using detail::field;
using nlohmann::json;

const auto s_startDateFields = std::tuple{
    field("enabled", &StartDate::enabled),
    field("YYYYMMDD", &StartDate::YYYYMMDD),
    field("timeOfDay", &StartDate::timeOfDay),
};

const auto s_repeatAfterFields = std::tuple{
    field("enabled", &RepeatAfter::enabled),
    field("timezoneAware", &RepeatAfter::timezoneAware),
    field("repeatAfterDays", &RepeatAfter::repeatAfterDays),
    field("repeatAfterHours", &RepeatAfter::repeatAfterHours),
    field("repeatAfterMinutes", &RepeatAfter::repeatAfterMinutes),
};

const auto s_timeRangeFields = std::tuple{
    field("enabled", &TimeRange::enabled),
    field("hourOfDayStart", &TimeRange::hourOfDayStart),
    field("hourOfDayEnd", &TimeRange::hourOfDayEnd),
    field("dayOfWeekEnabled", &TimeRange::dayOfWeekEnabled),
    field("dayOfWeekStart", &TimeRange::dayOfWeekStart),
    field("dayOfWeekEnd", &TimeRange::dayOfWeekEnd),
    field("dayOfMonthEnabled", &TimeRange::dayOfMonthEnabled),
    field("dayOfMonthStart", &TimeRange::dayOfMonthStart),
    field("dayOfMonthEnd", &TimeRange::dayOfMonthEnd),
};

const auto s_randomDelayFields = std::tuple{
    field("enabled", &RandomDelay::enabled),
    field("hours", &RandomDelay::hours),
    field("minDelayMinutes", &RandomDelay::minDelayMinutes),
};

// The job's plain members before and after its logging, events and status rules.
const auto s_jobHeadFields = std::tuple{
    field("name", &Job::name),
    field("commandLine", &Job::commandLine),
    field("taskTimeoutInSeconds", &Job::taskTimeoutInSeconds),
    field("privilegeEscalationAllowed", &Job::privilegeEscalationAllowed),
};

const auto s_jobScheduleFields = std::tuple{
    field("startDate", &Job::startDate),
    field("repeatAfter", &Job::repeatAfter),
    field("timeRange", &Job::timeRange),
    field("randomDelay", &Job::randomDelay),
};

// The events a job keeps, read through these keys only.
constexpr const char* s_eventKeys[] = {"userLogin", "ipAddressChange", "now"};

// The job file keeps the last runs only.
constexpr std::size_t s_statusLinesKept = 30;

}  // namespace

void to_json(json& j, const StartDate& startDate) {
    detail::writeFields(j, startDate, s_startDateFields);
}
void from_json(const json& j, StartDate& startDate) {
    detail::readFields(j, startDate, s_startDateFields);
}
void to_json(json& j, const RepeatAfter& repeatAfter) {
    detail::writeFields(j, repeatAfter, s_repeatAfterFields);
}
void from_json(const json& j, RepeatAfter& repeatAfter) {
    detail::readFields(j, repeatAfter, s_repeatAfterFields);
}
void to_json(json& j, const TimeRange& timeRange) {
    detail::writeFields(j, timeRange, s_timeRangeFields);
}
void from_json(const json& j, TimeRange& timeRange) {
    detail::readFields(j, timeRange, s_timeRangeFields);
}
void to_json(json& j, const RandomDelay& randomDelay) {
    detail::writeFields(j, randomDelay, s_randomDelayFields);
}
void from_json(const json& j, RandomDelay& randomDelay) {
    detail::readFields(j, randomDelay, s_randomDelayFields);
}

void to_json(json& j, const Job& job) {
    detail::writeFields(j, job, s_jobHeadFields);

    const std::string level = nix::LogLevelExt::to_string(job.loggingLevel);
    json& logging = j["logging"];
    detail::writeText(logging, "loggingLevel", level);
    to_json(logging, job.logging);

    if (!job.events.empty()) {
        json& events = j["events"];
        for (const auto& [key, value] : job.events)
            detail::writeText(events, key.c_str(), value);
    }

    if (!job.status.empty()) {
        const std::size_t first =
            job.status.size() > s_statusLinesKept ? job.status.size() - s_statusLinesKept : 0;
        json lines = json::array();
        for (std::size_t i = first; i < job.status.size(); ++i)
            lines.push_back(job.status[i]);
        j["status"] = std::move(lines);
    }

    detail::writeFields(j, job, s_jobScheduleFields);
}

void from_json(const json& j, Job& job) {
    detail::readFields(j, job, s_jobHeadFields);
    if (!j.is_object()) {
        // Raises the JSON library's own "cannot use operator[] with ..." error.
        [[maybe_unused]] const json& probe = j["logging"];
    }

    const json* logging = detail::findMember(j, "logging");
    std::string level;
    if (logging)
        detail::readValue(*logging, "loggingLevel", level);
    job.loggingLevel = nix::LogLevelExt::parse(level);
    if (logging)
        from_json(*logging, job.logging);

    if (const json* events = detail::findMember(j, "events")) {
        for (const char* key : s_eventKeys) {
            std::string value = "false";
            detail::readValue(*events, key, value);
            job.events.emplace(key, std::move(value));
        }
    }

    if (const json* status = detail::findMember(j, "status"))
        detail::appendList(*status, job.status);

    detail::readFields(j, job, s_jobScheduleFields);
}

}  // namespace nix::type
