// How fresh the street popup and the footer say their data are, the passes
// of the service period, the last known values without a connection, and
// conditional requests: the whole app on the virtual clock, the proxy scripted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tormello.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "platform/headless/HttpClientScripted.h"
#include "platform/headless/TestServices.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/library/ClipLibrary.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/Globals.h"
#include "zz/MieStrade.h"
#include "zz/SqlDb.h"
#include "zz/fresh/FreshStore.h"
#include "zz/fresh/RefreshSchedule.h"
#include "zz/items/FusionClickedObj.h"

namespace {

using headless::HttpClientScripted;

// A map that keeps the statements it would send to the page.
class RecordingMap : public Map {
public:
    void sendToWebView(const std::string& statement) override { sent.push_back(statement); }
    std::vector<std::string> sent;
};

rt::Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return rt::Date::fromLocal(y, mo - 1, d, h, mi, s);
}

const char* const ROMA = "T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3";
const char* const RUNNING = R"(<lastreport start="2015-02-05 06:00:00" stop=""><Event/></lastreport>)";

std::string passes(const std::vector<std::string>& ends) {
    std::string xml = "<search>";
    for (const auto& e : ends) xml += R"(<Event serviceEnd=")" + e + R"(" address="Roma, Via"/>)";
    return xml + "</search>";
}

// The app at 5 February 2015, 11:00, a map to tap on, the main screen built.
class FreshTest : public ::testing::Test {
protected:
    FreshTest()
        : services_([] {
              headless::TestServicesOptions o;
              o.wallStartMs = local(2015, 2, 5, 11, 0).time();
              // Hours pass here; nothing on screen moves by frames.
              o.startFrames = false;
              return o;
          }()) {}

    void SetUp() override {
        Globals::reset();
        services_.setHttp(&http_);
        rt::ClipLibrary::instance().load();
        app_ = Tormello::create();
        services_.stage().addChild(app_);
        services_.advance(0);
        app_->closePopup();
        http_.forgetAll();
        http_.takeRequests();
        map_ = std::make_shared<RecordingMap>();
        app_->gmap = map_;
        RefreshSchedule::randomSource = [] { return 0.0; };
    }

    void TearDown() override {
        if (app_) services_.stage().removeChild(app_);
        app_.reset();
        Globals::reset();
        RefreshSchedule::randomSource = nullptr;
    }

    void report(const std::string& xml) {
        http_.reply(Globals::proxyOrvaLastReportUrl, xml);
        app_->CallKalvetWS();
        services_.advance(0);
    }

    void tapRoad(const std::string& data) {
        app_->gmap->currentClickedLayerData = data;
        rt::Event clicked(MapsEvents::FUSION_LAYER_CLICKED);
        app_->fusionClicked(clicked);
    }

    // Taps Via Roma, lets the answer in and opens the passage panel.
    void openPanel() {
        tapRoad(ROMA);
        services_.advance(0);
        app_->showTormelloInfo();
        services_.advance(0);
    }

    std::string boxText(const rt::MovieClipPtr& panel, const std::string& name) const {
        if (!panel) return "<no panel>";
        auto field = findText(panel->getChildByName("cont_mc"), name);
        return field ? field->text() : "<no " + name + ">";
    }
    std::string rightButton() const {
        auto field = std::dynamic_pointer_cast<rt::TextField>(app_->fusionPopup->findByPath("cont_mc/btn_right/label_txt"));
        return field ? field->text() : "<none>";
    }
    std::string footerTime() const {
        auto field = std::dynamic_pointer_cast<rt::TextField>(app_->navbar ? app_->navbar->findByPath("bottom/mc_footer_msg/time_txt") : nullptr);
        return field ? field->text() : "<no time_txt>";
    }

    int countTo(const std::string& url) {
        int n = 0;
        for (auto& r : http_.takeRequests()) n += r.url == url;
        return n;
    }

    // A text field anywhere under `from`, by name.
    static rt::TextFieldPtr findText(const rt::DisplayObjectPtr& from, const std::string& name) {
        auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
        if (!container) return nullptr;
        for (const auto& child : container->children()) {
            if (child->name == name)
                if (auto field = std::dynamic_pointer_cast<rt::TextField>(child)) return field;
            if (auto found = findText(child, name)) return found;
        }
        return nullptr;
    }

    std::string textIn(const rt::DisplayObjectPtr& from, const std::string& name) const {
        auto field = findText(from, name);
        return field ? field->text() : "<no " + name + ">";
    }

