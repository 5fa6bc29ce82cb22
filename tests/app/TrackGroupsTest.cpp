// Tracks of one name grouped by town, and the views fitted to them: the
// chosen street from the search, and the street with the snowplow marker.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppFixture.h"
#include "gmaps/EncodeUri.h"
#include "gmaps/Map.h"
#include "gmaps/MapOptions.h"
#include "gmaps/MapType.h"
#include "gmaps/TrackGroups.h"

namespace {

using track_groups::Point;
using track_groups::Track;

// Degrees of latitude for a distance northwards, of longitude eastwards.
double northKm(double km) { return km / 111.19492664455873; }
double eastKm(double km, double lat) { return northKm(km) / std::cos(lat * 3.14159265358979323846 / 180); }

TEST(TrackGroupsTest, TracksWithinAFewKmAreOneStreet) {
    const double lat = 44.7, lng = 10.6;
    struct Case {
        const char* what;
        std::vector<Track> tracks;
        std::vector<std::size_t> sizes;  // points of each group, in order
    };
    const Case cases[] = {
        {"2.99 km apart: one group",
         {{{lat, lng}, {lat + northKm(1), lng}}, {{lat + northKm(3.99), lng}}},
         {3}},
        {"3.01 km apart: two groups",
         {{{lat, lng}, {lat + northKm(1), lng}}, {{lat + northKm(4.01), lng}}},
         {2, 1}},
        {"a chain of near tracks is one group, its ends 4 km apart",
         {{{lat, lng}}, {{lat + northKm(4), lng}}, {{lat + northKm(2), lng}}},
         {3}},
        {"two towns and the same name in each, listed mixed",
         {{{lat, lng}}, {{45.1, 9.5}}, {{lat + northKm(0.5), lng}}, {{45.1 + northKm(0.2), 9.5}}},
         {2, 2}},
        {"inside another track's box, 3.01 km from its points: two groups",
         {{{lat, lng}, {lat + northKm(4), lng + eastKm(4, lat)}}, {{lat + northKm(4), lng + eastKm(0.99, lat)}}},
         {2, 1}},
        {"no tracks, no groups", {}, {}},
    };
    for (const Case& c : cases) {
        auto groups = track_groups::group(c.tracks);
        std::vector<std::size_t> sizes;
        for (const auto& g : groups) sizes.push_back(g.size());
        EXPECT_EQ(sizes, c.sizes) << c.what;
    }
}

TEST(TrackGroupsTest, DistanceIsGroundKm) {
    EXPECT_NEAR(track_groups::distanceKm({44.7, 10.6}, {44.7 + northKm(3), 10.6}), 3, 1e-6);
    // A degree of longitude shrinks with the latitude.
    EXPECT_NEAR(track_groups::distanceKm({60, 10}, {60, 11}), 111.19492664455873 / 2, 0.01);
}

TEST(TrackGroupsTest, NearestGroupHasTheNearestPoint) {
    // The second group's box is nearer the point than the first's, but the
    // first has a point nearer still.
    std::vector<std::vector<Point>> groups = {{{44.0, 10.0}, {44.5, 10.5}}, {{44.6, 10.2}}};
    EXPECT_EQ(track_groups::nearestTo(groups, {44.5, 10.45}), 0u);
    EXPECT_EQ(track_groups::nearestTo(groups, {44.6, 10.25}), 1u);
    EXPECT_EQ(track_groups::nearestTo({}, {44.6, 10.25}), 0u);
}

class TrackViewTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        auto options = std::make_shared<MapOptions>();
        options->zoom = 11;
        options->mapTypeId = MapType::ROADMAP;
        options->center = LatLng(44.7, 10.63);
        map = std::make_shared<Map>(options);
        map->setViewport({0, 100, 640, 700});
        stage().addChild(map);
        statements();
        // Each query answered by what its text asks for.
        http().handle(Globals::fusionQueryUrl, [this](const rt::HttpRequest& r) {
            sqls.push_back(r.url);
            for (const auto& [needle, body] : answers)
                if (r.url.find(encodeURIQueryValue(needle)) != std::string::npos)
                    return rt::HttpResponse{rt::HttpError::None, 200, body.dump(), {}};
            return rt::HttpResponse{rt::HttpError::None, 200, R"({"kind":"fusiontables#sqlresponse"})", {}};
        });
    }
    void TearDown() override {
        if (map && map->parent()) map->parent()->removeChild(map.get());
        map.reset();
        AppFixture::TearDown();
    }
    std::vector<std::string> statements() { return services().webViews().takeStatements(); }
    static nlohmann::json line(std::vector<std::pair<double, double>> latLng) {
        nlohmann::json coords = nlohmann::json::array();
        for (auto [lat, lng] : latLng) coords.push_back({lng, lat});
        return {{"geometry", {{"type", "LineString"}, {"coordinates", coords}}}};
    }
    static nlohmann::json rows(std::vector<nlohmann::json> lines) {
        nlohmann::json r = nlohmann::json::array();
        for (auto& l : lines) r.push_back({l});
        return {{"rows", r}};
    }
    std::string sqlAddress(const std::string& sql) { return Map::fusionAddress(sql); }

