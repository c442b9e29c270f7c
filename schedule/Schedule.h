#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "common/Export.h"
#include "types/Job.h"
#include "util/CronTab.h"

namespace nix {

// One run of one job: the decisions whether it may run now (start date, time-of-day,
// day-of-week and day-of-month windows, all in local time), its random delay, its crontab line,
// running its command and writing it back.
class AGENTMODEL_EXPORT Schedule {
  public:
    // An instant: a system-clock time point in whole seconds. DEFAULT_TIME (the epoch) stands
    // for the clock's current reading wherever an evaluation instant is taken.
    using TimePoint = std::chrono::sys_seconds;

    static const char* TIME_FORMAT;         // "%Y/%m/%d-%H:%M"
    static const char* YYYYMMDD_FORMAT;     // "%Y%m%d"
    static const char* TIME_OF_DAY_FORMAT;  // "%H:%M"
    static constexpr TimePoint DEFAULT_TIME{};

    // The installation directory; set once through setInstallDir.
    static std::string s_installDir;

    Schedule(type::Job job, const TimePoint& now);

    void when(const TimePoint& now);

    const std::string& getOut() const { return m_out; }
    const std::string& getErr() const { return m_err; }
    const std::string& name() const { return m_job.name; }
    const type::Job& getJob() const { return m_job; }

    bool parseFile(const std::string& path);
    TimePoint startAfterTimePoint();
    std::pair<std::uint32_t, std::string> localStartAfterDate(TimePoint t);

    bool startAfterFilter() const;
    bool timeOfDayFilter() const;
    bool dayOfWeekFilter() const;
    bool dayOfMonthFilter() const;
    std::uint32_t randomDelay() const;
    void updateStartAfter();

    // The IANA name of the system's zone, or "Etc/UTC" when it cannot be determined.
    static std::string getTimeZone();
    // A schedule time text to an instant; a text that does not match format ends the process
    // with status 99.
    static TimePoint parseTime(const std::string& timeString, const char* format,
                               const std::string& timeZone);

    static void setInstallDir(const std::string& dir);
    static std::string getExeDir();
    static std::string getCronTabLockFileName();

    static bool replaceInCron(const type::Job& job);
    bool removeFromCron(CronTab& crontab) const;
    bool removeFromCron() const;
    void runCmd();
    void updateJob();

  private:
    std::string m_out;
    std::string m_err;
    type::Job m_job;
    std::string m_timeZone;
    TimePoint m_now;
    TimePoint m_startAfter;
};

}  // namespace nix