    // The requests sent since the last call, as "via=..." / "zonecod=..." / the URL.
    std::vector<std::string> sentNow() {
        std::vector<std::string> out;
        for (auto& r : http_.takeRequests())
            out.push_back(r.fields.empty() ? r.url : r.fields[0].first + "=" + r.fields[0].second);
        return out;
    }

    void saveStreet(const std::string& street, const std::string& lastSeen = "") {
        app_->fresh->saveStreet({street, "Via", "Z3", "1.5", lastSeen}, rt::Date::now());
    }

    headless::TestServices services_;
    HttpClientScripted http_{services_.clock()};
    std::shared_ptr<Tormello> app_;
    std::shared_ptr<RecordingMap> map_;
};

// ---- The passage panel ----

TEST_F(FreshTest, PanelSaysWhenTheDataCameAndTheRelativeTimes) {
    report(RUNNING);
    http_.reply(Globals::proxyOrvaUrl, passes({"2015-02-05 10:30:00.0"}));
    openPanel();
    EXPECT_EQ(boxText(app_->popupTormello, "fresh_txt"), "Dati aggiornati alle 11:00");
    EXPECT_EQ(boxText(app_->popupTormello, "relative_last_txt"), "30 min fa");
    // 10:30 + 1.5 h
    EXPECT_EQ(boxText(app_->popupTormello, "relative_next_txt"), "tra 1 ora");
    // One pass: a timeline without an interval.
    EXPECT_EQ(boxText(app_->popupTormello, "history_txt"), "Passaggi di oggi: 10:30");
}

TEST_F(FreshTest, PanelOpenedLaterSaysTheAgeOnceStale) {
    report(RUNNING);
    http_.reply(Globals::proxyOrvaUrl, passes({"2015-02-05 10:30:00.0"}));
    tapRoad(ROMA);
    services_.advance(0);
    services_.advance(15 * 60000);
    app_->showTormelloInfo();
    EXPECT_EQ(boxText(app_->popupTormello, "fresh_txt"), "Dati aggiornati alle 11:00");
    services_.advance(60000);
    app_->hideTormelloInfo();
    app_->showTormelloInfo();
    EXPECT_EQ(boxText(app_->popupTormello, "fresh_txt"), "Dati di 16 minuti fa");
}

TEST_F(FreshTest, EveryPassOfTheServicePeriodNewestFirstWithTheObservedInterval) {
    report(RUNNING);  // the period began at 06:00
    // The reply lists several passes; one before the period's start.
    http_.reply(Globals::proxyOrvaUrl,
                passes({"2015-02-05 09:20:00.5", "2015-02-05 07:20:00.1", "2015-02-05 05:00:00.0"}));
    openPanel();
    EXPECT_EQ(boxText(app_->popupTormello, "history_txt"),
              "Passaggi di oggi: 09:20 \xC2\xB7\xC2\xA0" "07:20\n(circa ogni 2 ore)");
    // The same passes again, and a new one: each pass once.
    app_->closePopup();
    http_.reply(Globals::proxyOrvaUrl, passes({"2015-02-05 10:55:00.0", "2015-02-05 09:20:00.7"}));
    openPanel();
    EXPECT_EQ(boxText(app_->popupTormello, "history_txt"),
              "Passaggi di oggi: 10:55 \xC2\xB7\xC2\xA0" "09:20 \xC2\xB7\xC2\xA0" "07:20\n(circa ogni 2 ore)");
    // The Part still reads the first Event only.
    EXPECT_NE(app_->popupTormello->findByPath("cont_mc/desc_txt"), nullptr);
    auto desc = std::dynamic_pointer_cast<rt::TextField>(app_->popupTormello->findByPath("cont_mc/desc_txt"));
    EXPECT_NE(desc->text().find("05/02/2015 ore 10:55"), std::string::npos) << desc->text();
}

