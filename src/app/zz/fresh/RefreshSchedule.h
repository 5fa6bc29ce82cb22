#pragma once
// When a repeated request runs next. After a success it waits its interval;
// after a failure (an error, 429 or 503) it waits twice as long as the last
// wait, up to a cap, a little less by a random share so that many devices
// that failed together do not come back together. Paused while the app is in
// the background: no request then, and the wait goes on from where it was
// when the app comes back (at once when it ran out meanwhile).
// Time is the runtime clock's; event thread only.
#include <cstdint>
#include <functional>
#include <memory>

class RefreshSchedule {
public:
    // The share of a backed-off wait taken off at random: a value in [0, 1)
    // times JITTER_SHARE. Tests fix the source.
    static constexpr double JITTER_SHARE = 0.2;
    static inline std::function<double()> randomSource;
    // The rule itself, for a request that is repeated without a schedule
    // (the status, asked again when it is stale): the wait after one more
    // failure, and that wait less its random share.
    static double backedOffMs(double lastWaitMs, double intervalMs, double capMs);
    static double jittered(double waitMs);

    RefreshSchedule(double intervalMs, std::function<void()> run);
    ~RefreshSchedule();

    void setInterval(double ms) { intervalMs_ = ms; }
    void setCapMs(double ms) { capMs_ = ms; }
    // Runs after `firstDelayMs`; a running schedule starts again.
    void start(double firstDelayMs);
    void stop();
    bool running() const { return running_; }
    // The outcome of the run the schedule started; sets the next wait.
    void succeeded();
    void failed();
    // The run found nothing to ask for now: the same wait again, the
    // back-off kept.
    void skipped();
    void pause();
    void resume();
    bool paused() const { return paused_; }
    // The wait set by the last outcome (ms), for tests and the runner.
    double currentWaitMs() const { return waitMs_; }
    int failuresInARow() const { return failures_; }

private:
    void arm(double delayMs);
    void disarm();
    double intervalMs_;
    double capMs_;
    std::function<void()> run_;
    bool running_ = false;
    bool paused_ = false;
    bool inFlight_ = false;
    int failures_ = 0;
    double waitMs_ = 0;
    double dueAt_ = 0;  // clock time of the next run
    std::uint64_t timer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
