#pragma once
// Tracks of one street name that lie near each other: the same name is a
// street in many towns, and a view that fits them all shows a region with
// lines too thin to tap. Tracks that come within GROUP_KM of one another,
// directly or through other tracks, form one group; a view is fitted to one
// group.
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace track_groups {

constexpr double GROUP_KM = 3;

struct Point {
    double lat = 0, lng = 0;
};
using Track = std::vector<Point>;

struct Bounds {
    double south = 0, west = 0, north = 0, east = 0;
    bool empty = true;
    void extend(const Point& p);
};

// Every row's line of a query reply, one track a row, in reply order; rows
// without a usable line are left out.
std::vector<Track> tracksOf(const nlohmann::json& reply);

// Ground distance in km, close enough at a town's scale.
double distanceKm(const Point& a, const Point& b);

// The groups, each the points of its tracks, in the order of their first
// track in `tracks`.
std::vector<std::vector<Point>> group(const std::vector<Track>& tracks, double km = GROUP_KM);

// The group with a point nearest to `p`; 0 for no groups.
std::size_t nearestTo(const std::vector<std::vector<Point>>& groups, const Point& p);

Bounds boundsOf(const std::vector<Point>& points);

// Statements for the page. The first fits the view to `b` unless the view
// already holds it whole, so a zoom the user chose is kept. The second fits
// the view to the group nearest the view's centre, which only the page
// knows.
std::string keepInViewStatement(const Bounds& b);
std::string fitNearestGroupStatement(const std::vector<std::vector<Point>>& groups);

}  // namespace track_groups