// A long day's timeline wraps between its times, each dot held to the time
// it leads to: no line of it ends on a dot, whatever the count of times.
TEST_F(FreshTest, ALongTimelineNeverEndsALineOnADot) {
    report(RUNNING);
    const std::string dot = "\xC2\xB7";
    int wrapped = 0;
    for (int count = 4; count <= 9; ++count) {
        SCOPED_TRACE(std::to_string(count) + " passes");
        std::vector<std::string> ends;
        for (int i = 0; i < count; ++i) {
            const int minute = 10 * 60 + 50 - 35 * i;  // 35 minutes apart: rounds of their own
            char at[32];
            std::snprintf(at, sizeof at, "2015-02-05 %02d:%02d:00.0", minute / 60, minute % 60);
            ends.push_back(at);
        }
        app_->closePopup();
        http_.reply(Globals::proxyOrvaUrl, passes(ends));
        tapRoad("T9" + std::to_string(count) + "%7CLunga" + std::to_string(count) + "%7Cx%7C1.5%7CVia%7CZ3");
        services_.advance(0);
        app_->showTormelloInfo();
        services_.advance(0);
        auto field = findText(app_->popupTormello->getChildByName("cont_mc"), "history_txt");
        ASSERT_NE(field, nullptr);
        const auto& lines = field->lines();
        if (lines.size() > 2) ++wrapped;
        for (const auto& line : lines) {
            std::string text;
            for (const auto& run : line.runs) text += run.text;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            EXPECT_FALSE(text.size() >= dot.size() && text.compare(text.size() - dot.size(), dot.size(), dot) == 0)
                << "a line ends on a dot: " << text;
        }
    }
    EXPECT_GE(wrapped, 3) << "the longer timelines wrap";
}

// A round is reported at later minutes while it is under way, and on a main
// road several snowplows finish their stretches minutes apart: passes closer
// than half an hour are one line, and the interval counts the rounds.
TEST_F(FreshTest, PassesOfOneRoundAreOneLine) {
    report(RUNNING);
    struct Reply {
        int atMinute;  // after 11:00
        std::vector<std::string> passes;
    };
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        const char* history;
    };
    const Case cases[] = {
        {"a minute later", {{0, {"2015-02-05 10:20:00.0"}}, {10, {"2015-02-05 10:21:00.0"}}},
         "Passaggi di oggi: 10:21"},
        {"29 min 59 s later: not yet a round of its own",
         {{120, {"2015-02-05 12:20:00.0"}}, {150, {"2015-02-05 12:49:59.9"}}}, "Passaggi di oggi: 12:49"},
        {"30 min later: a round of its own",
         {{240, {"2015-02-05 14:20:00.0"}}, {270, {"2015-02-05 14:50:00.0"}}},
         "Passaggi di oggi: 14:50 \xC2\xB7\xC2\xA0" "14:20\n(circa ogni 30 minuti)"},
        {"20 minutes at a time, one round",
         {{360, {"2015-02-05 16:20:00.0"}}, {380, {"2015-02-05 16:40:00.0"}}, {385, {"2015-02-05 17:00:00.0"}}},
         "Passaggi di oggi: 17:00"},
        {"a main road's rounds every hour and a half, one reported twice",
         {{480, {"2015-02-05 17:25:00.0"}}, {481, {"2015-02-05 17:30:00.0"}},
          {485, {"2015-02-05 19:00:00.0", "2015-02-05 17:30:00.0"}}},
         "Passaggi di oggi: 19:00 \xC2\xB7\xC2\xA0" "17:30\n(circa ogni 1.5 ore)"},
    };
    int minute = 0;
    int street = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string road = "T12%7CTratto" + std::to_string(++street) + "%7Cx%7C1.5%7CVia%7CZ3";
        for (const Reply& r : c.replies) {
            services_.advance(static_cast<double>(r.atMinute - minute) * 60000);
            minute = r.atMinute;
            app_->closePopup();
            http_.reply(Globals::proxyOrvaUrl, passes(r.passes));
            tapRoad(road);
            services_.advance(0);
            app_->showTormelloInfo();
            services_.advance(0);
        }
        EXPECT_EQ(boxText(app_->popupTormello, "history_txt"), c.history);
    }
}

// ---- The last known state ----

TEST_F(FreshTest, FailedRequestShowsTheStoredPassageWithItsAge) {
    report(RUNNING);
    http_.reply(Globals::proxyOrvaUrl, passes({"2015-02-05 10:30:00.0"}));
    openPanel();
    app_->closePopup();

    services_.advance(40 * 60000);
    http_.fail(Globals::proxyOrvaUrl, rt::HttpError::Io);
    tapRoad(ROMA);
    services_.advance(0);
    EXPECT_EQ(rightButton(), "Informazioni sul \n passaggio");
    EXPECT_EQ(boxText(app_->fusionPopup, "lastknown_txt"), "Ultimo dato noto: oggi alle 11:00");
    app_->showTormelloInfo();
    EXPECT_EQ(boxText(app_->popupTormello, "fresh_txt"), "Ultimo dato noto: oggi alle 11:00");
    auto desc = std::dynamic_pointer_cast<rt::TextField>(app_->popupTormello->findByPath("cont_mc/desc_txt"));
    EXPECT_NE(desc->text().find("Ultimo passaggio: \n05/02/2015 ore 10:30"), std::string::npos) << desc->text();
}

