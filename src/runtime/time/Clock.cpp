#include "runtime/time/Clock.h"

#include <algorithm>
#include <atomic>

#include <cassert>
#include <chrono>
#include <limits>

namespace rt {

namespace {
// Counts from 1, so no clock has id 0.
std::uint64_t nextClockId() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}
}  // namespace

Clock::Clock(std::int64_t wallStartMs) : id_(nextClockId()), wallStartMs_(wallStartMs) {}

std::int64_t Clock::wallNowMs() const {
    // The cast drops the fraction: at 16.9 ms the wall clock has moved by 16.
    return wallStartMs_ + static_cast<std::int64_t>(now_);
}

TimerHandle Clock::callLater(double delayMs, std::function<void()> fn) {
    TimerHandle h = ++nextHandle_;
    double due = now_ + std::max(0.0, delayMs);
    queue_.emplace(std::make_pair(due, ++seq_), h);
    callbacks_.emplace(h, std::move(fn));
    if (scheduleHook_) scheduleHook_();
    return h;
}

// False when the timer has already run, was cancelled before or is running now, as its callback
// leaves the map before the call.
bool Clock::cancel(TimerHandle handle) {
    auto it = callbacks_.find(handle);
    if (it == callbacks_.end()) return false;
    callbacks_.erase(it);
    for (auto q = queue_.begin(); q != queue_.end(); ++q) {
        if (q->second == handle) {
            queue_.erase(q);
            break;
        }
    }
    return true;
}

bool Clock::isPending(TimerHandle handle) const {
    return callbacks_.count(handle) != 0;
}

TimerHandle Clock::addFrameListener(std::function<void()> fn) {
    TimerHandle h = ++nextHandle_;
    frameListeners_.emplace(h, std::move(fn));
    if (scheduleHook_) scheduleHook_();
    return h;
}

void Clock::removeFrameListener(TimerHandle handle) {
    frameListeners_.erase(handle);
}

void Clock::post(std::function<void()> fn) {
    pushPosted(std::move(fn), false);
}

void Clock::postAnswer(std::function<void()> fn) {
    pushPosted(std::move(fn), true);
}

void Clock::pushPosted(std::function<void()> fn, bool answer) {
    {
        // The answer is queued and no longer expected in one step: a waiter
        // never sees neither.
        std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(fn));
        // The count is unsigned; the test keeps an unannounced answer from wrapping it below zero.
        if (answer && expected_ > 0) --expected_;
        hasPosted_.store(true, std::memory_order_release);
    }
    postedCv_.notify_one();
    // Called with the mutex released, so the hook may itself post.
    if (postHook_) postHook_();
}

void Clock::expectAnswer() {
    std::lock_guard lock(postMutex_);
    ++expected_;
}

void Clock::forgetAnswers(std::uint64_t n) {
    {
        std::lock_guard lock(postMutex_);
        expected_ -= std::min(n, expected_);
    }
    // The count may just have reached zero, which must wake a waiter that would otherwise sleep on
    // with nothing left to come.
    postedCv_.notify_one();
}

std::uint64_t Clock::expectedAnswers() const {
    std::lock_guard lock(postMutex_);
    return expected_;
}

void Clock::runPostedAndAnswers() {
    runPosted();
    if (realTime_) return;
    for (;;) {
        {
            std::unique_lock lock(postMutex_);
            if (expected_ == 0 && posted_.empty()) return;
            // Also wakes when the count drops to zero with nothing posted; the next pass then
            // returns.
            postedCv_.wait(lock, [this] { return expected_ == 0 || !posted_.empty(); });
        }
        runPosted();
    }
}

bool Clock::hasPosted() const {
    return hasPosted_.load(std::memory_order_acquire);
}

bool Clock::waitForPosted(double timeoutMs) {
    // No spin first: on a single processor it keeps the poster from
    // running, and on a busy machine it takes a processor from others.
    std::unique_lock lock(postMutex_);
    return postedCv_.wait_for(lock, std::chrono::duration<double, std::milli>(timeoutMs),
                              [this] { return !posted_.empty(); });
}

void Clock::runPosted() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(postMutex_);
            // Swapping the list out lets the functions run without the lock. What they post lands
            // in the emptied list and is taken by the next pass.
            batch.swap(posted_);
            // Cleared under the same lock as the swap, so a post arriving afterwards sets the flag
            // again.
            hasPosted_.store(false, std::memory_order_relaxed);
        }
        if (batch.empty()) return;
        workRun_ += batch.size();
        for (auto& fn : batch) fn();
    }
}

double Clock::nextDueTime() const {
    double t = nextFrame_;
    if (!queue_.empty()) t = std::min(t, queue_.begin()->first.first);
    return t;
}

double Clock::nextTimerTime() const {
    return queue_.empty() ? std::numeric_limits<double>::infinity() : queue_.begin()->first.first;
}

// Takes the earliest due timer or frame tick, one per pass, until neither falls within t. A timer
// set by a callback still runs in this call if it is due by t.
void Clock::advanceTo(double t) {
    runPostedAndAnswers();
    for (;;) {
        double timerDue =
            queue_.empty() ? std::numeric_limits<double>::infinity() : queue_.begin()->first.first;
        // Frame ticks are kept on exact multiples of the frame length, so
        // rounding never drifts them; a tick at the same instant as a timer
        // runs after it.
        double frameDue = nextFrame_;
        if (timerDue > t && frameDue > t + 1e-9) break;
        if (timerDue <= frameDue + 1e-9 && timerDue <= t) {
            auto first = queue_.begin();
            TimerHandle h = first->second;
            // Time never steps back: an overdue timer runs at the present time.
            now_ = std::max(now_, first->first.first);
            queue_.erase(first);
            auto cb = callbacks_.find(h);
            if (cb != callbacks_.end()) {
                auto fn = std::move(cb->second);
                // Erased before the call, so the callback sees its own timer as no longer pending
                // and may set new ones freely.
                callbacks_.erase(cb);
                ++workRun_;
                fn();
            }
        } else {
            now_ = std::max(now_, frameDue);
            ++frames_;
            nextFrame_ = (static_cast<double>(frames_) + 1.0) * FRAME_MS;
            std::vector<std::function<void()>> listeners;
            std::vector<TimerHandle> handles;
            // Handles are collected first because listeners may change the map while running: one
            // removed during the tick is skipped, one added waits for the next tick.
            for (auto& [h, fn] : frameListeners_) handles.push_back(h);
            for (TimerHandle h : handles) {
                auto it = frameListeners_.find(h);
                if (it == frameListeners_.end()) continue;
                auto fn = it->second;  // a copy: the listener may remove itself
                fn();
            }
        }
        runPostedAndAnswers();
    }
    now_ = std::max(now_, t);
}

}  // namespace rt
