/*
 * Measures a line on a spherical earth and writes it as the JSON cell of a reply, both taking the
 * points in order.
 */
#include "RoadTrack.h"

#include <cmath>
#include <cstdio>

namespace host {

// Sums the haversine distance between neighbouring points, so fewer than two points give 0.
double lineLengthMeters(const std::vector<GeoPoint>& points) {
    constexpr double R = 6371000.0;
    constexpr double RAD = M_PI / 180.0;
    double total = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double lat1 = points[i - 1].lat * RAD, lat2 = points[i].lat * RAD;
        const double dLat = lat2 - lat1;
        const double dLng = (points[i].lng - points[i - 1].lng) * RAD;
        const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                         std::cos(lat1) * std::cos(lat2) * std::sin(dLng / 2) * std::sin(dLng / 2);
        total += 2 * R * std::atan2(std::sqrt(a), std::sqrt(1 - a));
    }
    return total;
}

std::string locationCellJson(const std::vector<GeoPoint>& points) {
    std::string out = R"({"geometry":{"type":"LineString","coordinates":[)";
    char buf[64];
    for (size_t i = 0; i < points.size(); ++i) {
        // Longitude goes first, as GeoJSON wants; six decimals are about 0.1 m of latitude.
        std::snprintf(buf, sizeof buf, "%s[%.6f,%.6f]", i ? "," : "", points[i].lng, points[i].lat);
        out += buf;
    }
    out += "]}}";
    return out;
}

}  // namespace host
