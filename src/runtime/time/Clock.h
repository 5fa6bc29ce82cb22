#pragma once
// The one event thread's clock.
//
// The clock owns every pending timer, the frame ticks and the queue of work
// posted from other threads. It never reads real time itself: a driver moves
// it forward. The virtual driver (ClockVirtual) is used by tests and the
// headless runner; the window's driver feeds it real elapsed time. Callbacks
// due at the same instant run in the order they were scheduled; frame ticks
// run after timers due at the same instant.
//
// Only post() may be called from other threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace rt {

using TimerHandle = std::uint64_t;

class Clock {
  public:
    static constexpr double FRAME_RATE = 60.0;
    static constexpr double FRAME_MS = 1000.0 / FRAME_RATE;

    // wallStartMs: Unix time in ms at clock time 0 (what "now" is for Date).
    explicit Clock(std::int64_t wallStartMs = 0);

    // Unique for the process's lifetime: a new clock may reuse an old one's
    // address, never its id.
    std::uint64_t id() const { return id_; }

    // Milliseconds since the clock started.
    double now() const { return now_; }
    // Unix time in ms, for dates: the wall start plus the elapsed clock time.
    std::int64_t wallNowMs() const;
    void setWallStartMs(std::int64_t ms) { wallStartMs_ = ms; }

    // One-shot callback after delayMs (>= 0). Returns a handle for cancel().
    TimerHandle callLater(double delayMs, std::function<void()> fn);
    bool cancel(TimerHandle handle);
    bool isPending(TimerHandle handle) const;

    // Called once per frame tick (60 per second) with the tick's time.
    TimerHandle addFrameListener(std::function<void()> fn);
    void removeFrameListener(TimerHandle handle);
    std::uint64_t frameCount() const { return frames_; }
    // How many timer callbacks and posted functions have run: a driver that
    // sees it unchanged knows nothing but frame listeners ran.
    std::uint64_t workRun() const { return workRun_; }

    // Thread-safe: runs fn on the event thread at the next advance.
    void post(std::function<void()> fn);
    // Called from the posting thread after each post, so a real-time driver
    // can run the work at once instead of at its next tick. Set it before
    // any other thread posts.
    void setPostHook(std::function<void()> hook) { postHook_ = std::move(hook); }
    bool hasPosted() const;
    // Blocks until work is posted or timeoutMs of real time pass; true when
    // there is posted work. For drivers waiting on a worker's answer: they
    // sleep until it comes instead of spinning.
    bool waitForPosted(double timeoutMs);
    // Runs work posted so far (the driver calls it; advanceTo does too).
    void runPosted();

    // Work handed to another thread whose answer the event thread needs
    // before it goes on (a statement on a worker's connection). On a virtual
    // clock such work costs no virtual time: advanceTo waits for the answer
    // before it runs anything else, also what is due at the same instant,
    // so a run gives the same times on any machine. A real-time clock never
    // waits. expectAnswer is called on the event thread before the work is
    // handed over; the other thread answers with postAnswer, once.
    void expectAnswer();
    void postAnswer(std::function<void()> fn);
    // Answers that will not come: their work was dropped unrun.
    void forgetAnswers(std::uint64_t n);
    std::uint64_t expectedAnswers() const;

    // Runs, in time order, everything due up to and including time t, then
    // sets now() to t. Posted work is run first and after each callback.
    void advanceTo(double t);
    void advanceBy(double ms) { advanceTo(now_ + ms); }

    // Set by a driver that feeds real elapsed time (the window). Work that
    // takes real time may then count it; on a virtual clock it costs none.
    void setRealTime(bool on) { realTime_ = on; }
    bool isRealTime() const { return realTime_; }

    // Time of the next timer or frame tick, for drivers that sleep.
    double nextDueTime() const;
    // Time of the next timer alone (infinity when none), and how many frame
    // listeners there are: a driver may sleep through frame ticks that
    // nobody but an idle listener would see.
    double nextTimerTime() const;
    std::size_t frameListenerCount() const { return frameListeners_.size(); }
    // Called on the event thread whenever a timer or a frame listener is
    // added, so such a driver wakes up for it.
    void setScheduleHook(std::function<void()> hook) { scheduleHook_ = std::move(hook); }
    // The same for other work that frame ticks do (a clip set playing, an
    // ENTER_FRAME listener added).
    void wake() {
        if (scheduleHook_) scheduleHook_();
    }

  private:
    // Runs posted work; on a virtual clock, first waits for expected answers.
    void runPostedAndAnswers();
    void pushPosted(std::function<void()> fn, bool answer);

    struct Pending {
        double due;
        std::uint64_t seq;
        TimerHandle handle;
    };
    std::uint64_t id_;
    double now_ = 0;
    std::int64_t wallStartMs_ = 0;
    std::uint64_t seq_ = 0;
    TimerHandle nextHandle_ = 0;
    std::multimap<std::pair<double, std::uint64_t>, TimerHandle> queue_;
    std::map<TimerHandle, std::function<void()>> callbacks_;
    std::map<TimerHandle, std::function<void()>> frameListeners_;
    double nextFrame_ = FRAME_MS;
    std::uint64_t frames_ = 0;
    std::uint64_t workRun_ = 0;
    bool realTime_ = false;
    mutable std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    std::condition_variable postedCv_;
    std::atomic<bool> hasPosted_{false};
    std::uint64_t expected_ = 0;  // guarded by postMutex_
    std::function<void()> postHook_;
    std::function<void()> scheduleHook_;
};

}  // namespace rt
