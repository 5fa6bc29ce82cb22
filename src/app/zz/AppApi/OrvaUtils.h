#pragma once
// The rules that turn the fleet proxy's replies into what the citizen is
// told: whether the snowplows are in service, when the next passage is due,
// how the service's time stamps read. Stateless; each call reads the latest
// report (Globals::orvaData) and settings.
#include <optional>
#include <string>

#include "runtime/time/Date.h"

struct OrvaUtils {
    // In service by the last report. No report received yet: not in service.
    static bool getServiceIsActive();
    // The last passage plus the frequency in hours (fractions count).
    static rt::Date getProssimoPassaggio(const rt::Date& lastPassage, double hours);
    // YYYY-MM-DD HH:MM:SS.f, the fraction's digits taken as milliseconds.
    // Without a fraction the milliseconds are 0; no date in the text: nullopt.
    static std::optional<rt::Date> parseDateFormatOrva(const std::string& serviceEnd);
    // Drops every white-space character, inner ones included.
    static std::string removeSpaces(const std::string& text);
    // "now" for the service-state and next-passage rules: the device clock,
    // or Globals::fakeToday at local midnight when Globals::useFakeToday.
    static rt::Date now();
};
