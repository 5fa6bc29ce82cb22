// The event thread's clock on the virtual driver: timers, frame ticks, work
// posted from other threads, and the Timer built on them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeFixture.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "runtime/time/ClockVirtual.h"
#include "runtime/time/Timer.h"

namespace {

TEST(Clock, AOneShotFiresExactlyAtItsDelay) {
    rt::Clock clock;
    rt::ClockVirtual driver(clock);
    std::vector<double> firedAt;
    // The handle callLater returns can be dropped: the callback stays scheduled, and the handle is
    // needed only to cancel or query it.
    clock.callLater(1000, [&] { firedAt.push_back(clock.now()); });
    // 999 and then 1 pin the due time from both sides: nothing has run at 999, and the callback
    // reads 1000 as its own time.
    driver.advance(999);
    EXPECT_TRUE(firedAt.empty());
    driver.advance(1);
    ASSERT_EQ(firedAt, std::vector<double>{1000});
    driver.advance(5000);
    EXPECT_EQ(firedAt.size(), 1u) << "one-shot";
}

// The callbacks are registered as 950, 400, 700, so the order of the log can come only from their
// due times. Inside each one now() must read that callback's time, not the 3000 the advance is
// heading for.
TEST(Clock, OneLongAdvanceRunsEachCallbackAtItsOwnTime) {
    rt::Clock clock;
    std::vector<std::pair<std::string, double>> log;
    clock.callLater(950, [&] { log.emplace_back("950", clock.now()); });
    clock.callLater(400, [&] {
        log.emplace_back("400", clock.now());
        // Scheduled from inside a callback: counted from the callback's time.
        clock.callLater(50, [&] { log.emplace_back("400+50", clock.now()); });
    });
    clock.callLater(700, [&] { log.emplace_back("700", clock.now()); });
    // The callback at 400 adds one for 450 while this advance is under way. It still runs in the
    // same advance, ahead of the one at 700, so the next due callback has to be looked up afresh
    // after each one.
    clock.advanceBy(3000);
    const std::vector<std::pair<std::string, double>> expected = {
        {"400", 400}, {"400+50", 450}, {"700", 700}, {"950", 950}};
    EXPECT_EQ(log, expected);
    // With nothing left to run, the clock still moves on from 950 to the end of the span asked
    // for.
    EXPECT_EQ(clock.now(), 3000);
}

TEST(Clock, SameInstantRunsInSchedulingOrderAndTimersBeforeTheFrame) {
    rt::Clock clock;
    std::vector<std::string> log;
    // The count already includes the current tick when listeners run, so the first entry is frame1
    // and not frame0.
    clock.addFrameListener([&] { log.push_back("frame" + std::to_string(clock.frameCount())); });
    // Frame 3 falls at 50 ms, like the two timers.
    clock.callLater(50, [&] { log.push_back("a"); });
    clock.callLater(50, [&] { log.push_back("b"); });
    // A delay of 0 is due at time 0. It runs when the clock is next advanced, not inside
    // callLater, and comes before frame 1 at 1000/60 ms, although it was registered last.
    clock.callLater(0, [&] { log.push_back("now"); });
    clock.advanceBy(50);
    const std::vector<std::string> expected = {"now", "frame1", "frame2", "a", "b", "frame3"};
    EXPECT_EQ(log, expected);
}

TEST(Clock, SixtyFrameTicksASecondWithoutDrift) {
    rt::Clock clock;
    int ticks = 0;
    auto handle = clock.addFrameListener([&] { ++ticks; });
    // Stopping 0.01 ms short of a frame and then adding the rest shows that the first tick comes
    // after one whole frame, not at time 0.
    clock.advanceBy(rt::Clock::FRAME_MS - 0.01);
    EXPECT_EQ(ticks, 0);
    clock.advanceBy(0.01);
    EXPECT_EQ(ticks, 1);
    // This brings the total to 1000 ms, where the 60th tick falls. Rounding in the three steps so
    // far must not push that tick past the end.
    clock.advanceBy(1000 - rt::Clock::FRAME_MS);
    EXPECT_EQ(ticks, 60);
    // Many small steps land on the same ticks as one big one.
    for (int i = 0; i < 100; ++i) clock.advanceBy(rt::Clock::FRAME_MS / 10);
    // A hundred steps of a tenth of a frame make ten frames, so 60 becomes 70 even though a
    // hundred rounded additions led there.
    EXPECT_EQ(ticks, 70);
    EXPECT_EQ(clock.frameCount(), 70u);
    clock.removeFrameListener(handle);
    // Another second would bring 60 more ticks if the listener were still registered.
    clock.advanceBy(1000);
    EXPECT_EQ(ticks, 70);
}

TEST(Clock, AFrameListenerMayRemoveItselfAndAnother) {
    rt::Clock clock;
    std::vector<std::string> log;
    // The listeners capture these by reference and read them only when they run. The second handle
    // is still 0 when the first listener is registered, but is filled in before the first tick.
    rt::TimerHandle first = 0, second = 0;
    first = clock.addFrameListener([&] {
        log.push_back("first");
        clock.removeFrameListener(first);
        clock.removeFrameListener(second);
    });
    second = clock.addFrameListener([&] { log.push_back("second"); });
    // Both listeners are due on the first tick. The second is removed before its turn in that same
    // tick, so the round under way must skip it as well as the later ones.
    clock.advanceBy(1000);
    EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST(Clock, CancelledCallbacksNeverRun) {
    rt::Clock clock;
    bool kept = false, dropped = false;
    auto handle = clock.callLater(100, [&] { dropped = true; });
    clock.callLater(100, [&] { kept = true; });
    EXPECT_TRUE(clock.isPending(handle));
    EXPECT_TRUE(clock.cancel(handle));
    // Only the call that really removes the callback returns true; repeating it with the same
    // handle is harmless and returns false.
    EXPECT_FALSE(clock.cancel(handle));
    EXPECT_FALSE(clock.isPending(handle));
    clock.advanceBy(100);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(dropped);
    // A callback may cancel one due at the same instant.
    bool late = false;
    // Assigned after the cancelling callback is registered, which works because that callback
    // reads it by reference when it runs. Being scheduled first, the canceller also runs first at
    // the shared instant.
    rt::TimerHandle victim = 0;
    clock.callLater(10, [&] { clock.cancel(victim); });
    victim = clock.callLater(10, [&] { late = true; });
    clock.advanceBy(10);
    EXPECT_FALSE(late);
}

// The worker only queues the work. The queue keeps the order of posting and is emptied by the
// thread that advances the clock, so callbacks can touch that thread's data without locks.
TEST(Clock, PostedWorkRunsOnTheAdvancingThreadInOrder) {
    rt::Clock clock;
    int hooks = 0;
    clock.setPostHook([&] { ++hooks; });
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            clock.post([&, i] {
                order.push_back(i);
                ranOn.push_back(std::this_thread::get_id());
            });
    });
    worker.join();
    // The hook has run once for each post although the clock has not moved. Joining the worker
    // first makes its writes to the plain counter visible here.
    EXPECT_EQ(hooks, 3);
    EXPECT_TRUE(clock.hasPosted());
    EXPECT_TRUE(order.empty()) << "nothing runs before the driver moves";
    // Advancing by 0 moves no time but still runs what was posted.
    clock.advanceBy(0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_FALSE(clock.hasPosted());
}

TEST(Clock, WorkPostedByACallbackRunsBeforeTheNextOne) {
    rt::Clock clock;
    std::vector<std::string> log;
    clock.callLater(10, [&] {
        log.push_back("timer10");
        clock.post([&] { log.push_back("posted@" + std::to_string(int(clock.now()))); });
    });
    clock.callLater(20, [&] { log.push_back("timer20"); });
    // One advance covers both timers, so posted work has to be picked up between them: it reads 10
    // as the time, not 20.
    clock.advanceBy(20);
    EXPECT_EQ(log, (std::vector<std::string>{"timer10", "posted@10", "timer20"}));
}

// Work another thread does for the event thread costs no virtual time,
// however late its answer comes in real time: it runs before anything due
// later, and before a frame tick at the same instant. A window's clock
// never waits for it.
TEST(Clock, AnExpectedAnswerCostsNoVirtualTime) {
    // realTime makes the clock go on without waiting for answers; forgotten withdraws the
    // expectation, so no worker is started. Both then give the same log during the advance.
    struct Case {
        const char* what;
        bool realTime;
        bool forgotten;
        std::vector<std::string> expected;
    };
    // In the first row the clock stands at 0 for the worker's 30 ms of real time, runs the answer
    // there, and only then goes on to the ticks at about 16.7, 33.3 and 50 ms. In the real-time
    // row the advance ends long before the worker wakes, so the answer is not yet in the log when
    // it is compared.
    const Case cases[] = {
        {"virtual", false, false, {"timer0", "answer@0", "frame1", "frame2", "frame3"}},
        {"real time", true, false, {"timer0", "frame1", "frame2", "frame3"}},
        {"forgotten", false, true, {"timer0", "frame1", "frame2", "frame3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::Clock clock;
        clock.setRealTime(c.realTime);
        std::vector<std::string> log;
        clock.addFrameListener(
            [&] { log.push_back("frame" + std::to_string(clock.frameCount())); });
        // Declared outside the callback that starts it, so that it can be joined after the
        // advance. In the forgotten case it never starts, hence the joinable check.
        std::thread worker;
        clock.callLater(0, [&] {
            log.push_back("timer0");
            // Announced before the thread starts, so the clock already knows of the answer when
            // this callback returns and does not move past it. Each expectation is settled by one
            // postAnswer or by a count given to forgetAnswers.
            clock.expectAnswer();
            if (c.forgotten) {
                clock.forgetAnswers(1);
                return;
            }
            worker = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                clock.postAnswer(
                    [&] { log.push_back("answer@" + std::to_string(int(clock.now()))); });
            });
        });
        clock.advanceBy(50);
        EXPECT_EQ(log, c.expected);
        if (worker.joinable()) worker.join();
        // In the real-time case the answer was posted after the advance had ended. Running it here
        // settles the expectation, so the count is 0 in all three cases.
        clock.runPosted();
        EXPECT_EQ(clock.expectedAnswers(), 0u);
    }
}

// The frame ticks fall on 100 ms as a pause set on a tick ends there: the
// pause runs first, and a worker's answer to it before the tick.
TEST(Clock, AnAnswerToAPauseEndingOnATickComesBeforeTheTick) {
    rt::Clock clock;
    std::vector<std::string> log;
    // Joined before the clock goes: once its answer is queued the worker
    // still wakes the waiting event thread through the clock, and a clock
    // gone by then has that wake-up written into whatever took its place.
    std::thread worker;
    clock.addFrameListener([&] {
        if (clock.frameCount() == 1)
            clock.callLater(100, [&] {
                log.push_back("pause");
                clock.expectAnswer();
                worker = std::thread([&] { clock.postAnswer([&] { log.push_back("answer"); }); });
            });
        if (clock.frameCount() == 7) log.push_back("frame7");
    });
    // Asked to stop on the tick itself: the answer still comes first.
    clock.advanceTo(7 * rt::Clock::FRAME_MS);
    ASSERT_TRUE(worker.joinable());
    worker.join();
    EXPECT_EQ(log, (std::vector<std::string>{"pause", "answer", "frame7"}));
}

TEST(Clock, WallTimeFollowsTheClock) {
    // The argument is the wall time at clock time 0, in milliseconds: 1,000,000 + 2,500 gives
    // 1,002,500.
    rt::Clock clock(1'000'000);
    clock.advanceBy(2500);
    EXPECT_EQ(clock.wallNowMs(), 1'002'500);
    // 2500 ms is exactly 150 frames and that tick has passed, so the next is the 151st. It is
    // reported even though no frame listener is registered.
    EXPECT_DOUBLE_EQ(clock.nextDueTime(), 151 * rt::Clock::FRAME_MS) << "the next frame tick";
}

// Timers run on the runtime's clock, so they need the services installed.
class TimerTest : public rttest::RuntimeFixture {
  protected:
    struct Log {
        std::vector<std::pair<int, double>> ticks;  // currentCount, time
        int completes = 0;
    };
    // The listeners keep references to the timer and the log, so both must outlive every tick. The
    // count is read during the event and already includes the tick being announced.
    void watch(rt::Timer& timer, Log& log) {
        timer.addEventListener(rt::EventType::TIMER, [&timer, &log, this](rt::Event&) {
            log.ticks.emplace_back(timer.currentCount(), services.clock().now());
        });
        timer.addEventListener(rt::EventType::TIMER_COMPLETE,
                               [&log](rt::Event&) { ++log.completes; });
    }
};

TEST_F(TimerTest, RepeatCountTicksThenCompletesOnce) {
    // Expected times are relative to this, so the test does not depend on where the fixture's
    // clock stands.
    const double t0 = services.clock().now();
    rt::Timer timer(3000, 3);
    Log log;
    watch(timer, log);
    timer.start();
    advance(2999);
    EXPECT_TRUE(log.ticks.empty());
    advance(1);
    ASSERT_EQ(log.ticks.size(), 1u);
    EXPECT_EQ(log.ticks[0], std::make_pair(1, t0 + 3000));
    // 3000 + 5999 is 8999: the second tick came at 6000, and the third is 1 ms away.
    advance(5999);
    EXPECT_EQ(log.ticks.size(), 2u);
    EXPECT_EQ(log.completes, 0);
    advance(1);
    ASSERT_EQ(log.ticks.size(), 3u);
    EXPECT_EQ(log.ticks[2], std::make_pair(3, t0 + 9000));
    // The last tick and the completion come in the same instant, and the timer stops itself
    // without a call to stop().
    EXPECT_EQ(log.completes, 1);
    EXPECT_FALSE(timer.running());
    advance(30000);
    EXPECT_EQ(log.ticks.size(), 3u);
    EXPECT_EQ(log.completes, 1);
}

TEST_F(TimerTest, NoRepeatCountRunsUntilStopped) {
    rt::Timer timer(2000);
    Log log;
    watch(timer, log);
    timer.start();
    timer.start();  // already running: not armed twice
    // 20000 / 2000 gives ten ticks; a second arming by the repeated start would show up as extra
    // ones.
    advance(20000);
    EXPECT_EQ(log.ticks.size(), 10u);
    EXPECT_EQ(timer.currentCount(), 10);
    timer.stop();
    advance(20000);
    EXPECT_EQ(log.ticks.size(), 10u);
    EXPECT_EQ(log.completes, 0);
}

TEST_F(TimerTest, StopInsideItsOwnTickEndsIt) {
    rt::Timer timer(100);
    int ticks = 0;
    timer.addEventListener(rt::EventType::TIMER, [&](rt::Event&) {
        // The second tick is at 200 ms. A stop from inside the handler must also keep the timer
        // from arming itself again, or the advance would reach ten ticks.
        if (++ticks == 2) timer.stop();
    });
    timer.start();
    advance(1000);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer.running());
}