    std::shared_ptr<Map> map;
    std::vector<std::pair<std::string, nlohmann::json>> answers;
    std::vector<std::string> sqls;
};

// Two towns with a Via XX Settembre each: the page picks the one nearest the
// view's centre, from the towns' boxes.
TEST_F(TrackViewTest, SearchFitsTheTownNearestTheView) {
    answers = {{"like", rows({line({{44.70, 10.60}, {44.71, 10.61}}), line({{45.10, 9.50}}),
                              line({{44.712, 10.615}})})}};
    map->mapPanToStreetName("XX Settembre");
    advance(1);
    auto sent = statements();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, sent[0].find("]]; ") + 4),
              "javascript: var streetGroups = [[44.7, 10.6, 44.712, 10.615], [45.1, 9.5, 45.1, 9.5]]; ");
    EXPECT_NE(sent[0].find("mapinstance.getCenter()"), std::string::npos);
    EXPECT_EQ(sent[0].find("trackCoord"), std::string::npos) << "not every track of the name";
}

// "Localizza": once the marker is placed, the street's tracks nearest the
// marker and the marker itself are brought into view, unless the view
// holds them already.
TEST_F(TrackViewTest, LocateKeepsStreetAndMarkerInView) {
    answers = {
        {"trunk_code", rows({line({{44.80, 10.70}, {44.81, 10.71}, {44.82, 10.72}})})},
        {"street_type = 'Via'",
         rows({line({{44.80, 10.69}, {44.81, 10.70}}), line({{44.815, 10.705}}), line({{45.5, 9.0}})})},
    };
    map->keepInViewWithTormello("XX Settembre", "Via");
    map->showTormelloOnMap("ROMA", "VIA", "77");
    advance(1);
    ASSERT_EQ(sqls.size(), 2u);
    EXPECT_EQ(sqls[1], sqlAddress("SELECT location FROM " + Globals::CiclovieFusionTableID +
                                  " WHERE street = 'XX Settembre' AND street_type = 'Via'"));
    auto sent = statements();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find("markerTormello.setPosition"), std::string::npos) << "the marker first";
    // The marker at (44.82, 10.72); the near town's tracks reach down to
    // (44.80, 10.69); the far one stays out.
    EXPECT_EQ(sent[1],
              "javascript: var keepSW = new google.maps.LatLng(44.8, 10.69); var keepNE = new "
              "google.maps.LatLng(44.82, 10.72); var keepShown = mapinstance.getBounds(); if (!keepShown || "
              "!keepShown.contains(keepSW) || !keepShown.contains(keepNE)) { mapinstance.fitBounds(new "
              "google.maps.LatLngBounds(keepSW, keepNE)); }");

    // The next marker without a street to keep: as before, the marker only.
    sqls.clear();
    map->showTormelloOnMap("ROMA", "VIA", "77");
    advance(1);
    EXPECT_EQ(sqls.size(), 1u);
    EXPECT_EQ(statements().size(), 1u);
}

TEST_F(TrackViewTest, LocateWithoutTheStreetsTracksKeepsTheMarkerInView) {
    answers = {{"trunk_code", rows({line({{44.80, 10.70}})})}};
    map->keepInViewWithTormello("Nessuna", "Via");
    map->showTormelloOnMap("ROMA", "VIA", "77");
    advance(1);
    auto sent = statements();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].find("keepSW = new google.maps.LatLng(44.8, 10.7); var keepNE = new "
                           "google.maps.LatLng(44.8, 10.7);"),
              std::string::npos);
}

TEST_F(TrackViewTest, NoMarkerPlacedNothingToKeep) {
    map->keepInViewWithTormello("XX Settembre", "Via");
    map->showTormelloOnMap("ROMA", "VIA", "77");  // the track is unknown
    advance(1);
    EXPECT_TRUE(statements().empty());
    EXPECT_EQ(sqls.size(), 1u);
    // A later marker is not followed by the forgotten street.
    answers = {{"trunk_code", rows({line({{44.80, 10.70}})})}};
    map->showTormelloOnMap("ROMA", "VIA", "77");
    advance(1);
    EXPECT_EQ(statements().size(), 1u);
    EXPECT_EQ(sqls.size(), 2u);
}

}  // namespace
