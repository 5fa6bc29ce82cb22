// The map, all the way: the headless app against the local host, from the
// ready page to the snowplow marker, on the runtime's web view and on the
// native iOS one, and away to the provider's terms and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2EProcesses.h"

namespace {

using namespace e2e;
using nlohmann::json;
namespace fs = std::filesystem;

const char* const ROMA_TRACK = "440%7CRoma%7C%7C1.5%7CVia%7CZ2";

// Reading takes the statements away, so a second call gives just those made since the first. The
// tests lean on this to tie statements to one step. A reply without the list gives an empty
// vector.
std::vector<std::string> statementsOf(App& app) {
    std::vector<std::string> out;
    json reply = app.run("statements");
    if (reply.contains("statements"))
        for (const auto& s : reply["statements"]) out.push_back(s.get<std::string>());
    return out;
}

// Counts strings, not occurrences: a statement that holds the piece twice still adds one.
int countContaining(const std::vector<std::string>& list, const std::string& piece) {
    int n = 0;
    for (const auto& s : list)
        if (s.find(piece) != std::string::npos) ++n;
    return n;
}

// The path is fixed by the name, so each call passes its own, and a later run writes over the
// earlier picture.
std::string screenshotPath(const std::string& name) {
    return (fs::temp_directory_path() / ("tormello-map-e2e-" + name + ".png")).string();
}

// Keeps no state of its own: each test makes its Host, then its App, and lends the App to these
// steps. In that order the App is destroyed first, while its host still exists. toTheMap has to
// come before locateTheSnowplow.
class MapE2E : public ::testing::Test {
  protected:
    // Start-up past the wizard to the live map, its ready steps all done;
    // the first run's legend leads to the map.
    void toTheMap(App& app) {
        app.skipRegistration();
        app.run("wait 3000");
        if (anyContains(app.texts(), "Copertura del servizio")) {
            EXPECT_TRUE(app.run("tap \"Copertura del servizio\"").value("ok", false));
            app.run("wait 500");
        }
        // The default is true, so a state without this key fails too.
        EXPECT_FALSE(app.run("state")["state"].value("mapIsOnBitmapMode", true))
            << "the map is live";
    }

    // A tap on Via Roma, its passage panel, then "Localizza \n Tormello".
    void locateTheSnowplow(App& app, const std::string& eventPrefix) {
        // The page reports an event by trying to open an address; "cancelled" means the app took
        // it as an event and the page stays. The prefix is empty on the runtime's view and "as3:"
        // on the native one.
        json tapped = app.run("page " + eventPrefix + "layer_clicked_event_ " + ROMA_TRACK);
        EXPECT_EQ(tapped.value("cancelled", false), true) << tapped.dump();
        app.run("wait 1000");
        // A failed ASSERT leaves only this helper; the calling test carries on and meets its own
        // checks.
        ASSERT_TRUE(anyContains(app.texts(), "Via Roma")) << joined(app.texts());
        EXPECT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false));
        app.run("wait 1500");
        ASSERT_TRUE(anyContains(app.texts(), "Localizza")) << joined(app.texts());
        // Both logs are emptied before the tap, so the caller finds only what "Localizza" caused.
        app.requests();
        statementsOf(app);
        EXPECT_TRUE(app.run("tap \"Localizza\"").value("ok", false));
        app.run("wait 1000");
    }
};