TEST_F(FreshTest, FailedRequestWithNothingStoredKeepsNoData) {
    report(RUNNING);
    http_.fail(Globals::proxyOrvaUrl, rt::HttpError::Io);
    tapRoad(ROMA);
    services_.advance(0);
    EXPECT_EQ(rightButton(), "Informazioni \n non disponibili");
    EXPECT_EQ(boxText(app_->fusionPopup, "lastknown_txt"), "<no lastknown_txt>");
}

TEST_F(FreshTest, StoredPassageSurvivesARestart) {
    report(RUNNING);
    http_.reply(Globals::proxyOrvaUrl, passes({"2015-02-05 10:30:00.0"}));
    openPanel();
    app_->closePopup();
    services_.stage().removeChild(app_);
    app_.reset();
    app_ = Tormello::create();
    services_.stage().addChild(app_);
    app_->gmap = std::make_shared<Map>();
    http_.forgetAll();
    services_.advance(0);
    app_->closePopup();
    tapRoad(ROMA);
    services_.advance(0);
    EXPECT_EQ(rightButton(), "Informazioni sul \n passaggio");
    EXPECT_EQ(boxText(app_->fusionPopup, "lastknown_txt"), "Ultimo dato noto: oggi alle 11:00");
}

TEST_F(FreshTest, FailedPositionRequestPlacesTheStoredPositionWithItsAge) {
    report(RUNNING);
    bool positionFails = false;
    http_.handle(Globals::proxyOrvaUrl, [&](const rt::HttpRequest& r) {
        rt::HttpResponse response;
        if (r.fields[0].first == "zonecod" && positionFails) {
            response.error = rt::HttpError::Io;
            return response;
        }
        response.status = 200;
        response.body = r.fields[0].first == "zonecod" ? R"(<search><Event address="ROMA, VIA" idAddress="77"/></search>)"
                                                      : passes({"2015-02-05 10:30:00.0"});
        return response;
    });
    openPanel();  // the position answered at 11:00
    app_->closePopup();

    services_.advance(20 * 60000);
    positionFails = true;
    openPanel();
    ASSERT_TRUE(app_->currentFusionClicked);
    EXPECT_FALSE(app_->currentFusionClicked->tormelloPosLoadingError);
    EXPECT_EQ(app_->currentFusionClicked->tormelloPosResponse, "ROMA|VIA|77");
    app_->showTormelloOnMap();
    rt::Event tap(MapsEvents::MARKER_CLICKED);
    app_->markerClicked(tap);
    EXPECT_EQ(textIn(app_->popupContainer, "title_txt"), "Lo tormello si trova in: VIA ROMA");
    EXPECT_EQ(textIn(app_->popupContainer, "time_txt"), "Ultimo dato noto: oggi alle 11:00");

    // With no position stored for the zone the usual failure stands.
    app_->closePopup();
    app_->fresh->keepReply(FreshStore::POSITION, "Z3", {"<search/>", rt::Date::now(), "", ""});
    openPanel();
    EXPECT_TRUE(app_->currentFusionClicked->tormelloPosLoadingError);
}

// ---- The footer ----

TEST_F(FreshTest, FooterTimeTurnsStaleAndTheMapAsksAgain) {
    app_->initUI();
    app_->mapIsReady = true;
    http_.takeRequests();
    report(RUNNING);
    EXPECT_EQ(footerTime(), "alle 11:00");
    http_.takeRequests();
    services_.advance(15 * 60000);
    EXPECT_EQ(footerTime(), "alle 11:00");
    app_->showMap();
    EXPECT_EQ(countTo(Globals::proxyOrvaLastReportUrl), 0) << "fresh: not asked again";
    services_.advance(60000);
    EXPECT_EQ(footerTime(), "Dati di 16 minuti fa");
    app_->showMap();
    EXPECT_EQ(countTo(Globals::proxyOrvaLastReportUrl), 1);
    services_.advance(0);
    EXPECT_EQ(footerTime(), "alle 11:16");
}

