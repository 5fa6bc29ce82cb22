// Dates in local time (Rome), as the app reads and shows them.
#include "runtime/time/Date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/headless/TestServices.h"

namespace {

// Fixes the time zone so that local fields do not depend on the machine; tzset makes the C library
// read the changed variable.
class DateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Europe/Rome", 1);
        ::tzset();
    }
};

TEST_F(DateTest, LocalFieldsComeBackAsGiven) {
    // Months count from 0, as in Date, and weekdays from 0 for Sunday, so Thursday is 4 and
    // Saturday is 6.
    struct Case {
        int year, month0, day, h, m, s, ms;
        int weekday;
    } cases[] = {
        {2015, 1, 5, 14, 7, 9, 250, 4},   // a Thursday in winter time
        {2015, 0, 31, 23, 59, 0, 0, 6},
        {2015, 6, 15, 0, 0, 0, 999, 3},   // summer time
        {2000, 1, 29, 12, 0, 0, 0, 2},    // a leap day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month0 + 1) + "-" + std::to_string(c.day));
        rt::Date d = rt::Date::fromLocal(c.year, c.month0, c.day, c.h, c.m, c.s, c.ms);
        EXPECT_EQ(d.fullYear(), c.year);
        EXPECT_EQ(d.month(), c.month0);
        EXPECT_EQ(d.date(), c.day);
        EXPECT_EQ(d.hours(), c.h);
        EXPECT_EQ(d.minutes(), c.m);
        EXPECT_EQ(d.seconds(), c.s);
        EXPECT_EQ(d.milliseconds(), c.ms);
        EXPECT_EQ(d.day(), c.weekday);
    }
}

TEST_F(DateTest, FieldsOutOfRangeRollOver) {
    // 2015 is not a leap year, so 29 February becomes 1 March, which is month 2.
    rt::Date feb29 = rt::Date::fromLocal(2015, 1, 29);
    EXPECT_EQ(feb29.month(), 2);
    EXPECT_EQ(feb29.date(), 1);
    // Minute 60 carries into hour 24, and that carries into the next day: 00:00 on the 6th.
    rt::Date minute60 = rt::Date::fromLocal(2015, 1, 5, 23, 60);
    EXPECT_EQ(minute60.date(), 6);
    EXPECT_EQ(minute60.hours(), 0);
}

TEST_F(DateTest, AnHourAcrossTheSpringChangeShowsTwoOnTheClock) {
    // Rome moves from 02:00 to 03:00 on 29 March 2015.
    rt::Date one = rt::Date::fromLocal(2015, 2, 29, 1, 30);
    // addMs adds elapsed time, not clock time. 01:30 plus an hour would read 02:30, which does not
    // exist that day, so the clock shows 03:30.
    rt::Date later = one.addMs(3600000);
    EXPECT_EQ(later.hours(), 3);
    EXPECT_EQ(later.minutes(), 30);
    EXPECT_EQ(rt::Date::fromLocal(2015, 2, 29, 3, 30).time() - one.time(), 3600000);
}

TEST_F(DateTest, BeforeTheEpochTheFieldsStillCountForward) {
    // The division into fields must round down: truncating towards zero would give -1 milliseconds
    // instead of 999 of the second before.
    rt::Date d(-1);  // 1970-01-01 00:59:59.999 in Rome
    EXPECT_EQ(d.fullYear(), 1970);
    EXPECT_EQ(d.hours(), 0);
    EXPECT_EQ(d.minutes(), 59);
    EXPECT_EQ(d.seconds(), 59);
    EXPECT_EQ(d.milliseconds(), 999);
}

TEST_F(DateTest, NowFollowsTheRuntimesClock) {
    headless::TestServicesOptions options;
    options.wallStartMs = rt::Date::fromLocal(2015, 1, 5, 10, 30).time();
    headless::TestServices services(options);
    // Date::now reads the clock of the installed services, which has not moved yet, so the start
    // time comes back exactly.
    EXPECT_EQ(rt::Date::now().time(), options.wallStartMs);
    // Ninety minutes after 10:30 is 12:00.
    services.advance(90 * 60 * 1000);
    rt::Date now = rt::Date::now();
    EXPECT_EQ(now.hours(), 12);
    EXPECT_EQ(now.minutes(), 0);
}

}  // namespace
