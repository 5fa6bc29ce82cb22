// When a repeated request runs: its interval, the doubling back-off with
// its cap and jitter, and the pause while the app is in the background.
#include <gtest/gtest.h>

#include "platform/headless/TestServices.h"
#include "zz/Globals.h"
#include "zz/fresh/RefreshSchedule.h"

namespace {

class RefreshScheduleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Globals::reset();
        RefreshSchedule::randomSource = [this] { return random; };
    }
    void TearDown() override { RefreshSchedule::randomSource = nullptr; }

    headless::TestServices services_{[] {
        headless::TestServicesOptions o;
        o.startFrames = false;
        return o;
    }()};
    double random = 0;
    int runs = 0;
    RefreshSchedule schedule{30000, [this] { ++runs; }};
};

TEST_F(RefreshScheduleTest, RunsEveryIntervalAfterSuccess) {
    schedule.start(30000);
    services_.advance(29999);
    EXPECT_EQ(runs, 0);
    services_.advance(1);
    EXPECT_EQ(runs, 1);
    // Nothing more until the outcome is known: one request at a time.
    services_.advance(120000);
    EXPECT_EQ(runs, 1);
    schedule.succeeded();
    services_.advance(29999);
    EXPECT_EQ(runs, 1);
    services_.advance(1);
    EXPECT_EQ(runs, 2);
}

TEST_F(RefreshScheduleTest, FailuresDoubleTheWaitUpToTheCap) {
    schedule.start(0);
    services_.advance(0);
    ASSERT_EQ(runs, 1);
    // 60 s, 120 s, 240 s, 480 s, then the 10-minute cap.
    for (double wait : {60000.0, 120000.0, 240000.0, 480000.0, 600000.0, 600000.0}) {
        schedule.failed();
        EXPECT_EQ(schedule.currentWaitMs(), wait);
        const int before = runs;
        services_.advance(wait - 1);
        EXPECT_EQ(runs, before) << wait;
        services_.advance(1);
        EXPECT_EQ(runs, before + 1) << wait;
    }
    // A success goes back to the interval.
    schedule.succeeded();
    services_.advance(30000);
    EXPECT_EQ(runs, 8);
}

TEST_F(RefreshScheduleTest, JitterTakesAShareOffTheBackedOffWait) {
    schedule.start(0);
    services_.advance(0);
    random = 0.5;
    schedule.failed();  // 60 s less 0.2 * 0.5 of it
    services_.advance(53999);
    EXPECT_EQ(runs, 1);
    services_.advance(1);
    EXPECT_EQ(runs, 2);
}

TEST_F(RefreshScheduleTest, PausedNothingRunsAndBackItKeepsItsDueTime) {
    schedule.start(30000);
    services_.advance(10000);
    schedule.pause();
    services_.advance(5000);
    schedule.resume();
    services_.advance(14999);
    EXPECT_EQ(runs, 0);
    services_.advance(1);
    EXPECT_EQ(runs, 1);
    // In the background past its due time: nothing then, at once when back.
    schedule.succeeded();
    schedule.pause();
    services_.advance(3600000);
    EXPECT_EQ(runs, 1);
    schedule.resume();
    services_.advance(0);
    EXPECT_EQ(runs, 2);
}

}  // namespace
