/*
 * Runs tweens on display object properties against a clock that the tests advance by hand.
 * Durations and delays are given in seconds while the clock moves in milliseconds, so a 0.4 tween
 * ends after 400. Many tests stop one millisecond before the end and then take the last step,
 * which pins down both the landing value and the moment the completion callback fires. The rest
 * cover replaced and killed tweens, targets that die, the easing curves and a change of clock.
 */
#include "runtime/tween/Tween.h"

#include <gtest/gtest.h>

#include "RuntimeFixture.h"
#include "runtime/display/Sprite.h"

namespace {

using rt::Tween;

class Tweens : public rttest::RuntimeFixture {
protected:
    // The fixture's only reference to the sprite, so resetting it in a test leaves no other owner
    // there.
    std::shared_ptr<rt::Sprite> obj = std::make_shared<rt::Sprite>();
};

TEST_F(Tweens, LandsExactlyAtTheEndAndNotBefore) {
    int done = 0;
    obj->alpha = 0;
    Tween::to(obj, 0.4, {.alpha = 1}, {.ease = rt::Ease::strongInOut, .onComplete = [&] { ++done; }});
    advance(399);
    EXPECT_EQ(done, 0);
    // At 399/400 the curve is short of 1 by only 16 * 0.0025^5, about 1.6e-12, so this has to be a
    // strict comparison without tolerance.
    EXPECT_LT(obj->alpha, 1);
    EXPECT_GT(obj->alpha, 0.99);  // nearly there on the last frame before the end
    advance(1);
    EXPECT_EQ(done, 1);
    EXPECT_DOUBLE_EQ(obj->alpha, 1);
    advance(1000);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Tween::activeCount(), 0);
}

TEST_F(Tweens, ADelayHoldsTheStartValuesUntilItEnds) {
    obj->y = 100;
    bool done = false;
    Tween::to(obj, 1.0, {.y = 0}, {.delay = 0.5, .onComplete = [&] { done = true; }});
    advance(300);
    obj->y = 200;  // moved meanwhile: the tween starts from where it is then
    // Completes the 500 ms delay. The start value is read at this point and not when the tween was
    // made, and the full second runs from here.
    advance(200);
    EXPECT_DOUBLE_EQ(obj->y, 200);
    advance(999);
    EXPECT_FALSE(done);
    EXPECT_GT(obj->y, 0);
    advance(1);
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(obj->y, 0);
}

TEST_F(Tweens, FromShowsTheStartAtOnceAndReturnsToTheCurrentValue) {
    obj->alpha = 1;
    obj->x = 50;
    // The current values, 50 and 1, become the targets, and the given ones are written at once in
    // spite of the delay. The end comes at 200 + 800 = 1000 ms.
    Tween::from(obj, 0.8, {.x = -640, .alpha = 0}, {.delay = 0.2});
    EXPECT_DOUBLE_EQ(obj->alpha, 0);
    EXPECT_DOUBLE_EQ(obj->x, -640);
    advance(999);
    EXPECT_LT(obj->x, 50);
    advance(1);
    EXPECT_DOUBLE_EQ(obj->x, 50);
    EXPECT_DOUBLE_EQ(obj->alpha, 1);
}

TEST_F(Tweens, ANewTweenOfTheSamePropertyReplacesTheRunningOne) {
    bool firstDone = false, secondDone = false;
    int otherUpdates = 0;
    Tween::to(obj, 1.0, {.x = 100, .alpha = 0}, {.onComplete = [&] { firstDone = true; }});
    advance(500);
    // Takes x away from the first tween at 500 ms and lands at 800. The first goes on with alpha
    // alone until 1000, without pulling x back to 100.
    Tween::to(obj, 0.3, {.x = -100}, {.onComplete = [&] { secondDone = true; }});
    advance(300);
    EXPECT_TRUE(secondDone);
    EXPECT_DOUBLE_EQ(obj->x, -100);
    // The first tween keeps its other property and ends on time.
    advance(200);
    EXPECT_TRUE(firstDone);
    EXPECT_DOUBLE_EQ(obj->x, -100);
    EXPECT_DOUBLE_EQ(obj->alpha, 0);

    // A tween left with nothing to move is dropped without completing.
    bool dropped = false;
    // The next tween takes over y, the only property here, so this one has nothing left and its
    // callback must not fire even long after its second is over.
    Tween::to(obj, 1.0, {.y = 10}, {.onComplete = [&] { dropped = true; }});
    Tween::to(obj, 0.1, {.y = 20}, {.onUpdate = [&] { ++otherUpdates; }});
    advance(2000);
    EXPECT_FALSE(dropped);
    EXPECT_DOUBLE_EQ(obj->y, 20);
    EXPECT_GT(otherUpdates, 0);
}

