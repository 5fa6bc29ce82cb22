#pragma once
// What the saved streets' list and alerts say about a street's passages.
// Pure functions of the texts and instants they are given.
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "runtime/time/Date.h"

namespace MyStreetTexts {

// The newest serviceEnd of a passage reply ("" without one). The service
// sends the latest first, but the newest is taken whatever the order.
std::string newestServiceEnd(const pugi::xml_document& reply);
// Whether `candidate` is a later passage than `known` ("" is none known).
// Texts that cannot be read never count as new.
bool isNewer(const std::string& candidate, const std::string& known);
// "Ultimo passaggio: 05/02/2015 ore 10:30", or the no-data line.
std::string lastPassageLine(const std::string& serviceEnd);
// "45 min fa"; nothing without a readable passage.
std::string ageLine(const std::string& serviceEnd, const rt::Date& now);

inline constexpr const char* NO_PASSAGE = "Nessun passaggio registrato";

}  // namespace MyStreetTexts