TEST_F(FreshTest, OfflineFooterShowsTheStoredStateWithItsAge) {
    report(RUNNING);
    services_.stage().removeChild(app_);
    app_.reset();
    Globals::reset();
    services_.advance(12 * 3600000.0);  // 23:00
    Globals::isOfflineMode = true;
    app_ = Tormello::create();
    services_.stage().addChild(app_);
    Globals::isOfflineMode = true;
    app_->initUI();
    EXPECT_EQ(app_->footerText(), "Tormello in servizio");
    EXPECT_EQ(footerTime(), "Ultimo dato noto: oggi alle 11:00");
}

TEST_F(FreshTest, OfflineWithNothingStoredKeepsNoData) {
    Globals::isOfflineMode = true;
    app_->initUI();
    EXPECT_EQ(app_->footerText(), "Dati non disponibili");
    EXPECT_EQ(footerTime(), "");
}

// ---- Conditional requests ----

TEST_F(FreshTest, RepeatedRequestsAreConditionalAndNotModifiedReusesTheReply) {
    std::vector<std::vector<std::pair<std::string, std::string>>> sent;
    int status = 200;
    http_.handle(Globals::proxyOrvaUrl, [&](const rt::HttpRequest& r) {
        sent.push_back(r.headers);
        rt::HttpResponse response;
        response.status = status;
        if (status == 200) {
            response.body = passes({"2015-02-05 10:30:00.0"});
            response.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Thu, 05 Feb 2015 09:30:00 GMT"}};
        }
        return response;
    });
    auto& ws = *app_->ws;
    int received = 0, errors = 0;
    ws.addEventListener(KalvetWs::EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED, [&](rt::Event&) { ++received; });
    ws.addEventListener(KalvetWs::EVENT_ERROR, [&](rt::Event&) { ++errors; });

    ws.getUltimoPassaggioFromProxy("Roma", "Via");
    services_.advance(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].empty()) << "nothing stored: a plain request";

    for (int answer : {304, 412}) {
        status = answer;
        services_.advance(60000);
        ws.currentResult.reset();
        ws.getUltimoPassaggioFromProxy("Roma", "Via");
        services_.advance(0);
        EXPECT_EQ(sent.back(), (std::vector<std::pair<std::string, std::string>>{
                                   {"If-None-Match", "\"v1\""}, {"If-Modified-Since", "Thu, 05 Feb 2015 09:30:00 GMT"}}));
        ASSERT_TRUE(ws.currentResult) << answer;
        EXPECT_STREQ(ws.currentResult->document_element().child("Event").attribute("serviceEnd").as_string(),
                     "2015-02-05 10:30:00.0");
        EXPECT_EQ(ws.currentResultAt, rt::Date::now()) << "the time of the confirming answer";
    }
    EXPECT_EQ(received, 3);
    EXPECT_EQ(errors, 0);

    // Another street has nothing stored: a 304 for it is no reply.
    status = 304;
    ws.getUltimoPassaggioFromProxy("Po", "Via");
    services_.advance(0);
    EXPECT_TRUE(sent.back().empty());
    EXPECT_EQ(errors, 1);
}

// ---- The store ----

TEST_F(FreshTest, PassageRepliesAreBoundedToTheMostRecentStreets) {
    EXPECT_EQ(FreshStore(app_->sqlDb).maxPassageReplies, 2000);
    FreshStore store(app_->sqlDb);
    store.maxPassageReplies = 2000 / 100;
    for (int i = 0; i <= store.maxPassageReplies; ++i)
        store.keepReply(FreshStore::PASSAGE, "street " + std::to_string(i), {"<r/>", rt::Date(1000 + i), "", ""});
    EXPECT_FALSE(store.reply(FreshStore::PASSAGE, "street 0")) << "the oldest goes";
    EXPECT_TRUE(store.reply(FreshStore::PASSAGE, "street 1"));
    EXPECT_TRUE(store.reply(FreshStore::PASSAGE, "street 20"));
    // Other kinds do not count against it.
    store.keepReply(FreshStore::REPORT, "", {"<r/>", rt::Date(1), "", ""});
    store.keepReply(FreshStore::PASSAGE, "street 21", {"<r/>", rt::Date(5000), "", ""});
    EXPECT_TRUE(store.reply(FreshStore::REPORT, ""));
    EXPECT_FALSE(store.reply(FreshStore::PASSAGE, "street 1"));
}

