#pragma once
// A timer that dispatches TIMER every delay ms, repeatCount times (0 = for
// ever), then TIMER_COMPLETE. Runs on the runtime's clock.
#include "runtime/events/EventDispatcher.h"
#include "runtime/time/Clock.h"

namespace rt {

class Timer : public EventDispatcher {
public:
    explicit Timer(double delayMs, int repeatCount = 0);
    ~Timer() override;

    void start();
    void stop();
    void reset();  // stops and sets currentCount to 0
    bool running() const { return handle_ != 0; }
    int currentCount() const { return currentCount_; }
    int repeatCount() const { return repeatCount_; }
    double delay() const { return delayMs_; }
    void setDelay(double ms) { delayMs_ = ms; }
    void setRepeatCount(int n) { repeatCount_ = n; }

private:
    void arm();
    void fire();
    double delayMs_;
    int repeatCount_;
    int currentCount_ = 0;
    TimerHandle handle_ = 0;
};

}  // namespace rt
