// What a driver that sleeps through idle frames is told: when the next
// timer is due, how many frame listeners there are, and a call whenever
// work that needs it awake is added; and whether the stage has anything
// for a frame tick to do.
#include <gtest/gtest.h>

#include <limits>

#include "RuntimeFixture.h"
#include "runtime/display/MovieClip.h"
#include "runtime/display/Sprite.h"
#include "runtime/time/Clock.h"

namespace {

TEST(ClockWakeUps, TheNextTimerTheListenersAndAHookForEveryAddition) {
    rt::Clock clock;
    int wakes = 0;
    clock.setScheduleHook([&] { ++wakes; });
    EXPECT_EQ(clock.nextTimerTime(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(clock.frameListenerCount(), 0u);

    const rt::TimerHandle late = clock.callLater(300, [] {});
    clock.callLater(120, [] {});
    EXPECT_EQ(wakes, 2);
    EXPECT_DOUBLE_EQ(clock.nextTimerTime(), 120) << "the earliest, not the frame tick";
    EXPECT_DOUBLE_EQ(clock.nextDueTime(), rt::Clock::FRAME_MS);

    const rt::TimerHandle frames = clock.addFrameListener([] {});
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(clock.frameListenerCount(), 1u);
    clock.removeFrameListener(frames);
    EXPECT_EQ(clock.frameListenerCount(), 0u);

    clock.advanceTo(120);
    EXPECT_DOUBLE_EQ(clock.nextTimerTime(), 300);
    clock.cancel(late);
    EXPECT_EQ(clock.nextTimerTime(), std::numeric_limits<double>::infinity());
    clock.wake();
    EXPECT_EQ(wakes, 4);
}

class FrameDemand : public rttest::RuntimeFixture {};

TEST_F(FrameDemand, APlayingClipOrAnEnterFrameListenerWantsFramesAndWakesTheClock) {
    int wakes = 0;
    services.clock().setScheduleHook([&] { ++wakes; });
    EXPECT_FALSE(stage().wantsFrames()) << "a still stage";

    auto clip = std::make_shared<rt::MovieClip>();
    clip->setTotalFrames(3);
    stage().addChild(clip);
    clip->play();
    EXPECT_TRUE(stage().wantsFrames());
    EXPECT_EQ(wakes, 1);
    clip->stop();
    EXPECT_FALSE(stage().wantsFrames());

    auto sprite = std::make_shared<rt::Sprite>();
    const rt::ListenerId click = sprite->addEventListener(rt::EventType::CLICK, [](rt::Event&) {});
    EXPECT_FALSE(stage().wantsFrames()) << "other listeners want no frames";
    EXPECT_EQ(wakes, 1);
    const rt::ListenerId frame =
        sprite->addEventListener(rt::EventType::ENTER_FRAME, [](rt::Event&) {});
    EXPECT_TRUE(stage().wantsFrames()) << "on the stage or not, it hears every frame";
    EXPECT_EQ(wakes, 2);
    sprite->removeEventListener(frame);
    sprite->removeEventListener(click);
    EXPECT_FALSE(stage().wantsFrames());
}

}  // namespace
