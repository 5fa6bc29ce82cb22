// The snowplow live: after "Localizza" the zone's snowplow is asked again
// every 30 s, the marker follows it and leaves a trail of the tracks it was
// on, the popup says when it was last reported; the asking is conditional,
// backs off on failures, rests while the app is in the background and ends
// with the marker. The whole app on the virtual clock, the proxy and the
// road table scripted, on both map variants.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppFixture.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "platform/headless/ExtensionFake.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/MapNative.h"
#include "zz/SearchBar.h"
#include "zz/fresh/RefreshSchedule.h"
#include "zz/items/FusionClickedObj.h"
#include "zz/live/TormelloLive.h"

namespace {

struct Track {
    std::string street, type, trunk;
    std::vector<std::pair<double, double>> points;  // lat, lng
};

// Three tracks of zone Z3; the marker goes to the middle point of each.
const Track ROMA{"ROMA", "VIA", "77", {{44.70, 10.60}, {44.71, 10.61}, {44.72, 10.62}}};
const Track PO{"PO", "VIA", "78", {{44.72, 10.62}, {44.73, 10.63}, {44.74, 10.64}}};
const Track GARIBALDI{"GARIBALDI", "CORSO", "79", {{44.74, 10.64}, {44.75, 10.65}, {44.76, 10.66}}};

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string positionXml(const Track& t) {
    return "<search><Event address=\"" + t.street + ", " + t.type + "\" idAddress=\"" + t.trunk +
           "\" zone=\"Z3\"/></search>";
}

std::string setPosition(const Track& t) {
    const auto& p = t.points[Map::tormelloPointIndex(t.points.size())];
    return "javascript: markerTormello.setPosition(" + LatLng(p.first, p.second).toString() + "); ";
}

std::string trailLine(const Track& t) {
    track_groups::Track line;
    for (const auto& [lat, lng] : t.points) line.push_back({lat, lng});
    return TormelloLive::trailLineStatement(line);
}

class LiveTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        plowOn = &ROMA;
        status = 200;
        random = 0;
        asked.clear();
        RefreshSchedule::randomSource = [this] { return random; };
    }
    void TearDown() override {
        RefreshSchedule::randomSource = nullptr;
        AppFixture::TearDown();
    }

    // The main screen with its map live, the road table and the proxy scripted.
    void mainScreen() {
        startApp();
        signUp();
        root->checkFacebook();
        root->closePopup();
        root->gmap->hideMapBitmap();
        http().handle(Globals::fusionQueryUrl, [this](const rt::HttpRequest& r) {
            rt::HttpResponse response;
            response.status = 200;
            nlohmann::json rows = nlohmann::json::array();
            const std::string sql = percentDecoded(r.url);
            for (const Track* t : {&ROMA, &PO, &GARIBALDI}) {
                if (sql.find("trunk_code = '" + t->trunk + "'") == std::string::npos) continue;
                nlohmann::json coords = nlohmann::json::array();
                for (const auto& [lat, lng] : t->points) coords.push_back({lng, lat});
                rows.push_back({{{"geometry", {{"type", "LineString"}, {"coordinates", coords}}}}});
            }
            response.body = nlohmann::json{{"rows", rows}}.dump();
            return response;
        });
        proxyAnswers();
    }

    // The proxy's answers, after `latencyMs`: the position of `plowOn`, its
    // trunk as its tag, 304 to a request that carries it.
    void proxyAnswers(double latencyMs = -1) {
        http().handle(Globals::proxyOrvaUrl, [this](const rt::HttpRequest& r) {
            asked.push_back(r);
            rt::HttpResponse response;
            response.status = status;
            // 0: no answer at all, as from a host out of reach.
            if (status == 0) response.error = rt::HttpError::Io;
            if (status != 200 && status != 304) return response;
            const std::string body = positionXml(*plowOn);
            const std::string tag = "\"" + plowOn->trunk + "\"";
            for (const auto& [name, value] : r.headers)
                if (name == "If-None-Match" && value == tag && status == 200) response.status = 304;
            if (response.status == 200) {
                response.body = body;
                response.headers = {{"ETag", tag}};
            }
            return response;
        }, latencyMs);
    }

    // Tap on a road of zone Z3, its position asked and "Localizza".
    void localize() {
        root->currentFusionClicked = std::make_shared<FusionClickedObj>("Roma", "Via", 1.5, "Z3");
        root->ws->getViaTypeTroncoTormelloPos("Z3");
        advance(0);
        root->currentFusionClicked->tormelloPosResponse = root->ws->currentTormelloPosResponse;
        root->showTormelloOnMap();
        advance(0);
        asked.clear();
    }

    std::vector<std::string> statements() {
        if (auto context = services().extensions().last(Globals::uiWebViewExtensionId)) {
            std::vector<std::string> out;
            for (const auto& c : context->callsOf("evalJs")) out.push_back(c.args.at(0).get<std::string>());
            context->calls.clear();
            return out;
        }
        return services().webViews().takeStatements();
    }
    int positionAsks() {
        int n = 0;
        for (const auto& r : asked)
            for (const auto& [name, value] : r.fields) n += name == "zonecod" && value == "Z3";
        asked.clear();
        return n;
    }
    // Advances to one millisecond before `ms` and then to it: nothing asked
    // before, one ask at it.
    void expectAskAt(double ms, const std::string& what) {
        advance(ms - 1);
        EXPECT_EQ(positionAsks(), 0) << what << ": not yet at " << ms - 1;
        advance(1);
        EXPECT_EQ(positionAsks(), 1) << what << ": asked at " << ms;
    }
    std::string markerPopup() {
        root->closePopup();
        rt::Event tap(MapsEvents::MARKER_CLICKED);
        root->markerClicked(tap);
        return textOf("popupContainer/popupOneButton/cont_mc/title_txt") + " / " +
               textOf("popupContainer/popupOneButton/cont_mc/time_txt");
    }

    const Track* plowOn = &ROMA;
    int status = 200;
    double random = 0;
    std::vector<rt::HttpRequest> asked;
};

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// ---- following the snowplow ----

