#include "zz/fresh/FreshTexts.h"

#include <cmath>
#include <cstdint>

#include "zz/Globals.h"

namespace FreshTexts {

namespace {

constexpr std::int64_t MINUTE = 60 * 1000;
constexpr std::int64_t HOUR = 60 * MINUTE;
constexpr std::int64_t DAY = 24 * HOUR;

// Whole units, rounded down: an age of 59 min 59 s is still "59 minuti".
std::int64_t whole(std::int64_t ms, std::int64_t unit) { return ms / unit; }

std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Calendar days between two local dates (midnight to midnight).
int daysBetween(const rt::Date& earlier, const rt::Date& later) {
    rt::Date a = rt::Date::fromLocal(earlier.fullYear(), earlier.month(), earlier.date(), 12);
    rt::Date b = rt::Date::fromLocal(later.fullYear(), later.month(), later.date(), 12);
    return static_cast<int>(std::llround(static_cast<double>(b.time() - a.time()) / DAY));
}

}  // namespace

std::string clock(const rt::Date& at) { return Globals::getTimeFromDate(at, ":", false); }

std::string updatedAt(const rt::Date& receivedAt) { return "Dati aggiornati alle " + clock(receivedAt); }

std::string staleSince(const rt::Date& receivedAt, const rt::Date& now) {
    const std::int64_t age = std::max<std::int64_t>(0, now.time() - receivedAt.time());
    if (age < HOUR) return "Dati di " + plural(whole(age, MINUTE), "minuto", "minuti") + " fa";
    if (age < DAY) return "Dati di " + plural(whole(age, HOUR), "ora", "ore") + " fa";
    return "Dati di " + plural(whole(age, DAY), "giorno", "giorni") + " fa";
}

bool isStale(const rt::Date& receivedAt, const rt::Date& now, double staleMinutes) {
    return static_cast<double>(now.time() - receivedAt.time()) > staleMinutes * MINUTE;
}

std::string freshness(const rt::Date& receivedAt, const rt::Date& now, double staleMinutes) {
    return isStale(receivedAt, now, staleMinutes) ? staleSince(receivedAt, now) : updatedAt(receivedAt);
}

std::string dayAndClock(const rt::Date& at, const rt::Date& now) {
    const int days = daysBetween(at, now);
    if (days == 0) return "oggi alle " + clock(at);
    if (days == 1) return "ieri alle " + clock(at);
    return "il " + Globals::getDateFrontEndFormat(at) + " alle " + clock(at);
}

std::string lastKnown(const rt::Date& receivedAt, const rt::Date& now) {
    return "Ultimo dato noto: " + dayAndClock(receivedAt, now);
}

std::string relative(const rt::Date& at, const rt::Date& now) {
    const std::int64_t diff = now.time() - at.time();
    const bool past = diff >= 0;
    const std::int64_t span = past ? diff : -diff;
    std::string amount;
    if (span < MINUTE) return "adesso";
    if (span < HOUR) amount = std::to_string(whole(span, MINUTE)) + " min";
    else if (span < DAY) amount = plural(whole(span, HOUR), "ora", "ore");
    else amount = plural(whole(span, DAY), "giorno", "giorni");
    return past ? amount + " fa" : "tra " + amount;
}

std::string timeline(const std::vector<rt::Date>& newestFirst) {
    std::string out = "Passaggi di oggi: ";
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        // A middle dot between the times, held to the time after it by a
        // no-break space: a wrapped line never ends on a dot.
        if (i) out += " \xC2\xB7\xC2\xA0";
        out += clock(newestFirst[i]);
    }
    return out;
}

std::optional<std::string> observedInterval(const std::vector<rt::Date>& newestFirst) {
    if (newestFirst.size() < 2) return std::nullopt;
    const double span = static_cast<double>(newestFirst.front().time() - newestFirst.back().time());
    const double gap = std::abs(span) / static_cast<double>(newestFirst.size() - 1);
    if (gap < HOUR - MINUTE / 2) {
        const long long minutes = std::max<long long>(1, std::llround(gap / MINUTE));
        return "circa ogni " + plural(minutes, "minuto", "minuti");
    }
    // To the half hour, written as the card writes a frequency ("1.5 ore"),
    // so a road cleared every hour and a half reads the same in both.
    const long long halves = std::llround(gap / (HOUR / 2));
    if (halves == 2) return std::string("circa ogni ora");
    return "circa ogni " + std::to_string(halves / 2) + (halves % 2 ? ".5" : "") + " ore";
}

std::string passedBanner(const std::string& streetLabel, const rt::Date& passage) {
    return "Spazzaneve passato in " + streetLabel + " alle " + clock(passage);
}

}  // namespace FreshTexts
