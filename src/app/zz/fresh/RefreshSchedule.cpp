#include "zz/fresh/RefreshSchedule.h"

#include <algorithm>
#include <random>

#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "zz/Globals.h"

namespace {

double randomShare() {
    if (RefreshSchedule::randomSource) return RefreshSchedule::randomSource();
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0, 1)(engine);
}

}  // namespace

RefreshSchedule::RefreshSchedule(double intervalMs, std::function<void()> run)
    : intervalMs_(intervalMs),
      capMs_(Globals::refreshBackoffCapMinutes * 60000),
      run_(std::move(run)),
      waitMs_(intervalMs) {}

RefreshSchedule::~RefreshSchedule() {
    *alive_ = false;
    disarm();
}

void RefreshSchedule::start(double firstDelayMs) {
    running_ = true;
    inFlight_ = false;
    failures_ = 0;
    waitMs_ = intervalMs_;
    arm(firstDelayMs);
}

void RefreshSchedule::stop() {
    running_ = false;
    inFlight_ = false;
    disarm();
}

void RefreshSchedule::succeeded() {
    inFlight_ = false;
    failures_ = 0;
    waitMs_ = intervalMs_;
    if (running_) arm(waitMs_);
}

double RefreshSchedule::backedOffMs(double lastWaitMs, double intervalMs, double capMs) {
    return std::min(capMs, std::max(lastWaitMs, intervalMs) * 2);
}

double RefreshSchedule::jittered(double waitMs) { return waitMs - waitMs * JITTER_SHARE * randomShare(); }

void RefreshSchedule::failed() {
    inFlight_ = false;
    ++failures_;
    waitMs_ = backedOffMs(waitMs_, intervalMs_, capMs_);
    if (running_) arm(jittered(waitMs_));
}

void RefreshSchedule::skipped() {
    inFlight_ = false;
    if (running_) arm(waitMs_);
}

void RefreshSchedule::pause() {
    if (paused_) return;
    paused_ = true;
    // The wait left is kept in dueAt_; the timer goes.
    if (timer_) rt::Runtime::clock().cancel(timer_);
    timer_ = 0;
}

void RefreshSchedule::resume() {
    if (!paused_) return;
    paused_ = false;
    if (running_ && !inFlight_) arm(std::max(0.0, dueAt_ - rt::Runtime::clock().now()));
}

void RefreshSchedule::arm(double delayMs) {
    disarm();
    rt::Clock& clock = rt::Runtime::clock();
    dueAt_ = clock.now() + delayMs;
    if (paused_) return;
    std::weak_ptr<bool> alive = alive_;
    timer_ = clock.callLater(delayMs, [this, alive] {
        if (alive.expired()) return;
        timer_ = 0;
        if (!running_ || paused_) return;
        inFlight_ = true;
        run_();
    });
}

void RefreshSchedule::disarm() {
    if (timer_ && rt::Runtime::services().clock) rt::Runtime::clock().cancel(timer_);
    timer_ = 0;
}
