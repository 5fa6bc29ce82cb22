#include "SampleData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

using namespace host;

namespace {

const std::vector<RoadTrack>& network() {
    static const std::vector<RoadTrack> tracks = generateRoadNetwork();
    return tracks;
}

// Coordinates are compared exactly, because the same seed has to replay the same values and not
// merely near ones. The size check comes first so that the loop's index is valid in both tracks.
bool sameTrack(const RoadTrack& a, const RoadTrack& b) {
    if (a.street != b.street || a.streetType != b.streetType || a.trunkCode != b.trunkCode ||
        a.frequency != b.frequency || a.notes != b.notes || a.zoneCode != b.zoneCode ||
        a.points.size() != b.points.size())
        return false;
    for (size_t i = 0; i < a.points.size(); ++i)
        if (a.points[i].lng != b.points[i].lng || a.points[i].lat != b.points[i].lat) return false;
    return true;
}

TEST(SampleDataTest, TheSameSeedGivesTheSameNetwork) {
    const auto again = generateRoadNetwork();
    ASSERT_EQ(again.size(), network().size());
    for (size_t i = 0; i < again.size(); ++i) ASSERT_TRUE(sameTrack(again[i], network()[i])) << i;
    const auto other = generateRoadNetwork(7);
    // Different sizes already prove different networks; track 100 is compared only when the sizes
    // agree.
    EXPECT_FALSE(other.size() == again.size() && sameTrack(other[100], again[100]));
}

TEST(SampleDataTest, ProvinceOneIsATownWithItsVillages) {
    std::set<std::pair<std::string, std::string>> streets;
    std::set<std::string> trunks, types;
    size_t tracks = 0;
    for (const auto& t : network()) {
        ASSERT_TRUE(trunks.insert(t.trunkCode).second) << "trunk code used twice: " << t.trunkCode;
        if (provinceOfZone(t.zoneCode) != 1) continue;
        ++tracks;
        streets.insert({t.streetType, t.street});
        types.insert(t.streetType);
    }
    EXPECT_GT(streets.size(), 1300u);
    EXPECT_LT(streets.size(), 2000u);
    EXPECT_GT(tracks, 8500u);
    EXPECT_LT(tracks, 11500u);
    for (const char* type : {"Via", "Viale", "Corso", "Piazza", "Strada Vicinale"})
        EXPECT_TRUE(types.count(type)) << type;
    // Streets that the app's own cases name.
    for (const char* name : {"Roma", "Roma Nord", "Dell'Orto"})
        EXPECT_TRUE(streets.count({"Via", name})) << name;
}

TEST(SampleDataTest, EveryTrackIsAPlausibleRow) {
    std::map<std::string, size_t> byFrequency;
    size_t apostrophes = 0;
    for (const auto& t : network()) {
        ASSERT_GE(t.points.size(), 2u);
        ASSERT_LE(t.points.size(), 4u);
        const int p = provinceOfZone(t.zoneCode);
        ASSERT_NE(p, 0) << t.zoneCode;
        // Ids start at 1 and the list at 0, so province 2 is entry 1. The assertion on 0 has to
        // come first, or the index would be -1.
        const ProvinceInfo& info = sampleProvinces()[p - 1];
        for (const auto& pt : t.points) {
            // Within about 25 km of the province's centre.
            EXPECT_LT(std::fabs(pt.lat - info.lat), 0.25);
            // A degree of longitude is shorter than one of latitude here: 0.35 x 111 km x cos
            // 44.7° is about 28 km, much like 0.25 x 111 km northwards.
            EXPECT_LT(std::fabs(pt.lng - info.lng), 0.35);
        }
        EXPECT_FALSE(t.street.empty());
        ++byFrequency[t.frequency];
        if (t.street.find('\'') != std::string::npos) ++apostrophes;
    }
    EXPECT_EQ(byFrequency.size(), 3u);
    // Indexing the map adds a missing key, so the check for three frequencies must stay above this
    // loop.
    for (const char* f : {"1.5", "7", "0"}) EXPECT_GT(byFrequency[f], 200u) << f;
    EXPECT_GT(apostrophes, 50u);
}

TEST(SampleDataTest, ProvincesAreTheConfiguredOnes) {
    const auto& p = sampleProvinces();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].id, 1);
    EXPECT_EQ(p[0].name, "Reggio Emilia");
    EXPECT_NEAR(p[0].lat, 44.70, 0.01);
    EXPECT_NEAR(p[0].lng, 10.63, 0.01);
    EXPECT_EQ(p[1].id, 2);
    EXPECT_EQ(p[1].name, "Parma");
    EXPECT_NEAR(p[1].lat, 44.80, 0.01);
    EXPECT_NEAR(p[1].lng, 10.33, 0.01);
    EXPECT_EQ(provinceOfZone("Z3"), 1);
    EXPECT_EQ(provinceOfZone("Z21"), 2);
    EXPECT_EQ(provinceOfZone("Z99"), 0);
}

}  // namespace