TEST_F(LiveTest, AskedEveryIntervalTheMarkerMovesAndLeavesATrail) {
    mainScreen();
    localize();
    auto placed = statements();
    EXPECT_TRUE(contains(placed, TormelloLive::clearTrailStatement())) << "a new trail";
    EXPECT_TRUE(contains(placed, trailLine(ROMA))) << "the first track is on the trail";
    ASSERT_TRUE(root->tormelloLive && root->tormelloLive->running());

    // Still on its track: asked, answered "not modified", nothing moves.
    expectAskAt(30000, "first");
    EXPECT_TRUE(statements().empty());

    plowOn = &PO;
    expectAskAt(30000, "moved");
    auto moved = statements();
    EXPECT_EQ(moved, (std::vector<std::string>{setPosition(PO), trailLine(PO)}));
    EXPECT_EQ(root->currentFusionClicked->currentTormelloPos, "VIA PO");
    EXPECT_EQ(markerPopup(), "Lo tormello si trova in: VIA PO / alle 09:01");

    plowOn = &GARIBALDI;
    expectAskAt(30000, "moved again");
    EXPECT_EQ(statements(), (std::vector<std::string>{setPosition(GARIBALDI), trailLine(GARIBALDI)}));
    // Back on a track it was on: the marker moves, the trail has it already.
    plowOn = &ROMA;
    expectAskAt(30000, "back");
    EXPECT_EQ(statements(), (std::vector<std::string>{setPosition(ROMA)}));
    EXPECT_EQ(root->tormelloLive->trail(), (std::vector<std::string>{"ROMA|VIA|77", "PO|VIA|78", "GARIBALDI|CORSO|79"}));
}

TEST_F(LiveTest, RepeatedAsksAreConditionalAndTheirTimeIsThePopups) {
    mainScreen();
    localize();
    advance(30000);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].headers, (std::vector<std::pair<std::string, std::string>>{{"If-None-Match", "\"77\""}}))
        << "the validator of the reply that placed the marker";
    asked.clear();
    // Each confirmation is a report of the position: the popup's time follows it.
    advance(4 * 30000);
    EXPECT_EQ(positionAsks(), 4);
    EXPECT_EQ(markerPopup(), "Lo tormello si trova in: VIA ROMA / alle 09:02");
}

TEST_F(LiveTest, AnEmptyPositionLeavesTheMarkerWhereItIs) {
    mainScreen();
    localize();
    statements();
    http().handle(Globals::proxyOrvaUrl, [](const rt::HttpRequest&) {
        rt::HttpResponse response;
        response.status = 200;
        response.body = "<search/>";
        return response;
    });
    advance(30000);
    EXPECT_TRUE(statements().empty());
    EXPECT_EQ(root->currentFusionClicked->currentTormelloPos, "VIA ROMA");
}

TEST_F(LiveTest, NothingIsAskedWhenTheMarkerFindsNoTrack) {
    mainScreen();
    const Track NOWHERE{"NESSUNA", "VIA", "99", {}};
    plowOn = &NOWHERE;
    localize();
    EXPECT_FALSE(contains(statements(), TormelloLive::clearTrailStatement()));
    advance(3600000);
    EXPECT_EQ(positionAsks(), 0);
}