TEST_F(Tweens, KilledTweensStopWhereTheyAre) {
    bool done = false;
    auto t = Tween::to(obj, 1.0, {.x = 100}, {.ease = rt::Ease::linear, .onComplete = [&] { done = true; }});
    advance(500);
    double at = obj->x;
    // Halfway on a linear curve; the tolerance allows for the spacing of frames.
    EXPECT_NEAR(at, 50, 1);
    t->kill();
    advance(1000);
    EXPECT_DOUBLE_EQ(obj->x, at);
    EXPECT_FALSE(done);
    Tween::to(obj, 1.0, {.y = 100});
    Tween::killTweensOf(obj.get());
    EXPECT_EQ(Tween::activeCount(), 0);
}

TEST_F(Tweens, ATweenOfADeadObjectEndsQuietly) {
    bool done = false;
    Tween::to(obj, 0.4, {.alpha = 0}, {.onComplete = [&] { done = true; }});
    // A tween that kept its target alive would run to the end and set done, so done staying false
    // shows that it does not own the object.
    obj.reset();
    advance(1000);
    EXPECT_FALSE(done);
    EXPECT_EQ(Tween::activeCount(), 0);
}

TEST(Ease, StrongCurvesAreQuintic) {
    struct Case {
        double (*fn)(double);
        double t, expected;
    };
    // strongIn is t^5, so 0.5 gives 1/32, and strongOut mirrors it. strongInOut uses 16 * t^5 in
    // the first half, so 0.25 gives 16/1024 = 1/64, and the second half mirrors that to 63/64.
    const Case cases[] = {
        {rt::Ease::strongIn, 0.5, 1.0 / 32},   {rt::Ease::strongOut, 0.5, 31.0 / 32},
        {rt::Ease::strongInOut, 0.25, 1.0 / 64}, {rt::Ease::strongInOut, 0.5, 0.5},
        {rt::Ease::strongInOut, 0.75, 63.0 / 64}, {rt::Ease::linear, 0.3, 0.3},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.fn(c.t), c.expected, 1e-12) << c.t;
    for (auto fn : {rt::Ease::strongIn, rt::Ease::strongOut, rt::Ease::strongInOut}) {
        EXPECT_DOUBLE_EQ(fn(0), 0);
        EXPECT_DOUBLE_EQ(fn(1), 1);
    }
}

}  // namespace

namespace {

TEST_F(Tweens, AZeroLengthTweenLandsAtOnceOrWhenItsDelayEnds) {
    int done = 0;
    // With no delay the value and the callback are both due before the call returns; no frame is
    // needed.
    Tween::to(obj, 0, {.x = 30}, {.onComplete = [&] { ++done; }});
    EXPECT_DOUBLE_EQ(obj->x, 30);
    EXPECT_EQ(done, 1);
    Tween::to(obj, 0, {.x = 60}, {.delay = 0.3, .onComplete = [&] { ++done; }});
    advance(299);
    EXPECT_DOUBLE_EQ(obj->x, 30);
    advance(1);
    EXPECT_DOUBLE_EQ(obj->x, 60);
    EXPECT_EQ(done, 2);
}

}  // namespace

// A run that installs a new clock, even one that lands at the old clock's
// address, still gets frame updates for its tweens.
TEST(TweenClocks, ANewClockAtAnOldAddressStillMovesTweens) {
    // The services end with each pass while the tween is only half done, so the next pass starts
    // after an unfinished one, and repeating gives the allocator a chance to reuse the address.
    for (int run = 0; run < 3; ++run) {
        headless::TestServices services(rttest::phoneOptions());
        auto obj = std::make_shared<rt::Sprite>();
        obj->alpha = 0;
        Tween::to(obj, 0.4, {.alpha = 1}, {.ease = rt::Ease::linear});
        services.advance(200);
        // Linear at 200 of 400 ms is about 0.5. The wide band allows for frame spacing, while a
        // tween without frames would stay at 0.
        EXPECT_GT(obj->alpha, 0.3) << "run " << run;
        EXPECT_LT(obj->alpha, 0.7) << "run " << run;
    }
}
