#include "schedule/Schedule.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include <date/date.h>

#include "schedule/LocalTime.h"
#include "util/Log.h"

namespace nix {

namespace {

Log::Init s_logInit;

Schedule::TimePoint clockNow() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

Schedule::TimePoint orNow(const Schedule::TimePoint& t) {
    return t == Schedule::DEFAULT_TIME ? clockNow() : t;
}

// 0 = Sunday to 6 = Saturday.
std::uint32_t localDayOfWeek(Schedule::TimePoint t, const std::string& zoneName) {
    return date::weekday(detail::localCalendar(t, zoneName).day).c_encoding();
}

date::day localDayOfMonth(Schedule::TimePoint t, const std::string& zoneName) {
    return date::year_month_day(detail::localCalendar(t, zoneName).day).day();
}

// An inclusive window; one whose start lies after its end wraps around.
template <typename T>
bool inWindow(T value, T start, T end) {
    return end >= start ? start <= value && value <= end : value >= start || value <= end;
}

}  // namespace

Schedule::Schedule(type::Job job, const TimePoint& now)
    : m_job(std::move(job)), m_timeZone(getTimeZone()), m_now(orNow(now)) {
    // Also when the start date is off: a malformed date text ends the process here.
    m_startAfter = startAfterTimePoint();
}

void Schedule::when(const TimePoint& now) {
    m_now = orNow(now);
}

bool Schedule::parseFile(const std::string& path) {
    const bool read = m_job.parseFile(path);
    if (read)
        m_startAfter = startAfterTimePoint();
    return read;
}

Schedule::TimePoint Schedule::startAfterTimePoint() {
    // The date-only format gives midnight UTC of the date text (the clock reading when empty).
    const TimePoint day =
        date::floor<date::days>(parseTime(m_job.startDate.YYYYMMDD, YYYYMMDD_FORMAT, m_timeZone));
    const std::uint32_t seconds = m_job.startDate.timeOfDay * 60u;
    const date::local_seconds local{day.time_since_epoch() + std::chrono::seconds(seconds)};
    return detail::toInstant(local, m_timeZone);
}

std::pair<std::uint32_t, std::string> Schedule::localStartAfterDate(TimePoint t) {
    const detail::LocalCalendar local = detail::localCalendar(t, m_timeZone);
    return {local.secondOfDay / 60, detail::formatDay(local.day, YYYYMMDD_FORMAT)};
}

bool Schedule::startAfterFilter() const {
    if (!m_job.startDate.enabled || m_now > m_startAfter)
        return true;
    log << debug << "startAfterFilter blocked the " << m_job.name << " job:\n"
        << "StartDate.YYYYMMDD: '" << m_job.startDate.YYYYMMDD << "',\n"
        << "StartDate.timeOfDay: '" << m_job.startDate.timeOfDay << "',\n"
        << "now: '" << date::format(TIME_FORMAT, m_now) << "'" << endl;
    return false;
}

bool Schedule::timeOfDayFilter() const {
    const type::TimeRange& range = m_job.timeRange;
    if (!range.enabled)
        return true;
    const std::uint32_t now = detail::localCalendar(m_now, m_timeZone).secondOfDay;
    const std::uint32_t start = range.hourOfDayStart * 3600u;
    const std::uint32_t end = range.hourOfDayEnd * 3600u;
    if (inWindow(now, start, end))
        return true;
    log << debug << "timeOfDayFilter blocked the " << m_job.name << " job:\n"
        << "time of day start: '" << start << "',\n"
        << "time of day end: '" << end << "',\n"
        << "now time of day: '" << date::format(TIME_OF_DAY_FORMAT, m_now) << "'" << endl;
    return false;
}

bool Schedule::dayOfWeekFilter() const {
    const type::TimeRange& range = m_job.timeRange;
    if (!range.dayOfWeekEnabled)
        return true;
    if (inWindow(localDayOfWeek(m_now, m_timeZone), range.dayOfWeekStart, range.dayOfWeekEnd))
        return true;
    log << debug << "dayOfWeekFilter blocked the " << m_job.name << " job:\n"
        << "day of week start: '" << range.dayOfWeekStart << "',\n"
        << "day of week end: '" << range.dayOfWeekEnd << "',\n"
        << "now day of week: '" << localDayOfWeek(m_now, m_timeZone) << "'" << endl;
    return false;
}

bool Schedule::dayOfMonthFilter() const {
    const type::TimeRange& range = m_job.timeRange;
    if (!range.dayOfMonthEnabled)
        return true;
    // The day type keeps the low 8 bits of the bounds, so 257 acts as 1.
    const date::day start{range.dayOfMonthStart};
    const date::day end{range.dayOfMonthEnd};
    if (inWindow(localDayOfMonth(m_now, m_timeZone), start, end))
        return true;
    log << debug << "dayOfMonthFilter blocked the " << m_job.name << " job:\n"
        << "day of month start: '" << range.dayOfMonthStart << "',\n"
        << "day of month end: '" << range.dayOfMonthEnd << "',\n"
        << "now day of month: '" << date::format("%d", localDayOfMonth(m_now, m_timeZone)) << "'"
        << endl;
    return false;
}

std::uint32_t Schedule::randomDelay() const {
    const type::RandomDelay& delay = m_job.randomDelay;
    if (!delay.enabled)
        return 0;
    const std::uint32_t maxMinutes = delay.hours * 60u;
    const std::uint32_t minMinutes = delay.minDelayMinutes;
    if (minMinutes > maxMinutes)
        return minMinutes * 60u;
    std::random_device device;
    std::uniform_int_distribution<std::uint32_t> minutes(minMinutes, maxMinutes);
    return minutes(device) * 60u;
}

void Schedule::updateStartAfter() {
    const type::RepeatAfter& repeat = m_job.repeatAfter;
    if (!repeat.enabled)
        return;
    // All unsigned 32-bit, as stored: a sum or period that wraps to 0 means no period.
    if (repeat.repeatAfterDays + repeat.repeatAfterHours + repeat.repeatAfterMinutes == 0u)
        return;
    const std::uint32_t period = ((repeat.repeatAfterDays * 24u + repeat.repeatAfterHours) * 60u +
                                  repeat.repeatAfterMinutes) *
                                 60u;
    if (period == 0u)
        return;

    // The first m_startAfter + k * period, k >= 1, that is not earlier than m_now; counted
    // rather than stepped, so a start date long past costs nothing.
    const std::chrono::seconds step(period);
    std::int64_t periods = 1;
    const std::chrono::seconds behind = m_now - m_startAfter;
    if (behind > step)
        periods = (behind.count() + step.count() - 1) / step.count();
    const TimePoint next = m_startAfter + periods * step;

    auto [minutes, date] = localStartAfterDate(next);
    m_job.startDate.YYYYMMDD = std::move(date);
    m_job.startDate.timeOfDay = minutes;
}

}  // namespace nix
