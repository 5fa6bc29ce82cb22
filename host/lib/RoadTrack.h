#pragma once
// One track of the road network: a short line of a street between two
// crossings, with the columns the road table holds.

#include <string>
#include <vector>

namespace host {

struct GeoPoint {
    double lng = 0;
    double lat = 0;
};

struct RoadTrack {
    std::vector<GeoPoint> points;
    std::string street;
    std::string streetType;
    std::string trunkCode;
    std::string frequency;  // "1.5", "7" or "0"
    std::string notes;
    std::string zoneCode;
    double lengthMeters = 0;  // filled by RoadStore when read back
};

// Great-circle length of the line.
double lineLengthMeters(const std::vector<GeoPoint>& points);

// The cell a Fusion reply carries for a line: {"geometry":{"type":"LineString",...}}.
std::string locationCellJson(const std::vector<GeoPoint>& points);

}  // namespace host
