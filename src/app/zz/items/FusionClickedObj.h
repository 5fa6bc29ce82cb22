#pragma once
// The last tapped road and what the fleet proxy said about it. A new one
// replaces the old at every tap; it outlives the street popup because the
// snowplow marker reads it later.
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "runtime/time/Date.h"

class FusionClickedObj {
public:
    FusionClickedObj() = default;
    FusionClickedObj(std::string street, std::string street_type, double frequency,
                     std::string zone_code)
        : street(std::move(street)),
          street_type(std::move(street_type)),
          frequency(frequency),
          zone_code(std::move(zone_code)) {}

    std::string street;
    std::string street_type;
    double frequency = 0;  // hours between two passages
    std::string zone_code;

    // The last-passage reply; none until it arrives.
    std::shared_ptr<pugi::xml_document> ultimoPassaggioRow;
    bool ultimoPassaggioIsLoading = false;
    bool ultimoPassaggioLoadingError = false;
    // When the reply arrived; from the store when the request failed and
    // a reply of an earlier ask stands in.
    std::optional<rt::Date> passageReceivedAt;
    bool passageFromStore = false;

    // "" when the proxy knows no position, else street|type|trunk; none until it arrives.
    std::optional<std::string> tormelloPosResponse;
    bool tormelloPosIsLoading = false;
    bool tormelloPosLoadingError = false;

    // The snowplow's street as shown to the user.
    std::optional<std::string> currentTormelloPos;

    // The first Event of the last-passage reply, or an empty node.
    pugi::xml_node firstPassageEvent() const;
    // Keeps the reply but forgets its passages, so nothing is shown from it.
    void dropPassageEvents();
};