// ---- Saved streets ----

TEST_F(FreshTest, TheStarSavesTheStreetForGood) {
    report(RUNNING);
    http_.reply(Globals::proxyOrvaUrl, passes({"2015-02-05 10:30:00.0"}));
    tapRoad(ROMA);
    services_.advance(0);
    auto star = [this] {
        auto clip = std::dynamic_pointer_cast<rt::MovieClip>(app_->fusionPopup->findByPath("cont_mc/star_btn"));
        return clip ? clip->currentLabel() : "<no star>";
    };
    EXPECT_EQ(star(), "off");
    app_->toggleSavedStreet();
    EXPECT_EQ(star(), "on");
    auto saved = app_->fresh->savedStreets();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].label(), "Via Roma");
    EXPECT_EQ(saved[0].zoneCode, "Z3");
    EXPECT_EQ(saved[0].lastSeen, "2015-02-05 10:30:00.0");
    // A new run finds it; its list says the last passage and its age.
    app_->closePopup();
    services_.stage().removeChild(app_);
    app_.reset();
    app_ = Tormello::create();
    services_.stage().addChild(app_);
    services_.advance(0);
    ASSERT_EQ(app_->fresh->savedStreets().size(), 1u);
    app_->closePopup();
    app_->openMyStreets();
    ASSERT_TRUE(app_->screenMieStrade);
    std::string list;
    for (const char* name : {"name_txt", "passage_txt", "age_txt"}) {
        auto field = findText(app_->screenMieStrade, name);
        list += (field ? field->text() : "<no " + std::string(name) + ">") + "\n";
    }
    EXPECT_EQ(list, "Via Roma\nUltimo passaggio: 05/02/2015 ore 10:30\n30 min fa\n");
    // The star again lets it go.
    app_->gmap = map_;
    tapRoad(ROMA);
    services_.advance(0);
    app_->toggleSavedStreet();
    EXPECT_TRUE(app_->fresh->savedStreets().empty());
}

TEST_F(FreshTest, SavedStreetsAreAskedAgainOneAtATimeAndANewPassShowsABanner) {
    report(RUNNING);
    saveStreet("Roma", "2015-02-05 10:30:00.0");
    saveStreet("Po", "2015-02-05 10:00:00.0");
    http_.takeRequests();
    std::string romaReply = passes({"2015-02-05 10:30:00.0"});
    http_.handle(Globals::proxyOrvaUrl, [&](const rt::HttpRequest& r) {
        rt::HttpResponse response;
        response.status = 200;
        response.body = r.fields[0].second == "Roma, Via" ? romaReply : passes({"2015-02-05 10:00:00.0"});
        return response;
    }, 100);
    services_.advance(10 * 60000 - 1);
    EXPECT_TRUE(sentNow().empty());
    services_.advance(1);
    EXPECT_EQ(sentNow(), std::vector<std::string>{"via=Roma, Via"});
    services_.advance(99);
    EXPECT_TRUE(sentNow().empty()) << "the next waits for the answer";
    services_.advance(1);
    EXPECT_EQ(sentNow(), std::vector<std::string>{"via=Po, Via"});
    services_.advance(100);
    EXPECT_FALSE(app_->banner && app_->banner->parent()) << "nothing new";

    // The simulator clears Via Roma.
    romaReply = passes({"2015-02-05 11:12:00.0", "2015-02-05 10:30:00.0"});
    services_.advance(10 * 60000);
    services_.advance(200);
    ASSERT_TRUE(app_->banner && app_->banner->parent());
    auto label = std::dynamic_pointer_cast<rt::TextField>(app_->banner->getChildByName("label_txt"));
    EXPECT_EQ(label->text(), "Spazzaneve passato in Via Roma alle 11:12");
    EXPECT_EQ(services_.notifications().shown,
              (std::vector<std::pair<std::string, std::string>>{{"Tormello", "Spazzaneve passato in Via Roma alle 11:12"}}));
    EXPECT_EQ(app_->fresh->savedStreets()[0].lastSeen, "2015-02-05 11:12:00.0");
    // Told once.
    services_.advance(10 * 60000 + 200);
    EXPECT_EQ(services_.notifications().shown.size(), 1u);
}

