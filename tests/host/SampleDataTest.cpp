/*
 * Pins down the generated road network and the province list it is built around: the same seed
 * must repeat it, trunk codes must be unique, and counts and coordinates must stay within set
 * bands. The tests read one network, made on first use with the default seed and shared between
 * them as const.
 */
#include "SampleData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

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
        // The insert reports false for a code seen before. It runs ahead of the province filter,
        // so uniqueness holds across the whole network.
        ASSERT_TRUE(trunks.insert(t.trunkCode).second) << "trunk code used twice: " << t.trunkCode;
        if (provinceOfZone(t.zoneCode) != 1) continue;
        ++tracks;
        streets.insert({t.streetType, t.street});
        types.insert(t.streetType);
    }
    EXPECT_GT(streets.size(), 1300u);
    EXPECT_LT(streets.size(), 1800u);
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