// ---- load discipline ----

TEST_F(LiveTest, FailuresDoubleTheWaitFromTheIntervalUpToTenMinutes) {
    struct Case {
        const char* what;
        int status;
    };
    for (const Case c : {Case{"503", 503}, Case{"429", 429}, Case{"server error", 500}, Case{"no answer", 0}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        mainScreen();
        localize();
        status = c.status;
        expectAskAt(30000, "on time");
        for (double wait : {60000.0, 120000.0, 240000.0, 480000.0, 600000.0, 600000.0})
            expectAskAt(wait, "backed off");
        // Answered again: back to the interval.
        status = 200;
        expectAskAt(600000, "still backed off");
        expectAskAt(30000, "recovered");
        expectAskAt(30000, "recovered, again");
    }
}

TEST_F(LiveTest, TheBackedOffWaitTakesARandomShareOff) {
    mainScreen();
    localize();
    status = 503;
    // The share is drawn when the failure comes in.
    random = 0.5;
    expectAskAt(30000, "on time");
    random = 0.99;
    expectAskAt(60000 - 0.2 * 0.5 * 60000, "60 s less a tenth");
    expectAskAt(120000 - 0.2 * 0.99 * 120000, "120 s less almost a fifth");
}

TEST_F(LiveTest, RestsInTheBackgroundAndGoesOnWhenBack) {
    mainScreen();
    localize();
    advance(20000);
    root->deactivateHandler(nullptr);
    advance(3600000);
    EXPECT_EQ(positionAsks(), 0) << "nothing asked in the background";
    // Overdue: asked when the app comes back.
    root->activateHandler(nullptr);
    advance(0);
    EXPECT_EQ(positionAsks(), 1);
    expectAskAt(30000, "then every interval");
    // Back before it was due: at the time it was due.
    advance(10000);
    root->deactivateHandler(nullptr);
    advance(5000);
    root->activateHandler(nullptr);
    expectAskAt(15000, "when it was due");
}

TEST_F(LiveTest, UnderAnotherSectionNothingIsAskedAndBackOnTheMapItIsAgain) {
    mainScreen();
    localize();
    advance(10000);
    root->goSection(nullptr, "meteo");
    advance(3600000);
    EXPECT_EQ(positionAsks(), 0) << "the marker is not on the screen";
    root->goSection(nullptr, "mappa");
    // At the next tick of its interval, which ran on meanwhile: 10 s into
    // one when the weather came, so 20 s after the return.
    expectAskAt(20000, "back on the map");
    expectAskAt(30000, "then every interval");
}

TEST_F(LiveTest, ASkippedAskKeepsTheBackOff) {
    mainScreen();
    localize();
    status = 503;
    expectAskAt(30000, "failing");  // next in 60 s
    root->goSection(nullptr, "meteo");
    advance(60000);                 // skipped: another 60 s
    root->goSection(nullptr, "mappa");
    status = 200;
    expectAskAt(60000, "still backed off, not the 30 s interval");
}

TEST_F(LiveTest, StopsWhenThePageLosesTheMarker) {
    struct Case {
        const char* what;
        std::function<void(Tormello&)> lose;
    };
    const Case cases[] = {
        {"the search cleared", [](Tormello& app) { app.toolbar->clearSearch(); }},
        {"the page reloaded", [](Tormello& app) { app.reloadMap(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        mainScreen();
        localize();
        expectAskAt(30000, "while shown");
        c.lose(*root);
        advance(3600000);
        EXPECT_EQ(positionAsks(), 0);
        EXPECT_FALSE(root->tormelloLive->running());
        // Shown again, it is followed again, on a new trail.
        localize();
        auto s = statements();
        EXPECT_TRUE(contains(s, TormelloLive::clearTrailStatement()));
        expectAskAt(30000, "shown again");
    }
}

TEST_F(LiveTest, ANewLocalizeStartsANewTrailAndItsOwnInterval) {
    mainScreen();
    localize();
    plowOn = &PO;
    advance(30000);
    advance(20000);
    statements();
    plowOn = &GARIBALDI;
    localize();
    auto s = statements();
    EXPECT_TRUE(contains(s, TormelloLive::clearTrailStatement()));
    EXPECT_TRUE(contains(s, trailLine(GARIBALDI)));
    EXPECT_EQ(root->tormelloLive->trail(), std::vector<std::string>{"GARIBALDI|CORSO|79"});
    expectAskAt(30000, "from the new showing");
}

TEST_F(LiveTest, AnAnswerAskedForTheShowingBeforeIsNotTakenForTheNewOne) {
    mainScreen();
    localize();
    proxyAnswers(1000);
    plowOn = &PO;
    advance(30000);
    ASSERT_EQ(positionAsks(), 1) << "asked; its answer comes at 31 s";
    // Shown again before that answer, on another track.
    root->currentFusionClicked = std::make_shared<FusionClickedObj>("Garibaldi", "Corso", 1.5, "Z3");
    root->currentFusionClicked->tormelloPosResponse = "GARIBALDI|CORSO|79";
    root->showTormelloOnMap();
    advance(0);
    statements();
    advance(1000);
    EXPECT_TRUE(statements().empty()) << "the marker stays where it was just placed";
    EXPECT_EQ(root->tormelloLive->trail(), std::vector<std::string>{"GARIBALDI|CORSO|79"});
    EXPECT_EQ(root->currentFusionClicked->currentTormelloPos, "CORSO GARIBALDI");
    expectAskAt(29000, "the new showing's own interval");
}

TEST_F(LiveTest, TheIntervalIsASetting) {
    Globals::tormelloRefreshSeconds = 45;
    mainScreen();
    localize();
    expectAskAt(45000, "first");
    expectAskAt(45000, "second");
}

TEST_F(LiveTest, AFailedStatusIsAskedAgainOnlyAfterItsBackOff) {
    mainScreen();
    root->mapIsReady = true;
    int reports = 0;
    http().handle(Globals::proxyOrvaLastReportUrl, [&](const rt::HttpRequest&) {
        ++reports;
        rt::HttpResponse response;
        response.status = 503;
        return response;
    });
    root->CallKalvetWS();
    advance(0);
    ASSERT_EQ(reports, 1);
    // The map shown again asks for a status it lacks, once the wait is out.
    auto showMapAt = [&](double wait, const char* what) {
        advance(wait - 1);
        root->showMap();
        EXPECT_EQ(reports, 1) << what << ": not before " << wait;
        advance(1);
        root->showMap();
        EXPECT_EQ(reports, 2) << what << ": at " << wait;
        advance(0);
        reports = 1;
    };
    for (double wait : {60000.0, 120000.0, 240000.0, 480000.0, 600000.0}) showMapAt(wait, "doubling");
    random = 0.5;
    showMapAt(600000, "the jitter is drawn at the failure");
    showMapAt(600000 - 0.2 * 0.5 * 600000, "capped, less its random share");
}

// One hour of a running app with the marker shown, against a service that
// answers every repeated request "not modified".
TEST_F(LiveTest, AnHourOfRequestsAgainstAServiceThatAnswersNotModified) {
    mainScreen();
    root->mapIsReady = true;
    http().handle(Globals::proxyOrvaLastReportUrl, [](const rt::HttpRequest& r) {
        rt::HttpResponse response;
        response.status = r.headers.empty() ? 200 : 304;
        response.body = response.status == 200 ? "<lastreport start=\"2026-01-15 06:00:00\" stop=\"\"/>" : "";
        response.headers = {{"ETag", "\"report\""}};
        return response;
    });
    root->CallKalvetWS();
    advance(0);
    localize();
    http().takeRequests();
    advance(3600000);
    std::map<std::string, int> sent;
    for (const auto& r : http().takeRequests()) {
        std::string what = r.url == Globals::proxyOrvaLastReportUrl ? "status" : r.url;
        for (const auto& [name, value] : r.fields) what = name;
        ++sent[what];
        EXPECT_FALSE(r.headers.empty()) << what << ": every repeated request is conditional";
    }
    EXPECT_EQ(sent, (std::map<std::string, int>{{"zonecod", 120}}));
}

// ---- the native iOS map ----

TEST_F(LiveTest, NativeMapMovesTheMarkerAndDrawsTheTrailToo) {
    device.os = "iPhone OS 7.0.4 iPhone5,2";
    device.cpuArchitecture = "ARM";
    screenW = 640;
    screenH = 1136;
    services().extensions().makeAvailable(Globals::uiWebViewExtensionId);
    mainScreen();
    ASSERT_TRUE(std::dynamic_pointer_cast<MapNative>(root->gmap));
    localize();
    const std::string scheme = "javascript: ";
    auto placed = statements();
    EXPECT_TRUE(contains(placed, trailLine(ROMA).substr(scheme.size()))) << placed.size();
    plowOn = &PO;
    expectAskAt(30000, "moved");
    EXPECT_EQ(statements(), (std::vector<std::string>{setPosition(PO).substr(scheme.size()),
                                                      trailLine(PO).substr(scheme.size())}));
    // Every load of the native page is a new page: the marker is gone.
    root->reloadMap();
    advance(3600000);
    EXPECT_EQ(positionAsks(), 0);
}

}  // namespace
