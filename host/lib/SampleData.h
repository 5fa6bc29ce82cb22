#pragma once
// The sample road network of the two provinces the host serves, built from a
// seed: the same seed gives the same tracks, byte for byte, on any machine
// (our own random generator and arithmetic, no std:: distributions).

#include <cstdint>
#include <string>
#include <vector>

#include "RoadTrack.h"

namespace host {

struct ProvinceInfo {
    int id;
    std::string name;
    double lat;
    double lng;
    int listOrder;
    std::string feedName;  // weather feed: esterni/MeteoComuniGen/<feedName>_comuni.xml
    std::vector<std::string> zones;
};

const std::vector<ProvinceInfo>& sampleProvinces();

// The province a zone code belongs to; 0 when none.
int provinceOfZone(const std::string& zone);

constexpr std::uint64_t DEFAULT_SEED = 20150205;

std::vector<RoadTrack> generateRoadNetwork(std::uint64_t seed = DEFAULT_SEED);

// What the map shows under the roads: water, parks and built-up land as
// outlines, and the names of the town, its quarters and its villages.
struct MapArea {
    std::string kind;  // "water", "park" or "built"
    std::vector<GeoPoint> ring;
};
struct MapPlace {
    std::string name;
    std::string kind;  // "town", "quarter" or "village"
    GeoPoint at;
};
struct ProvinceMaps {
    std::vector<RoadTrack> tracks;
    std::vector<MapArea> areas;
    std::vector<MapPlace> places;
};

// The road network and its land, from one seed: the roads are those of
// generateRoadNetwork, the land is where they leave room for it.
ProvinceMaps generateProvinceMaps(std::uint64_t seed = DEFAULT_SEED);

// The land of both provinces as the map page reads it:
// {"areas":[{"kind":..,"ring":[[lat,lng],..]}],"places":[{"name":..,"kind":..,"lat":..,"lng":..}]}
std::string basemapJson(const ProvinceMaps& maps);

}  // namespace host
