#pragma once
// The words the app uses to say how old what it shows is. Pure functions of
// two instants (local time), so every boundary is checked without a clock.
#include <optional>
#include <string>
#include <vector>

#include "runtime/time/Date.h"

namespace FreshTexts {

// "HH:MM" in local time.
std::string clock(const rt::Date& at);
// "Dati aggiornati alle HH:MM".
std::string updatedAt(const rt::Date& receivedAt);
// "Dati di 40 minuti fa", "Dati di 2 ore fa", "Dati di 3 giorni fa".
std::string staleSince(const rt::Date& receivedAt, const rt::Date& now);
// The freshness line: updatedAt while the reply is younger than staleMinutes,
// staleSince from then on.
std::string freshness(const rt::Date& receivedAt, const rt::Date& now, double staleMinutes);
bool isStale(const rt::Date& receivedAt, const rt::Date& now, double staleMinutes);
// "oggi alle 22:10", "ieri alle 22:10", "il 03/02/2015 alle 22:10".
std::string dayAndClock(const rt::Date& at, const rt::Date& now);
// "Ultimo dato noto: ieri alle 22:10".
std::string lastKnown(const rt::Date& receivedAt, const rt::Date& now);
// "45 min fa", "tra 2 ore", "adesso", "3 giorni fa".
std::string relative(const rt::Date& at, const rt::Date& now);
// "Passaggi di oggi: 13:05 · 10:30 · 06:10", newest first as given.
// Each dot is held to the time after it, so a wrapped line never ends on one.
std::string timeline(const std::vector<rt::Date>& newestFirst);
// "circa ogni 3 ore" (or "1.5 ore", to the half hour) from the mean gap of
// two or more passes; nothing for fewer.
std::optional<std::string> observedInterval(const std::vector<rt::Date>& newestFirst);
// "Spazzaneve passato in Via Roma alle 10:30".
std::string passedBanner(const std::string& streetLabel, const rt::Date& passage);

}  // namespace FreshTexts