namespace {

const ProvinceMaps& maps() {
    static const ProvinceMaps m = generateProvinceMaps();
    return m;
}

// Metres east and north of a province's centre.
struct Metres {
    double x, y;
};
Metres metres(GeoPoint p, const ProvinceInfo& info) {
    return {(p.lng - info.lng) * 111320.0 * std::cos(info.lat * M_PI / 180.0),
            (p.lat - info.lat) * 111320.0};
}

bool crosses(GeoPoint a, GeoPoint b, GeoPoint c, GeoPoint d) {
    auto side = [](GeoPoint o, GeoPoint p, GeoPoint q) {
        return (p.lng - o.lng) * (q.lat - o.lat) - (p.lat - o.lat) * (q.lng - o.lng) > 0;
    };
    return side(c, d, a) != side(c, d, b) && side(a, b, c) != side(a, b, d);
}

bool inside(const std::vector<GeoPoint>& ring, GeoPoint p) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        if ((ring[i].lat > p.lat) != (ring[j].lat > p.lat) &&
            p.lng < (ring[j].lng - ring[i].lng) * (p.lat - ring[i].lat) /
                            (ring[j].lat - ring[i].lat) +
                        ring[i].lng)
            in = !in;
    return in;
}

std::vector<const MapArea*> areasOf(const char* kind) {
    std::vector<const MapArea*> out;
    for (const auto& a : maps().areas)
        if (a.kind == kind) out.push_back(&a);
    return out;
}

TEST(SampleDataTest, TheLandComesWithTheSameRoads) {
    const auto roads = network();
    ASSERT_EQ(maps().tracks.size(), roads.size());
    for (size_t i = 0; i < roads.size(); i += 97) EXPECT_TRUE(sameTrack(maps().tracks[i], roads[i]));
    std::map<std::string, size_t> kinds;
    for (const auto& a : maps().areas) {
        ++kinds[a.kind];
        EXPECT_GE(a.ring.size(), 3u);
    }
    EXPECT_EQ(kinds["water"], 2u);  // a river in each province
    EXPECT_GE(kinds["park"], 6u);
    EXPECT_GE(kinds["built"], 20u);
}

TEST(SampleDataTest, TheRiverIsCrossedOnlyOnBridgesOfMainRoads) {
    std::set<std::pair<std::string, std::string>> bridges;
    for (const MapArea* water : areasOf("water"))
        for (const auto& t : network()) {
            bool crossing = false;
            for (const auto& p : t.points) crossing = crossing || inside(water->ring, p);
            for (size_t i = 1; i < t.points.size() && !crossing; ++i)
                for (size_t k = 1; k < water->ring.size() && !crossing; ++k)
                    crossing = crosses(t.points[i - 1], t.points[i], water->ring[k - 1],
                                       water->ring[k]);
            if (!crossing) continue;
            EXPECT_EQ(t.frequency, "1.5") << t.streetType << " " << t.street;
            bridges.insert({t.street, t.zoneCode.size() > 2 ? "" : t.zoneCode});
        }
    EXPECT_GE(bridges.size(), 5u);
}

TEST(SampleDataTest, NoSideStreetRunsThroughAPark) {
    for (const MapArea* park : areasOf("park"))
        for (const auto& t : network())
            if (t.frequency == "7" && t.streetType == "Via")
                for (const auto& p : t.points)
                    ASSERT_FALSE(inside(park->ring, p)) << t.street << " " << t.trunkCode;
}

TEST(SampleDataTest, ARingRoadAndRadialsToNamedVillages) {
    const ProvinceInfo& one = sampleProvinces()[0];
    // The ring: viali all round the old centre, a kilometre out.
    std::set<int> bearings;
    for (const auto& t : network()) {
        if (t.streetType != "Viale" || t.frequency != "1.5") continue;
        for (const auto& p : t.points) {
            const Metres m = metres(p, one);
            const double r = std::hypot(m.x, m.y);
            if (r > 750 && r < 1150)
                bearings.insert(static_cast<int>((std::atan2(m.y, m.x) + M_PI) / (2 * M_PI) * 36) % 36);
        }
    }
    EXPECT_EQ(bearings.size(), 36u);
    // Each village has a main road of its name, from the old centre's edge
    // or another such road, ending at the village.
    size_t villages = 0, radials = 0;
    for (const auto& place : maps().places) {
        if (place.kind != "village" || std::fabs(place.at.lat - one.lat) > 0.2) continue;
        if (std::fabs(place.at.lng - one.lng) > 0.3) continue;
        ++villages;
        double nearestEnd = 1e9, nearestStart = 1e9;
        for (const auto& t : network())
            if (t.street == place.name && t.streetType == "Via") {
                const Metres a = metres(t.points.front(), one), b = metres(t.points.back(), one);
                const Metres v = metres(place.at, one);
                nearestEnd = std::min(nearestEnd, std::hypot(b.x - v.x, b.y - v.y));
                nearestStart = std::min(nearestStart, std::hypot(a.x, a.y));
            }
        EXPECT_LT(nearestEnd, 5) << place.name;
        if (nearestStart < 800) ++radials;
    }
    EXPECT_GE(villages, 15u);
    EXPECT_GE(radials, 8u);
}

