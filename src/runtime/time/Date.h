#pragma once
// A point in time with local-time fields (the process's TZ), like the
// runtime's Date. Months are 0-based in the fields, as the system expects;
// formatting helpers add 1.
#include <cstdint>
#include <optional>

namespace rt {

class Date {
public:
    Date() = default;
    explicit Date(std::int64_t epochMs) : ms_(epochMs) {}
    // Local time from fields; out-of-range fields normalise (mktime).
    static Date fromLocal(int year, int month0, int day, int hours = 0, int minutes = 0,
                          int seconds = 0, int millis = 0);
    // "now" on the runtime's clock.
    static Date now();

    std::int64_t time() const { return ms_; }
    void setTime(std::int64_t ms) { ms_ = ms; }

    int fullYear() const;
    int month() const;  // 0..11
    int date() const;   // 1..31
    int day() const;    // 0 = Sunday
    int hours() const;
    int minutes() const;
    int seconds() const;
    int milliseconds() const;

    Date addMs(std::int64_t ms) const { return Date(ms_ + ms); }
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;

private:
    std::int64_t ms_ = 0;
};

}  // namespace rt
