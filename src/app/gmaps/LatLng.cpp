#include "gmaps/LatLng.h"

#include <charconv>
#include <cmath>

std::string LatLng::number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string LatLng::toString() const {
    return "new google.maps.LatLng(" + number(lat_) + ", " + number(lng_) + ", " +
           (noWrap_ ? "true" : "false") + ")";
}
