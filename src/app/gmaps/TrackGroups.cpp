#include "gmaps/TrackGroups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <nlohmann/json.hpp>

#include "gmaps/LatLng.h"

namespace track_groups {

namespace {

constexpr double EARTH_KM = 6371;
constexpr double DEGREE = 3.14159265358979323846 / 180;

std::string corner(double lat, double lng) {
    return "new google.maps.LatLng(" + LatLng::number(lat) + ", " + LatLng::number(lng) + ")";
}

// The nearest the two boxes come, in km: a cheap lower bound of the tracks'
// own distance, so that far groups are not compared point by point.
double gapKm(const Bounds& a, const Bounds& b) {
    double dLat = std::max({0.0, a.south - b.north, b.south - a.north});
    double dLng = std::max({0.0, a.west - b.east, b.west - a.east});
    double lat = std::max(std::abs(a.south), std::abs(b.south));
    lat = std::max({lat, std::abs(a.north), std::abs(b.north)});
    return EARTH_KM * DEGREE * std::hypot(dLat, dLng * std::cos(std::min(lat, 89.0) * DEGREE));
}

bool near(const Track& a, const Track& b, double km) {
    for (const Point& p : a)
        for (const Point& q : b)
            if (distanceKm(p, q) <= km) return true;
    return false;
}

}  // namespace

void Bounds::extend(const Point& p) {
    if (empty) {
        south = north = p.lat;
        west = east = p.lng;
        empty = false;
        return;
    }
    south = std::min(south, p.lat);
    north = std::max(north, p.lat);
    west = std::min(west, p.lng);
    east = std::max(east, p.lng);
}

std::vector<Track> tracksOf(const nlohmann::json& reply) {
    std::vector<Track> tracks;
    const auto rows = reply.find("rows");
    if (rows == reply.end() || !rows->is_array()) return tracks;
    for (const auto& row : *rows) {
        if (!row.is_array() || row.empty() || !row[0].is_object()) continue;
        const auto geometry = row[0].find("geometry");
        if (geometry == row[0].end() || !geometry->is_object()) continue;
        const auto coords = geometry->find("coordinates");
        if (coords == geometry->end() || !coords->is_array()) continue;
        Track track;
        for (const auto& p : *coords) {
            if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) continue;
            track.push_back({p[1].get<double>(), p[0].get<double>()});
        }
        if (!track.empty()) tracks.push_back(std::move(track));
    }
    return tracks;
}

double distanceKm(const Point& a, const Point& b) {
    double meanLat = (a.lat + b.lat) / 2 * DEGREE;
    double x = (b.lng - a.lng) * DEGREE * std::cos(meanLat);
    double y = (b.lat - a.lat) * DEGREE;
    return EARTH_KM * std::hypot(x, y);
}

std::vector<std::vector<Point>> group(const std::vector<Track>& tracks, double km) {
    std::vector<std::size_t> root(tracks.size());
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](std::size_t i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    std::vector<Bounds> boxes;
    for (const Track& t : tracks) boxes.push_back(boundsOf(t));
    for (std::size_t i = 0; i < tracks.size(); ++i)
        for (std::size_t j = i + 1; j < tracks.size(); ++j) {
            std::size_t a = find(i), b = find(j);
            if (a == b || gapKm(boxes[i], boxes[j]) > km || !near(tracks[i], tracks[j], km)) continue;
            root[std::max(a, b)] = std::min(a, b);
        }
    std::vector<std::vector<Point>> groups;
    std::vector<std::size_t> slot(tracks.size(), std::numeric_limits<std::size_t>::max());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        std::size_t r = find(i);
        if (slot[r] == std::numeric_limits<std::size_t>::max()) {
            slot[r] = groups.size();
            groups.emplace_back();
        }
        auto& g = groups[slot[r]];
        g.insert(g.end(), tracks[i].begin(), tracks[i].end());
    }
    return groups;
}

std::size_t nearestTo(const std::vector<std::vector<Point>>& groups, const Point& p) {
    std::size_t best = 0;
    double bestKm = std::numeric_limits<double>::infinity();
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const Point& q : groups[g])
            if (double d = distanceKm(p, q); d < bestKm) {
                bestKm = d;
                best = g;
            }
    return best;
}

Bounds boundsOf(const std::vector<Point>& points) {
    Bounds b;
    for (const Point& p : points) b.extend(p);
    return b;
}

std::string keepInViewStatement(const Bounds& b) {
    return "javascript: var keepSW = " + corner(b.south, b.west) + "; var keepNE = " + corner(b.north, b.east) +
           "; var keepShown = mapinstance.getBounds(); if (!keepShown || !keepShown.contains(keepSW) || "
           "!keepShown.contains(keepNE)) { mapinstance.fitBounds(new google.maps.LatLngBounds(keepSW, keepNE)); }";
}

std::string fitNearestGroupStatement(const std::vector<std::vector<Point>>& groups) {
    std::string s = "javascript: var streetGroups = [";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        Bounds b = boundsOf(groups[i]);
        if (i) s += ", ";
        s += "[" + LatLng::number(b.south) + ", " + LatLng::number(b.west) + ", " + LatLng::number(b.north) +
             ", " + LatLng::number(b.east) + "]";
    }
    // The distance from the centre to each group's box, east-west shrunk by
    // the latitude, as on the screen.
    s += "]; var viewCentre = mapinstance.getCenter(); var nearestGroup = streetGroups[0]; "
         "var nearestGap = Infinity; for (var g = 0; g < streetGroups.length; g++) { var box = streetGroups[g]; "
         "var dLat = Math.max(box[0] - viewCentre.lat(), 0, viewCentre.lat() - box[2]); "
         "var dLng = Math.max(box[1] - viewCentre.lng(), 0, viewCentre.lng() - box[3]) * "
         "Math.cos(viewCentre.lat() * Math.PI / 180); var gap = dLat * dLat + dLng * dLng; "
         "if (gap < nearestGap) { nearestGap = gap; nearestGroup = box; } } "
         "mapinstance.fitBounds(new google.maps.LatLngBounds(new google.maps.LatLng(nearestGroup[0], "
         "nearestGroup[1]), new google.maps.LatLng(nearestGroup[2], nearestGroup[3])));";
    return s;
}

}  // namespace track_groups
