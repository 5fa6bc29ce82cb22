#pragma once
// The map's options: written by the shell, read back by the bridge's checks
// when the page has loaded. They are not sent to the page.
#include <cmath>
#include <optional>
#include <string>

#include "gmaps/LatLng.h"

class MapOptions {
  public:
    double zoom = std::nan("");  // not a number while unset
    std::optional<std::string> mapTypeId;
    bool streetViewControl = true;
    std::optional<LatLng> center;
};
