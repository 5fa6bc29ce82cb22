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

}  // namespace host
