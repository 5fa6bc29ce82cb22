/*
 * Checks how the host reads, prints and advances time. Text goes through parseLocalTime to
 * milliseconds and back through formatLocal, so a pass needs both directions to agree, while the
 * scaled clock is compared with its own start or with the wall clock.
 */
#include "HostTime.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// Slash dates are day first: 05/02/2015 is 5 February. The fraction stays text, "5" rather than
// 500, and is "0" when absent.
TEST(HostTimeTest, ReadsTheAcceptedForms) {
    struct Case {
        const char* text;
        const char* local;
        const char* fraction;
    };
    const Case cases[] = {
        {"2015-02-05 10:30:00", "2015-02-05 10:30:00", "0"},
        {"2015-02-05 10:30", "2015-02-05 10:30:00", "0"},
        {"2015-02-05T10:30:15", "2015-02-05 10:30:15", "0"},
        {"2015-02-05 10:30:15.5", "2015-02-05 10:30:15", "5"},
        {"2015-02-05 10:30:15.123", "2015-02-05 10:30:15", "123"},
        {"05/02/2015 10:30", "2015-02-05 10:30:00", "0"},
        {"05/02/2015", "2015-02-05 00:00:00", "0"},
        {" 2015-02-05 ", "2015-02-05 00:00:00", "0"},
        {"2015-03-29 12:00:00", "2015-03-29 12:00:00", "0"},  // the day summer time starts
    };
    for (const Case& c : cases) {
        auto t = parseLocalTime(c.text);
        // Stops the test before an empty result is dereferenced.
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(formatLocal(t->ms), c.local) << c.text;
        EXPECT_EQ(t->fraction, c.fraction) << c.text;
    }
}

TEST(HostTimeTest, RefusesWhatIsNoDate) {
    for (const char* bad : {"", "yesterday", "2015-02-31 10:00", "31/02/2015 10:00", "2015-13-01",
                            "2015-02-05 24:00", "2015-02-05 10:60", "2015-02-05 10:30:15.",
                            "2015-02-05 10:30:15.5x", "05/02/2015 10:30:00.5", "2015-02-05X10:30"})
        EXPECT_FALSE(parseLocalTime(bad)) << bad;
}

TEST(HostTimeTest, ScaledClockRunsFromItsStart) {
    const TimeMs start = parseLocalTime("2015-02-05 11:00")->ms;
    ScaledClock frozen(start, 0);
    EXPECT_EQ(frozen.now(), start);
    // Real time may pass between construction and now(), so no exact value can be expected here.
    ScaledClock fast(start, 1000);
    EXPECT_GE(fast.now(), start);
    ScaledClock wall(std::nullopt, 1);
    EXPECT_NEAR(static_cast<double>(wall.now()), static_cast<double>(wallClockMs()), 1000.0);
}

}  // namespace