TEST_F(MapE2E, ReadyLayerStreetSnowplowAndMarker) {
    Host host("map-snowplow.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheMap(app);
    auto ready = statementsOf(app);
    ASSERT_EQ(countContaining(ready, "new google.maps.FusionTablesLayer"), 1)
        << "the road layer after ready";
    EXPECT_EQ(ready.front().rfind(
                  "javascript: if(fusionlayer){fusionlayer.setMap(null);fusionlayer=null;};", 0),
              0u);
    EXPECT_EQ(
        countContaining(ready,
                        "{where: \"frequency = '7'\", polylineOptions: {strokeColor: \"#0D76BD\", "
                        "strokeWeight: 2.5, strokeOpacity: 0.7}}"),
        1);
    EXPECT_EQ(countContaining(ready, "'tilesloaded'"), 1);
    EXPECT_EQ(countContaining(ready, "'dragstart'"), 1);
    EXPECT_EQ(app.run("screenshot " + screenshotPath("ready")).value("ok", false), true);

    locateTheSnowplow(app, "");
    auto located = statementsOf(app);
    ASSERT_EQ(located.size(), 5u) << "the street, the snowplow, its new trail, then both in view";
    EXPECT_NE(located[0].find(
                  "{where: \"street like 'Roma'\", polylineOptions: {strokeColor: \"#ff00ff\", "
                  "strokeWeight: 3.8, strokeOpacity: 0.7}}"),
              std::string::npos);
    EXPECT_EQ(located[1].rfind("javascript: var myLL= new google.maps.LatLng(", 0), 0u)
        << located[1];
    EXPECT_NE(located[1].find("markerTormello.setMap(mapinstance);"), std::string::npos);
    EXPECT_EQ(located[2], "javascript: trailTormello.forEach(function (line) { line.setMap(null); }); trailTormello = [];");
    EXPECT_EQ(located[3].rfind("javascript: trailTormello.push(new google.maps.Polyline({ path: [", 0), 0u) << located[3];
    // The marker's point is one corner or inside the box kept in view.
    EXPECT_EQ(located[4].rfind("javascript: var keepSW = new google.maps.LatLng(", 0), 0u) << located[4];
    EXPECT_NE(located[4].find("mapinstance.fitBounds(new google.maps.LatLngBounds(keepSW, keepNE))"),
              std::string::npos);

    // The track the proxy names, asked with the whole address encoded once,
    // then the tapped street's tracks.
    std::vector<std::string> queries;
    for (const auto& r : app.requests()) {
        const std::string url = r.value("url", "");
        if (url.find("fusiontables/v1/query") != std::string::npos) queries.push_back(url);
    }
    ASSERT_EQ(queries.size(), 2u);
    for (const auto& url : queries)
        EXPECT_NE(url.find("?sql=SELECT%20location%20FROM%20"), std::string::npos) << url;
    EXPECT_NE(queries[0].find("%20WHERE%20street%20=%20'Roma'%20AND%20street_type%20=%20'Via'%20AND%"
                              "20trunk_code%20=%20"
                              "'440'&key="),
              std::string::npos)
        << queries[0];
    EXPECT_NE(queries[1].find("%20WHERE%20street%20=%20'Roma'%20AND%20street_type%20=%20'Via'&key="),
              std::string::npos)
        << queries[1];

    json tappedMarker = app.run("page marker_click_event");
    EXPECT_EQ(tappedMarker.value("cancelled", false), true);
    EXPECT_TRUE(anyContains(app.texts(), "Lo tormello si trova in: Via Roma"))
        << joined(app.texts());
    EXPECT_EQ(app.run("screenshot " + screenshotPath("marker")).value("ok", false), true);
}

TEST_F(MapE2E, TheSameOnTheNativeIosWebView) {
    Host host("map-snowplow.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00", "",
            {"--device", "iPhone OS 7.0.4 iPhone5,2", "--screen", "640x1136"});
    toTheMap(app);
    auto ready = statementsOf(app);
    ASSERT_EQ(countContaining(ready, "new google.maps.FusionTablesLayer"), 1);
    EXPECT_EQ(countContaining(ready, "javascript: "), 0) << "evaluated without the scheme";
    EXPECT_EQ(
        countContaining(ready,
                        "{where: \"frequency = '0'\", polylineOptions: {strokeColor: \"#82CEF2\", "
                        "strokeWeight: 2.5, strokeOpacity: 0.7}}"),
        1)
        << "the native weights";
    EXPECT_EQ(countContaining(ready, "window.location.href = 'as3:layer_clicked_event_'"), 1);
    EXPECT_EQ(countContaining(ready, "'as3:map_js_loaded_event'"), 1) << "the page check at 700 ms";
    EXPECT_EQ(app.run("screenshot " + screenshotPath("ios-ready")).value("ok", false), true);

    locateTheSnowplow(app, "as3:");
    auto located = statementsOf(app);
    EXPECT_EQ(countContaining(located, "{where: \"street like 'Roma'\""), 1);
    EXPECT_EQ(countContaining(located, "var myLL= new google.maps.LatLng("), 1);
    EXPECT_EQ(countContaining(located, "window.location.href = 'as3:marker_click_event'"), 1);
    // Street and snowplow kept in view, after the marker, evaluated
    // without the scheme.
    auto at = [&](const std::string& piece) {
        for (std::size_t i = 0; i < located.size(); ++i)
            if (located[i].find(piece) != std::string::npos) return i;
        return located.size();
    };
    ASSERT_LT(at("var keepSW = new google.maps.LatLng("), located.size());
    EXPECT_EQ(located[at("var keepSW")].rfind("var keepSW", 0), 0u);
    EXPECT_GT(at("var keepSW"), at("var myLL= new google.maps.LatLng("));

    app.run("page as3:marker_click_event");
    EXPECT_TRUE(anyContains(app.texts(), "Lo tormello si trova in: Via Roma"))
        << joined(app.texts());
    EXPECT_EQ(app.run("screenshot " + screenshotPath("ios-marker")).value("ok", false), true);

    // Each finished load is a new ready event on this view.
    app.run("tap \"OK\"");
    statementsOf(app);
    EXPECT_TRUE(app.run("native FINISH_LOAD").value("ok", false));
    app.run("wait 400");
    EXPECT_EQ(countContaining(statementsOf(app), "new google.maps.FusionTablesLayer"), 1);
    EXPECT_FALSE(app.run("native").value("ok", true));
}

TEST_F(MapE2E, LeaveForTheTermsAndComeBack) {
    Host host("map-snowplow.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheMap(app);
    // Start-up has already made a road layer; left in the log, it would break the zero count after
    // the return.
    statementsOf(app);
    const std::string pageBefore = app.run("state")["state"].value("mapPageUrl", "");
    json left = app.run("page https://www.google.com/intl/it_it/help/terms_maps.html");
    EXPECT_EQ(left.value("cancelled", true), false) << "the terms page opens";
    json bar = app.run("tree navbarContainer/navbar");
    // The bar stands on frame 2 over the terms and on 1 after going back. The default 0 matches
    // neither.
    EXPECT_EQ(bar["tree"].value("frame", 0), 2) << bar.dump().substr(0, 300);
    EXPECT_EQ(app.run("screenshot " + screenshotPath("terms")).value("ok", false), true);

    app.run("wait 10");
    EXPECT_TRUE(app.run("tap navbarContainer/navbar/back_btn").value("ok", false));
    EXPECT_EQ(app.run("tree navbarContainer/navbar")["tree"].value("frame", 0), 1);
    const std::string pageAfter = app.run("state")["state"].value("mapPageUrl", "");
    EXPECT_NE(pageAfter, pageBefore) << "the map page loaded again, with a new nc";
    EXPECT_NE(pageAfter.find("?idprov="), std::string::npos) << pageAfter;
    // Pins the delay to the millisecond: nothing at 1999, the layer at 1999 + 1 = 2000.
    app.run("wait 1999");
    EXPECT_EQ(countContaining(statementsOf(app), "FusionTablesLayer"), 0);
    app.run("wait 1");
    EXPECT_EQ(countContaining(statementsOf(app), "FusionTablesLayer"), 1)
        << "the layer 2000 ms after";
    // 2000 + 1000 = 3000. The previous read emptied the log, so a drag report sent along with the
    // layer would be missing here.
    app.run("wait 1000");
    EXPECT_EQ(countContaining(statementsOf(app), "'dragstart'"), 1)
        << "the drag report 3000 ms after";
    // The map answers again.
    EXPECT_EQ(
        app.run(std::string("page layer_clicked_event_ ") + ROMA_TRACK).value("cancelled", false),
        true);
}

}  // namespace
