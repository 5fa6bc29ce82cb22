// The snowplow live, all the way: the headless app against the local host,
// whose snowplow moves from one zone search to the next. After "Localizza"
// the position is asked again every 30 s, conditionally; the marker moves
// and the trail grows; the asking rests in the background and ends when
// the search is cleared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2EProcesses.h"

namespace {

using namespace e2e;
using nlohmann::json;

const char* const SCIA_TRACK = "951%7CDella%20Scia%7C%7C1.5%7CVia%7CZ52";

std::vector<std::string> statementsOf(App& app) {
    std::vector<std::string> out;
    json reply = app.run("statements");
    if (reply.contains("statements"))
        for (const auto& s : reply["statements"]) out.push_back(s.get<std::string>());
    return out;
}

// The zone searches among the requests since the last call.
std::vector<json> positionAsks(App& app) {
    std::vector<json> out;
    for (const auto& r : app.requests())
        if (r.contains("form") && r["form"].value("zonecod", "") == "Z52") out.push_back(r);
    return out;
}

int countStarting(const std::vector<std::string>& list, const std::string& start) {
    int n = 0;
    for (const auto& s : list) n += s.rfind(start, 0) == 0;
    return n;
}

const std::string MOVE = "javascript: markerTormello.setPosition(new google.maps.LatLng(";
const std::string TRAIL = "javascript: trailTormello.push(new google.maps.Polyline({ path: [";

TEST(LiveE2E, TheMarkerFollowsTheSnowplowAndLeavesATrail) {
    Host host("live-snowplow.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    app.tapRoad(SCIA_TRACK);
    ASSERT_TRUE(anyContains(app.texts(), "Via Della Scia")) << joined(app.texts());
    ASSERT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false));
    app.run("wait 1500");
    ASSERT_EQ(positionAsks(app).size(), 1u) << "the card asks where the snowplow is";
    statementsOf(app);
    ASSERT_TRUE(app.run("tap \"Localizza\"").value("ok", false));
    app.run("wait 0");
    auto placed = statementsOf(app);
    EXPECT_EQ(countStarting(placed, "javascript: trailTormello.forEach("), 1) << "a new trail";
    EXPECT_EQ(countStarting(placed, TRAIL + "new google.maps.LatLng(44.69, 10.65, false)"), 1)
        << "starting on the snowplow's track";

    // Asked again at 30 s, with the validators of the card's answer; the
    // host finds it unchanged and the marker stays.
    app.run("wait 29999");
    EXPECT_TRUE(positionAsks(app).empty());
    app.run("wait 1");
    auto asks = positionAsks(app);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_TRUE(asks[0].contains("headers") && asks[0]["headers"].contains("If-None-Match")) << asks[0].dump();
    EXPECT_EQ(countStarting(statementsOf(app), MOVE), 0);

    // The snowplow moves on: the marker follows, the trail grows.
    app.run("wait 30000");
    auto moved = statementsOf(app);
    EXPECT_EQ(moved, (std::vector<std::string>{
                         MOVE + "44.692, 10.658, false)); ",
                         TRAIL + "new google.maps.LatLng(44.691, 10.654, false), new google.maps.LatLng(44.6915, "
                                 "10.656, false), new google.maps.LatLng(44.692, 10.658, false)], strokeColor: "
                                 "'#C0262D', strokeOpacity: 0.85, strokeWeight: 3, map: mapinstance }));"}));
    app.run("page marker_click_event");
    EXPECT_TRUE(anyContains(app.texts(), "Lo tormello si trova in: Via Della Scia")) << joined(app.texts());
    EXPECT_TRUE(anyContains(app.texts(), "alle 11:01")) << joined(app.texts());
    app.run("tap \"OK\"");

    app.run("wait 30000");
    moved = statementsOf(app);
    EXPECT_EQ(countStarting(moved, MOVE + "44.6936, 10.6584, false)"), 1) << joined(moved);
    EXPECT_EQ(countStarting(moved, TRAIL), 1);
    app.run("page marker_click_event");
    EXPECT_TRUE(anyContains(app.texts(), "Lo tormello si trova in: Vicolo Dietro la Scia")) << joined(app.texts());
    app.run("tap \"OK\"");

    // In the background nothing is asked; back, it asks at once, being
    // overdue (on the next tick of the clock, which "wait 0" does not make).
    positionAsks(app);
    app.run("deactivate");
    app.run("wait 600000");
    EXPECT_TRUE(positionAsks(app).empty());
    app.run("activate");
    app.run("wait 1");
    EXPECT_EQ(positionAsks(app).size(), 1u);

    // The search cleared takes the marker away, and the asking with it.
    ASSERT_TRUE(app.run("tap toolbarContainer/toolbar/searchToolbar/btn_cross").value("ok", false));
    app.run("wait 3600000");
    EXPECT_TRUE(positionAsks(app).empty());
}

}  // namespace
