#include "gmaps/LatLng.h"

#include <charconv>
#include <cmath>
#include <string_view>

// As a script writes a number: the shortest digits that read back the same,
// in plain decimals, and with an exponent only beyond 1e21 or below 1e-6.
std::string LatLng::number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return "0";
    char buf[400];
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        std::string_view text(buf, res.ptr - buf);
        const size_t e = text.find('e');
        std::string out(text.substr(0, e + 1));
        std::string_view exponent = text.substr(e + 1);
        const char sign = exponent.front();
        exponent.remove_prefix(1);
        while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
        out += sign;
        out += exponent;
        return out;
    }
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string LatLng::toString() const {
    return "new google.maps.LatLng(" + number(lat_) + ", " + number(lng_) + ", " +
           (noWrap_ ? "true" : "false") + ")";
}
