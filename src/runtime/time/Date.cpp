/*
 * Splits a Unix time in milliseconds into local calendar fields, and builds one from such fields.
 * Apart from milliseconds(), the getters convert the stored time afresh through localFields().
 */
#include "runtime/time/Date.h"

#include <ctime>

#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"

namespace rt {

namespace {
std::tm localFields(std::int64_t ms) {
    std::int64_t secs = ms / 1000;
    // Division truncates toward zero, so times before 1970 need one second less: -1 ms gives 0,
    // then -1 here, and milliseconds() gives the matching 999.
    if (ms % 1000 < 0) --secs;
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}
}  // namespace

Date Date::fromLocal(int year, int month0, int day, int hours, int minutes, int seconds,
                     int millis) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month0;
    tm.tm_mday = day;
    tm.tm_hour = hours;
    tm.tm_min = minutes;
    tm.tm_sec = seconds;
    // -1 makes mktime work out whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    std::time_t t = mktime(&tm);
    return Date(static_cast<std::int64_t>(t) * 1000 + millis);
}

Date Date::now() { return Date(Runtime::clock().wallNowMs()); }

int Date::fullYear() const { return localFields(ms_).tm_year + 1900; }
int Date::month() const { return localFields(ms_).tm_mon; }
int Date::date() const { return localFields(ms_).tm_mday; }
int Date::day() const { return localFields(ms_).tm_wday; }
int Date::hours() const { return localFields(ms_).tm_hour; }
int Date::minutes() const { return localFields(ms_).tm_min; }
int Date::seconds() const { return localFields(ms_).tm_sec; }
int Date::milliseconds() const {
    int r = static_cast<int>(ms_ % 1000);
    return r < 0 ? r + 1000 : r;
}

}  // namespace rt
