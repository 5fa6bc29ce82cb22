#pragma once
#include <memory>
#include <optional>
#include <string>

#include "gmaps/LatLng.h"

class Map;

struct MarkerOptions {
    std::optional<LatLng> position;
    std::shared_ptr<Map> map;
    std::string icon;  // a path in the application's files
};
