// zone: America/New_York Europe/London Australia/Lord_Howe America/Sao_Paulo Pacific/Apia
#include <gtest/gtest.h>

#include <date/date.h>

#include "schedule/Schedule.h"
#include "support/GnuDateCheck.h"

// The local calendar of the system's zone against GNU date. Runs once per zone named above and
// on fat and slim files.

namespace {

using namespace date::literals;

std::int64_t secondsAt(date::year_month_day day) {
    return date::sys_seconds(date::sys_days(day)).time_since_epoch().count();
}

TEST(LocalTimeGnuDate, From1900To2100) {
    const std::string zone = nix::Schedule::getTimeZone();
    ASSERT_NE(zone, "Etc/UTC") << "no zone of its own";
    if (!gnudate::available(zone))
        GTEST_SKIP() << "GNU date is not here";
    // A stride of a week and an odd hour, minute and second passes through every time of day
    // and every weekday.
    gnudate::expectAgreesWithGnuDate(zone, secondsAt(1900_y / 1 / 1), secondsAt(2101_y / 1 / 1),
                                     7 * 86400 + 3661);
}

}  // namespace