TEST(SampleDataTest, BlocksComeInManySizes) {
    // One track a block in the town: their lengths spread widely.
    const ProvinceInfo& one = sampleProvinces()[0];
    std::vector<double> lengths;
    for (const auto& t : network()) {
        if (t.frequency != "7" || t.streetType != "Via" || provinceOfZone(t.zoneCode) != 1) continue;
        const Metres a = metres(t.points.front(), one), b = metres(t.points.back(), one);
        if (std::hypot(a.x, a.y) > 3000) continue;
        lengths.push_back(std::hypot(a.x - b.x, a.y - b.y));
    }
    ASSERT_GT(lengths.size(), 2000u);
    std::sort(lengths.begin(), lengths.end());
    const double p10 = lengths[lengths.size() / 10], p90 = lengths[lengths.size() * 9 / 10];
    EXPECT_LT(p10, 0.65 * p90) << p10 << " " << p90;
    EXPECT_GT(p10, 30);
    EXPECT_LT(p90, 200);
}

TEST(SampleDataTest, PlacesNameTheTownsTheirQuartersAndVillages) {
    std::map<std::string, std::vector<std::string>> byKind;
    for (const auto& p : maps().places) byKind[p.kind].push_back(p.name);
    EXPECT_EQ(byKind["town"], (std::vector<std::string>{"Reggio Emilia", "Parma"}));
    EXPECT_GE(byKind["quarter"].size(), 15u);
    EXPECT_GE(byKind["village"].size(), 25u);
    // Every village stands among its own streets.
    for (const auto& p : maps().places) {
        if (p.kind != "village") continue;
        const ProvinceInfo& info = sampleProvinces()[0];
        size_t near = 0;
        for (const auto& t : network()) {
            const Metres a = metres(t.points.front(), info), v = metres(p.at, info);
            near += std::hypot(a.x - v.x, a.y - v.y) < 600;
        }
        EXPECT_GE(near, 20u) << p.name;
    }
}

TEST(SampleDataTest, NamedStreetsOfTheCasesAreThere) {
    std::set<std::tuple<int, std::string, std::string>> streets;
    for (const auto& t : network()) streets.insert({provinceOfZone(t.zoneCode), t.streetType, t.street});
    auto named = [&](int province, const std::string& name) {
        for (const auto& [p, type, n] : streets)
            if (p == province && n == name) return true;
        return false;
    };
    for (int province : {1, 2}) EXPECT_TRUE(named(province, "XX Settembre")) << province;
    // These in province 1 only, where the cases look for them.
    for (const char* n : {"dei Mille", "Turati", "Sant'Ambrogio", "Collecchio"}) {
        EXPECT_TRUE(named(1, n)) << n;
        EXPECT_FALSE(named(2, n)) << n;
    }
    // Via Roma comes up to the middle of the old centre, where Roma Nord begins.
    double romaTop = -1e9, nordBottom = 1e9;
    for (const auto& t : network())
        for (const auto& p : t.points) {
            if (t.street == "Roma" && t.streetType == "Via") romaTop = std::max(romaTop, p.lat);
            if (t.street == "Roma Nord" && t.streetType == "Via") nordBottom = std::min(nordBottom, p.lat);
        }
    EXPECT_DOUBLE_EQ(romaTop, nordBottom);
    EXPECT_NEAR(romaTop, sampleProvinces()[0].lat, 0.001);
}

TEST(SampleDataTest, TheLandAsTheMapPageReadsIt) {
    auto doc = nlohmann::json::parse(basemapJson(maps()));
    ASSERT_EQ(doc["areas"].size(), maps().areas.size());
    ASSERT_EQ(doc["places"].size(), maps().places.size());
    const auto& first = doc["areas"][0];
    EXPECT_EQ(first["kind"], maps().areas[0].kind);
    EXPECT_EQ(first["ring"][0][0], maps().areas[0].ring[0].lat);
    EXPECT_EQ(first["ring"][0][1], maps().areas[0].ring[0].lng);
    const auto& town = doc["places"][maps().places.size() - 1];
    EXPECT_EQ(town["kind"], "town");
    EXPECT_EQ(town["name"], "Parma");
    EXPECT_EQ(town["lat"], 44.8015);
    // The built-up land lies under the parks, the water over both.
    std::string order;
    for (const auto& a : doc["areas"]) {
        const std::string k = a["kind"];
        if (order.empty() || order.back() != k[0]) order += k[0];
    }
    EXPECT_EQ(order, "bpwbpw");
}

}  // namespace
