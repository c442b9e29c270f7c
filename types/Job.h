#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"
#include "types/AgentSetting.h"
#include "types/LoggingStream.h"
#include "util/LogLevel.h"

namespace nix::type {

// The first instant at which a job may start: a local date ("%Y%m%d") and the minute of that
// local day (0 to 1439).
struct StartDate {
    bool enabled = true;
    std::string YYYYMMDD;
    std::uint32_t timeOfDay = 0;
};

// Whether a job repeats, and its period.
struct RepeatAfter {
    bool enabled = false;
    bool timezoneAware = false;
    std::uint32_t repeatAfterDays = 0;
    std::uint32_t repeatAfterHours = 0;
    std::uint32_t repeatAfterMinutes = 0;
};

// The windows in which a job may run; a window whose start lies after its end wraps around.
// `enabled` switches the hour window alone; the weekday (0 = Sunday) and day-of-month windows
// have their own switches.
struct TimeRange {
    bool enabled = false;
    std::uint32_t hourOfDayStart = 0;
    std::uint32_t hourOfDayEnd = 0;
    bool dayOfWeekEnabled = false;
    std::uint32_t dayOfWeekStart = 0;
    std::uint32_t dayOfWeekEnd = 0;
    bool dayOfMonthEnabled = false;
    std::uint32_t dayOfMonthStart = 0;
    std::uint32_t dayOfMonthEnd = 0;
};

// The random delay before a start: at most `hours` hours, at least `minDelayMinutes` minutes.
struct RandomDelay {
    bool enabled = false;
    std::uint32_t hours = 0;
    std::uint32_t minDelayMinutes = 0;
};

// One piece of work that the agent runs on a schedule, and its job file.
class AGENTMODEL_EXPORT Job {
  public:
    Job() = default;
    // Builds a job from the options of an agent setting under a setting prefix; throws
    // nix::Exception on an option number that does not parse or an unknown frequency type.
    Job(AgentSetting setting, std::string prefix);
    // Reads the job file at path. A file that cannot be read or whose text is rejected (logged
    // at error level) gives a default job without a path. A file that holds the required keys
    // but a value of the wrong JSON type lets the JSON library's type error out, and an unknown
    // logging level nix::Exception; no job exists then.
    Job(const std::string& path);

    // Remembers path when it is non-empty and writes the job file there, always with "name" and
    // "commandLine" (empty or not), so that Job(path) reads it back. The file is replaced
    // atomically, or rewritten in place where its directory takes no new file (logged at warn
    // level); a symbolic link, dangling or not, is written through to its target, unless the
    // link is owned by neither the writer nor its folder's owner (refused, logged). A file that
    // cannot be written is left as it was and the failure is logged at error level; a rewrite in
    // place that fails (a full disk, a quota, a file-size limit) leaves the old document whole,
    // as the new size is reserved before a byte changes and the old bytes are written back after
    // a failed write. Only a writer killed during a rewrite in place can leave a part of one.
    void cache(const std::string& path);

    // 0: a JSON object with the required keys; 1: a standard exception (a parse error);
    // 2: any other exception; 3: a required key is missing.
    static int accept(const std::string& text);
    // accept's code for the file's text, the system error number when it cannot be opened,
    // 2147483647 for any other failure of reading.
    static int acceptFile(const std::string& path);

    // Reads an accepted text into the job (clearing cacheFile); false, and the job unchanged,
    // when the text is rejected.
    bool parseJSON(const std::string& text);
    // Reads the job file into the job and remembers its path; false, and the job unchanged,
    // when the file cannot be read or its text is rejected. The reader's errors pass out as in
    // Job(path), the members read until then already changed.
    bool parseFile(const std::string& path);

    std::string name;
    std::string commandLine;
    std::uint32_t taskTimeoutInSeconds = 0;
    bool privilegeEscalationAllowed = false;
    nix::LogLevel loggingLevel = nix::LogLevel::Warn;
    StartDate startDate;
    RepeatAfter repeatAfter;
    TimeRange timeRange;
    RandomDelay randomDelay;
    LoggingStream logging;
    std::map<std::string, std::string> events;
    std::vector<std::string> status;
    std::string cacheFile;  // the job file's path; never part of the JSON form
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const StartDate& startDate);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, StartDate& startDate);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const RepeatAfter& repeatAfter);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, RepeatAfter& repeatAfter);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const TimeRange& timeRange);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, TimeRange& timeRange);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const RandomDelay& randomDelay);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, RandomDelay& randomDelay);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const Job& job);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, Job& job);

}  // namespace nix::type
