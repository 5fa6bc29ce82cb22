#include "zz/AppApi/OrvaUtils.h"

#include "runtime/text/Utf8.h"

#include <cctype>
#include <cmath>
#include <cstdint>

#include "zz/Globals.h"

namespace {

constexpr std::int64_t HOUR_MS = 3600000;
// The largest distance from the epoch a date can lie at (100 million days).
constexpr std::int64_t MAX_DATE_MS = 8640000000000000;

// Reads an unsigned decimal of 1..maxDigits digits at pos; advances pos.
bool readNumber(const std::string& s, std::size_t& pos, int maxDigits, int& out) {
    std::size_t start = pos;
    out = 0;
    while (pos < s.size() && pos - start < static_cast<std::size_t>(maxDigits) &&
           std::isdigit(static_cast<unsigned char>(s[pos]))) {
        out = out * 10 + (s[pos] - '0');
        ++pos;
    }
    return pos > start;
}

bool expect(const std::string& s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// White space as regular expressions know it (\s).
bool isWhiteSpace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

bool OrvaUtils::getServiceIsActive() {
    // Before the first report there is nothing to say the service runs.
    if (!Globals::orvaData) return false;
    pugi::xml_node root = Globals::orvaData->document_element();
    if (!root) return false;
    std::string start = root.attribute("start").as_string();
    std::string stop = root.attribute("stop").as_string();
    if (!stop.empty()) {
        rt::Date startDate = Globals::getDateTimeFromDBFormat(start);
        rt::Date stopDate = Globals::getDateTimeFromDBFormat(stop);
        if (stopDate > startDate) {
            long long hours = Globals::timeDifference(stopDate, now());
            return hours <= Globals::hoursStopDelay;
        }
    }
    return static_cast<bool>(root.child("Event"));
}

rt::Date OrvaUtils::getProssimoPassaggio(const rt::Date& lastPassage, double hours) {
    // Rounded, not truncated: 1.15 h times 3600000 comes out a hair under
    // 69 minutes, and a cut would show the next passage a minute early.
    return lastPassage.addMs(std::llround(hours * HOUR_MS));
}

std::optional<rt::Date> OrvaUtils::parseDateFormatOrva(const std::string& serviceEnd) {
    auto firstPoint = serviceEnd.find('.');
    std::string dateTime = serviceEnd.substr(0, firstPoint);
    std::string fraction;
    if (firstPoint != std::string::npos) {
        auto secondPoint = serviceEnd.find('.', firstPoint + 1);
        fraction = serviceEnd.substr(firstPoint + 1, secondPoint == std::string::npos
                                                         ? std::string::npos
                                                         : secondPoint - firstPoint - 1);
    }
    for (char& c : dateTime)
        if (c == '-') c = '/';

    std::size_t pos = 0;
    while (pos < dateTime.size() && dateTime[pos] == ' ') ++pos;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readNumber(dateTime, pos, 4, year) || !expect(dateTime, pos, '/') ||
        !readNumber(dateTime, pos, 2, month) || !expect(dateTime, pos, '/') ||
        !readNumber(dateTime, pos, 2, day))
        return std::nullopt;
    if (expect(dateTime, pos, ' ')) {
        if (!readNumber(dateTime, pos, 2, hour) || !expect(dateTime, pos, ':') ||
            !readNumber(dateTime, pos, 2, minute))
            return std::nullopt;
        if (expect(dateTime, pos, ':') && !readNumber(dateTime, pos, 2, second)) return std::nullopt;
    }
    while (pos < dateTime.size() && dateTime[pos] == ' ') ++pos;
    if (pos != dateTime.size()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    // The fraction's leading digits are milliseconds as they stand ("5" is
    // 5 ms), read the way the fleet's own pages read them: blanks first and
    // a sign are allowed, whatever follows the digits is ignored, and more
    // than 999 carry into the seconds. A fraction without digits is 0 ms.
    std::int64_t millis = 0;
    std::size_t f = 0;
    while (f < fraction.size() && std::isspace(static_cast<unsigned char>(fraction[f]))) ++f;
    bool negative = false;
    if (f < fraction.size() && (fraction[f] == '+' || fraction[f] == '-'))
        negative = fraction[f++] == '-';
    for (; f < fraction.size() && std::isdigit(static_cast<unsigned char>(fraction[f])); ++f) {
        millis = millis * 10 + (fraction[f] - '0');
        // Past the calendar's range there is no date to give.
        if (millis > MAX_DATE_MS) return std::nullopt;
    }
    if (negative) millis = -millis;
    rt::Date date = rt::Date::fromLocal(year, month - 1, day, hour, minute, second);
    // A day the month does not have (31 April) is no date either.
    if (date.date() != day || date.month() != month - 1) return std::nullopt;
    if (date.time() + millis > MAX_DATE_MS) return std::nullopt;
    return date.addMs(millis);
}

std::string OrvaUtils::removeSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t from = i;
        char32_t c = rt::utf8::decodeNext(text, i);
        if (!isWhiteSpace(c)) out.append(text, from, i - from);
    }
    return out;
}

rt::Date OrvaUtils::now() {
    if (Globals::useFakeToday) {
        // month/day/year, at local midnight
        const std::string& fake = Globals::fakeToday;
        std::size_t pos = 0;
        int month = 0, day = 0, year = 0;
        if (readNumber(fake, pos, 2, month) && expect(fake, pos, '/') && readNumber(fake, pos, 2, day) &&
            expect(fake, pos, '/') && readNumber(fake, pos, 4, year))
            return rt::Date::fromLocal(year, month - 1, day);
    }
    return rt::Date::now();
}
