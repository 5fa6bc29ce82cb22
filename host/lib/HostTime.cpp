/*
 * Converts between milliseconds since the epoch and local calendar time or text, and supplies the
 * clock that can run faster than real time. Parsing checks the shape and ranges of the text,
 * converts the fields, then converts the result back to catch dates that do not exist. All
 * calendar work goes through fromLocalFields() and localFields(), so both directions use the time
 * zone of the process.
 */
#include "HostTime.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace host {

namespace {

// Needs exactly `count` digits, so "7:30" fails where "07:30" passes. `out` is written only on
// success.
bool digitsAt(std::string_view s, size_t pos, size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Day 31 passes for every month here; parseLocalTime() catches the impossible ones afterwards.
// Hour 24 and second 60 are refused.
bool validFields(int y, int mo, int d, int h, int mi, int s) {
    return y >= 1970 && y <= 2200 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 &&
           h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

// Reads " HH:MM[:SS[.f]]" at pos; the separator may be ' ' or 'T'.
bool readClock(std::string_view s, size_t pos, int& h, int& mi, int& sec, std::string& fraction,
               bool allowFraction) {
    // Set first because the text may stop early: a bare date means midnight, and "07:30" means
    // second 0.
    h = mi = sec = 0;
    fraction = "0";
    if (pos == s.size()) return true;
    if (s[pos] != ' ' && s[pos] != 'T') return false;
    ++pos;
    if (!digitsAt(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
        !digitsAt(s, pos + 3, 2, mi))
        return false;
    pos += 5;
    if (pos == s.size()) return true;
    if (s[pos] != ':' || !digitsAt(s, pos + 1, 2, sec)) return false;
    pos += 3;
    if (pos == s.size()) return true;
    // A dot needs at least one digit after it. The digits are kept as text and are not added to
    // the milliseconds.
    if (!allowFraction || s[pos] != '.' || pos + 1 == s.size()) return false;
    for (size_t i = pos + 1; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    fraction = std::string(s.substr(pos + 1));
    return true;
}

}  // namespace

TimeMs fromLocalFields(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date. With 0,
    // summer times would come out an hour off.
    tm.tm_isdst = -1;
    return static_cast<TimeMs>(std::mktime(&tm)) * 1000;
}

std::optional<LocalTime> parseLocalTime(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    LocalTime out;
    // The length test comes first so the separator positions can be read. "2024-01-05" and
    // "05/01/2024" are both 5 January; only the dashed form may carry a fraction.
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        if (!digitsAt(text, 0, 4, y) || !digitsAt(text, 5, 2, mo) || !digitsAt(text, 8, 2, d))
            return std::nullopt;
        if (!readClock(text, 10, h, mi, s, out.fraction, true)) return std::nullopt;
    } else if (text.size() >= 10 && text[2] == '/' && text[5] == '/') {
        if (!digitsAt(text, 0, 2, d) || !digitsAt(text, 3, 2, mo) || !digitsAt(text, 6, 4, y))
            return std::nullopt;
        if (!readClock(text, 10, h, mi, s, out.fraction, false)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!validFields(y, mo, d, h, mi, s)) return std::nullopt;
    out.ms = fromLocalFields(y, mo, d, h, mi, s);
    // mktime normalises 31 February into March; such a date was not meant.
    LocalFields back = localFields(out.ms);
    // 31/02/2023 comes back as 3 March, so it is refused. The hour is not compared, so a time
    // skipped when the clocks go forward still parses.
    if (back.day != d || back.month != mo) return std::nullopt;
    return out;
}

LocalFields localFields(TimeMs t) {
    // Rounds down before the epoch as well: -1 ms gives (-1 - 999) / 1000 = -1 second, where plain
    // division would give 0. localtime_r fills the caller's buffer, so threads do not share a
    // result.
    std::time_t secs = static_cast<std::time_t>(t >= 0 ? t / 1000 : (t - 999) / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     tm.tm_wday};
}

std::string formatLocal(TimeMs t) {
    LocalFields f = localFields(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute, f.second);
    return buf;
}

std::string formatLocalIso(TimeMs t) {
    std::string s = formatLocal(t);
    // Index 10 is the space after the ten characters of the date.
    s[10] = 'T';
    return s;
}

TimeMs localMidnight(TimeMs t) {
    LocalFields f = localFields(t);
    // Rebuilt from the date instead of subtracting hours, since a day on which the clocks change
    // is not 24 hours long.
    return fromLocalFields(f.year, f.month, f.day, 0, 0, 0);
}

std::optional<TimeMs> parseTimeOfDay(std::string_view text) {
    int h = 0, m = 0;
    // Accepts "24:00" as the end of a day but not "24:01". The result is an offset into a day, not
    // a moment.
    if (text.size() != 5 || text[2] != ':' || !digitsAt(text, 0, 2, h) ||
        !digitsAt(text, 3, 2, m) || h > 24 || m > 59 || (h == 24 && m != 0))
        return std::nullopt;
    return h * HOUR_MS + m * MINUTE_MS;
}

TimeMs wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ScaledClock::ScaledClock(std::optional<TimeMs> start, double speed)
    : start_(start), speed_(speed), origin_(std::chrono::steady_clock::now()) {}

TimeMs ScaledClock::now() const {
    // Without a start the speed has no effect.
    if (!start_) return wallClockMs();
    using namespace std::chrono;
    // Elapsed time comes from the steady clock, so correcting the system time does not make
    // simulated time jump. At speed 60, 1500 ms of real time add 90000 ms to the start.
    const double elapsed =
        static_cast<double>(duration_cast<milliseconds>(steady_clock::now() - origin_).count());
    return *start_ + static_cast<TimeMs>(elapsed * speed_);
}

}  // namespace host