// The round a banner told, reported again at later minutes while it goes
// on, is told once; the next round is news again.
TEST_F(FreshTest, ASavedStreetsRoundIsToldOnce) {
    report(RUNNING);
    saveStreet("Roma", "2015-02-05 10:30:00.0");
    http_.takeRequests();
    struct Step {
        const char* newest;
        const char* banner;  // "" for none
    };
    const Step steps[] = {
        {"2015-02-05 10:42:00.0", ""},                         // 12 min after the pass told
        {"2015-02-05 11:11:00.0", ""},                         // 29 min after the latest minute seen
        {"2015-02-05 11:41:00.0", "Spazzaneve passato in Via Roma alle 11:41"},  // 30 min: a round of its own
    };
    std::string reply;
    http_.handle(Globals::proxyOrvaUrl, [&](const rt::HttpRequest&) {
        rt::HttpResponse response;
        response.status = 200;
        response.body = reply;
        return response;
    });
    std::size_t told = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.newest);
        reply = passes({step.newest});
        services_.advance(10 * 60000);
        EXPECT_EQ(app_->fresh->savedStreets()[0].lastSeen, step.newest) << "the list shows the latest";
        const auto& shown = services_.notifications().shown;
        if (*step.banner) {
            ASSERT_EQ(shown.size(), told + 1);
            EXPECT_EQ(shown.back().second, step.banner);
            ++told;
        } else {
            EXPECT_EQ(shown.size(), told);
        }
    }
}

TEST_F(FreshTest, AtMostTwentySavedStreetsAreWatched) {
    for (int i = 0; i < 25; ++i) saveStreet("Strada " + std::to_string(i));
    http_.reply(Globals::proxyOrvaUrl, "<search/>");
    http_.takeRequests();
    services_.advance(10 * 60000);
    for (int i = 0; i < 30; ++i) services_.advance(0);
    auto sent = sentNow();
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(sent.front(), "via=Strada 0, Via");
    EXPECT_EQ(sent.back(), "via=Strada 19, Via");
}

TEST_F(FreshTest, InTheBackgroundNothingIsAskedAndErrorsBackOff) {
    saveStreet("Roma");
    http_.replyStatus(Globals::proxyOrvaUrl, 503, "busy");
    http_.takeRequests();
    app_->deactivateHandler();
    services_.advance(3 * 3600000.0);
    EXPECT_TRUE(sentNow().empty());
    app_->activateHandler();
    services_.advance(0);
    EXPECT_EQ(sentNow(), std::vector<std::string>{"via=Roma, Via"}) << "overdue: at once";
    // 503: twice the interval, capped at ten minutes; the same cap again.
    for (int round = 0; round < 2; ++round) {
        services_.advance(10 * 60000 - 1);
        EXPECT_TRUE(sentNow().empty());
        services_.advance(1);
        EXPECT_EQ(sentNow().size(), 1u);
    }
    EXPECT_EQ(app_->myStreetsSchedule->failuresInARow(), 3);
}

// ---- Load ----

// One hour of a running app with five saved streets and the marker shown,
// against a service that answers every repeated request "not modified".
TEST_F(FreshTest, AnHourOfRequestsWithFiveSavedStreetsAndTheMarker) {
    report(RUNNING);
    for (const char* street : {"Po", "Emilia", "Verdi", "Garibaldi", "Mazzini"}) saveStreet(street);
    int conditional = 0;
    http_.handle(Globals::proxyOrvaUrl, [&](const rt::HttpRequest& r) {
        rt::HttpResponse response;
        if (!r.headers.empty()) {
            ++conditional;
            response.status = 304;
            return response;
        }
        response.status = 200;
        response.headers = {{"ETag", "\"" + r.fields[0].second + "\""}};
        response.body = r.fields[0].first == "zonecod" ? R"(<search><Event address="ROMA, VIA" idAddress="77"/></search>)"
                                                      : passes({"2015-02-05 10:30:00.0"});
        return response;
    });
    http_.reply(Globals::fusionQueryUrl,
                R"({"rows":[[{"geometry":{"type":"LineString","coordinates":[[10.1,44.1],[10.2,44.2]]}}]]})");
    openPanel();
    app_->showTormelloOnMap();
    services_.advance(0);
    http_.takeRequests();
    conditional = 0;
    for (int minute = 0; minute < 60; ++minute) services_.advance(60000);
    const auto sent = http_.takeRequests();
    // 120 positions (every 30 s) and 6 rounds of 5 streets.
    EXPECT_EQ(sent.size(), 150u);
    EXPECT_EQ(conditional, 150 - 5) << "all but each street's first";
}

}  // namespace
