/*
 * Chains one-shot clock callbacks into a repeating timer: arm() schedules fire(), which arms the
 * next one before it dispatches.
 */
#include "runtime/time/Timer.h"

#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"

namespace rt {

Timer::Timer(double delayMs, int repeatCount) : delayMs_(delayMs), repeatCount_(repeatCount) {}

Timer::~Timer() { stop(); }

void Timer::start() {
    if (running()) return;
    arm();
}

void Timer::stop() {
    if (handle_ != 0) Runtime::clock().cancel(handle_);
    handle_ = 0;
}

void Timer::reset() {
    stop();
    currentCount_ = 0;
}

void Timer::arm() {
    handle_ = Runtime::clock().callLater(delayMs_, [this] { fire(); });
}

void Timer::fire() {
    handle_ = 0;
    ++currentCount_;
    bool last = repeatCount_ > 0 && currentCount_ >= repeatCount_;
    // Arming comes before the dispatch so that a listener's stop() can cancel the next tick. With
    // repeatCount_ 3, ticks 1 and 2 arm and tick 3 does not.
    if (!last) arm();
    Event tick(EventType::TIMER);
    dispatchEvent(tick);
    if (last) {
        Event done(EventType::TIMER_COMPLETE);
        dispatchEvent(done);
    }
}

}  // namespace rt