TEST_F(TimerTest, StopKeepsTheCountAndResetClearsIt) {
    rt::Timer timer(100, 3);
    Log log;
    watch(timer, log);
    timer.start();
    // Ticks come at 100 and 200. The 50 ms already spent towards the third are lost on stop, so
    // the restarted timer needs a full 100 ms again.
    advance(250);
    timer.stop();
    EXPECT_EQ(timer.currentCount(), 2);
    // Started again, it counts on and completes at the third tick.
    timer.start();
    advance(99);
    EXPECT_EQ(timer.currentCount(), 2);
    advance(1);
    EXPECT_EQ(timer.currentCount(), 3);
    EXPECT_EQ(log.completes, 1);
    // Reset stops the timer as well as clearing the count, so the next start needs all three ticks
    // to complete a second time.
    timer.reset();
    EXPECT_EQ(timer.currentCount(), 0);
    EXPECT_FALSE(timer.running());
    timer.start();
    advance(300);
    EXPECT_EQ(log.completes, 2);
}

TEST_F(TimerTest, ADestroyedTimerLeavesNothingOnTheClock) {
    int ticks = 0;
    {
        rt::Timer timer(100);
        timer.addEventListener(rt::EventType::TIMER, [&](rt::Event&) { ++ticks; });
        timer.start();
        advance(100);
    }
    // The timer was still armed when its scope ended. Its destructor has to take the pending
    // callback off the clock, or the one due 100 ms later would run on a dead object.
    advance(1000);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
