#pragma once
// Time on the host is milliseconds since 1970, read and written as local time
// of the host process (tests run it with TZ=Europe/Rome, as the app does).
// The host's "now" always comes from a HostClock, so that a test can set it.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace host {

using TimeMs = std::int64_t;

constexpr TimeMs SECOND_MS = 1000;
constexpr TimeMs MINUTE_MS = 60 * SECOND_MS;
constexpr TimeMs HOUR_MS = 60 * MINUTE_MS;
constexpr TimeMs DAY_MS = 24 * HOUR_MS;

// A local date and time as the host reads them from scenarios and options.
struct LocalTime {
    TimeMs ms = 0;
    // The fraction after the seconds' point as written ("0" when none), kept
    // because the fleet proxy writes it back in serviceEnd.
    std::string fraction = "0";
};

// Accepts YYYY-MM-DD[ HH:MM[:SS[.f]]] (a 'T' may stand for the blank) and
// DD/MM/YYYY[ HH:MM[:SS]]. Fields out of range make it fail.
std::optional<LocalTime> parseLocalTime(std::string_view text);

// YYYY-MM-DD HH:MM:SS in local time.
std::string formatLocal(TimeMs t);
// YYYY-MM-DDTHH:MM:SS in local time.
std::string formatLocalIso(TimeMs t);
// Local midnight of the day that holds t.
TimeMs localMidnight(TimeMs t);
// Local time of day as milliseconds after midnight; "HH:MM" reads to it.
std::optional<TimeMs> parseTimeOfDay(std::string_view text);
// Builds an instant from local fields (month 1-12); seconds may be fractional ms.
TimeMs fromLocalFields(int year, int month, int day, int hour, int minute, int second);
// The local calendar fields of t.
struct LocalFields {
    int year, month, day, hour, minute, second, weekday;
};
LocalFields localFields(TimeMs t);

TimeMs wallClockMs();

class HostClock {
  public:
    virtual ~HostClock() = default;
    virtual TimeMs now() const = 0;
};

// Simulated time that starts at a given instant and runs `speed` times as
// fast as the wall clock (0 freezes it). Without a start it is the wall clock.
class ScaledClock : public HostClock {
  public:
    ScaledClock(std::optional<TimeMs> start, double speed);
    TimeMs now() const override;

  private:
    std::optional<TimeMs> start_;
    double speed_;
    std::chrono::steady_clock::time_point origin_;
};

// The clock tests drive by hand.
class ManualClock : public HostClock {
  public:
    explicit ManualClock(TimeMs start) : now_(start) {}
    TimeMs now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(TimeMs t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }
    void advance(TimeMs ms) {
        std::lock_guard lock(mutex_);
        now_ += ms;
    }

  private:
    mutable std::mutex mutex_;
    TimeMs now_;
};

}  // namespace host
