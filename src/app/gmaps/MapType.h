/*
 * Holds the page's expression for the road map type as text.
 */
#pragma once
#include <string>

struct MapType {
    static inline const std::string ROADMAP = "google.maps.MapTypeId.ROADMAP";
};
