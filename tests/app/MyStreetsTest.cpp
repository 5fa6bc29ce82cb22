// Saved streets: the star on the card, the list "Le mie strade" from the
// info menu and the toolbar, and the repeated check that tells of a new
// passage with a banner and a desktop notification. The whole app on the
// virtual clock, the fleet proxy scripted per street.
#include <gtest/gtest.h>

#include <map>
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
#include "runtime/time/Clock.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/Globals.h"
#include "zz/InfoMain.h"
#include "zz/MieStrade.h"
#include "zz/SearchBar.h"
#include "zz/SqlDb.h"
#include "zz/fresh/FreshStore.h"
#include "zz/fresh/RefreshSchedule.h"
#include "zz/mystreets/MyStreetTexts.h"

namespace {

using headless::HttpClientScripted;

rt::Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return rt::Date::fromLocal(y, mo - 1, d, h, mi, s);
}

const char* const ROMA = "T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3";
const char* const PO = "T40%7CPo%7Cx%7C7%7CVia%7CZ1";
constexpr double TEN_MINUTES = 600000;

std::string passes(const std::string& address, const std::vector<std::string>& ends) {
    std::string xml = "<search>";
    for (const auto& e : ends) xml += R"(<Event serviceEnd=")" + e + R"(" address=")" + address + R"("/>)";
    return xml + "</search>";
}

std::string fieldOf(const rt::HttpRequest& r, const std::string& name) {
    for (const auto& [k, v] : r.fields)
        if (k == name) return v;
    return "";
}

// The app on 5 February 2015 at 11:00, registered, its main screen built.
// The proxy answers each street from `replies` (by its `via` value), or
// with the status in `statuses`.
class MyStreetsTest : public ::testing::Test {
protected:
    MyStreetsTest()
        : services_([] {
              headless::TestServicesOptions o;
              o.wallStartMs = local(2015, 2, 5, 11, 0).time();
              o.startFrames = false;
              return o;
          }()) {}

    void SetUp() override {
        Globals::reset();
        RefreshSchedule::randomSource = [] { return 0.0; };
        services_.setHttp(&http_);
        rt::ClipLibrary::instance().load();
        http_.handle(Globals::configUrl, [](const rt::HttpRequest&) { return rt::HttpResponse{}; }, 1e12);
        http_.handle(Globals::proxyOrvaUrl, [this](const rt::HttpRequest& r) {
            const std::string via = fieldOf(r, "via");
            rt::HttpResponse res;
            if (auto s = statuses.find(via); s != statuses.end()) {
                res.status = s->second;
                res.error = rt::HttpError::Io;
                return res;
            }
            res.status = 200;
            auto it = replies.find(via);
            res.body = it != replies.end() ? it->second : "<search/>";
            return res;
        });
        start();
    }

    void TearDown() override {
        stop();
        RefreshSchedule::randomSource = nullptr;
        Globals::reset();
    }

    // Starts the app (again, on the same storage, as after a restart).
    void start() {
        app_ = Tormello::create();
        services_.stage().addChild(app_);
        startedAt_ = services_.clock().now();
        app_->sqlDb->saveUserData("provincia_id", "1");
        app_->checkFacebook();
        services_.advance(0);
        app_->closePopup();
        http_.takeRequests();
    }
    void stop() {
        if (app_) services_.stage().removeChild(app_);
        app_.reset();
    }

    // To `ms` after the app started.
    void advanceTo(double ms) { services_.advance(startedAt_ + ms - services_.clock().now()); }

    void tapRoad(const std::string& data) {
        app_->gmap->currentClickedLayerData = data;
        rt::Event clicked(MapsEvents::FUSION_LAYER_CLICKED);
        app_->fusionClicked(clicked);
        services_.advance(0);
    }
    rt::MovieClipPtr star() const {
        return app_->fusionPopup ? std::dynamic_pointer_cast<rt::MovieClip>(app_->fusionPopup->findByPath("cont_mc/star_btn"))
                                 : nullptr;
    }
    void tap(const rt::DisplayObjectPtr& object) {
        ASSERT_TRUE(object);
        rt::Rect r = object->getBounds(nullptr);
        services_.stage().pointerDown(r.x + r.width / 2, r.y + r.height / 2);
        services_.stage().pointerUp(r.x + r.width / 2, r.y + r.height / 2);
    }
    // Opens the street's card and stars it.
    void save(const std::string& data) {
        tapRoad(data);
        tap(star());
        app_->closePopup();
    }

    // The `via` values asked since the last call.
    std::vector<std::string> asked() {
        std::vector<std::string> out;
        for (auto& r : http_.takeRequests())
            if (r.url == Globals::proxyOrvaUrl && !fieldOf(r, "via").empty()) out.push_back(fieldOf(r, "via"));
        return out;
    }
    std::vector<std::string> notified() {
        std::vector<std::string> out;
        for (auto& [title, body] : services_.notifications().take()) out.push_back(title + ": " + body);
        return out;
    }
    std::string bannerText() const {
        if (!app_->banner || !app_->banner->visible) return "";
        auto field = std::dynamic_pointer_cast<rt::TextField>(app_->banner->getChildByName("label_txt"));
        return field ? field->text() : "<no label>";
    }
    // The first object of that name under `from`, depth first.
    static rt::DisplayObjectPtr findNamed(const rt::DisplayObjectPtr& from, const std::string& name) {
        auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
        if (!c) return nullptr;
        for (const auto& child : c->children()) {
            if (child && child->name == name) return child;
            if (auto found = findNamed(child, name)) return found;
        }
        return nullptr;
    }
    static std::string textIn(const rt::DisplayObjectPtr& from, const std::string& path) {
        auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
        auto t = c ? std::dynamic_pointer_cast<rt::TextField>(c->findByPath(path)) : nullptr;
        return t ? t->text() : "<no field " + path + ">";
    }

    std::map<std::string, std::string> replies{
        {"Roma, Via", passes("Roma, Via", {"2015-02-05 10:30:00.0", "2015-02-05 08:10:00.0"})},
        {"Po, Via", passes("Po, Via", {"2015-02-05 09:00:00.0"})},
    };
    std::map<std::string, int> statuses;
    headless::TestServices services_;
    HttpClientScripted http_{services_.clock()};
    std::shared_ptr<Tormello> app_;
    double startedAt_ = 0;
};

// ---- The star ----

TEST_F(MyStreetsTest, StarSavesAndUnsavesAndTheChoiceOutlivesARestart) {
    tapRoad(ROMA);
    ASSERT_TRUE(star());
    EXPECT_EQ(star()->currentLabel(), "off");
    tap(star());
    EXPECT_EQ(star()->currentLabel(), "on");
    ASSERT_EQ(app_->fresh->savedStreets().size(), 1u);
    const SavedStreet saved = app_->fresh->savedStreets()[0];
    EXPECT_EQ(saved.label(), "Via Roma");
    EXPECT_EQ(saved.zoneCode, "Z3");
    EXPECT_EQ(saved.frequency, "1.5");
    EXPECT_EQ(saved.lastSeen, "2015-02-05 10:30:00.0") << "what the card showed is no news";

    stop();
    start();
    tapRoad(ROMA);
    ASSERT_TRUE(star());
    EXPECT_EQ(star()->currentLabel(), "on") << "kept in the database across the restart";
    tap(star());
    EXPECT_EQ(star()->currentLabel(), "off");
    EXPECT_TRUE(app_->fresh->savedStreets().empty());
    app_->closePopup();
    tapRoad(PO);
    EXPECT_EQ(star()->currentLabel(), "off") << "each street its own star";
}

TEST_F(MyStreetsTest, StarSitsInTheRoomTheTitleLeaves) {
    tapRoad(ROMA);
    auto title = findNamed(app_->fusionPopup, "street_txt");
    ASSERT_TRUE(title);
    rt::Rect s = star()->getBounds(nullptr);
    auto box = app_->fusionPopup->findByPath("cont_mc/bg");
    ASSERT_TRUE(box);
    rt::Rect b = box->getBounds(nullptr);
    EXPECT_LE(s.x + s.width, b.x + b.width) << "inside the card";
    EXPECT_GT(s.x, b.x + b.width / 2) << "at the right";
    rt::Rect t = title->getBounds(nullptr);
    EXPECT_LE(t.x + t.width, s.x + 1) << "clear of the title";
}

// ---- The list ----

TEST_F(MyStreetsTest, ListShowsEachSavedStreetWithItsLastPassageAndAge) {
    save(ROMA);
    save(PO);
    advanceTo(45 * 60000.0 - 1);  // 11:44:59.999, the checks answering the same
    app_->goSection(nullptr, "mie_strade", nullptr, "", false);
    auto page = app_->screenMieStrade;
    ASSERT_TRUE(page && page->isBuilt());
    ASSERT_EQ(page->rows().size(), 2u);
    const std::vector<std::vector<std::string>> expected = {
        {"Via Roma", "Ultimo passaggio: 05/02/2015 ore 10:30", "1 ora fa"},
        {"Via Po", "Ultimo passaggio: 05/02/2015 ore 09:00", "2 ore fa"},
    };
    auto content = page->touchList()->content();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string row = "row_" + std::to_string(i);
        EXPECT_EQ(textIn(content, row + "/name_txt"), expected[i][0]);
        EXPECT_EQ(textIn(content, row + "/passage_txt"), expected[i][1]);
        EXPECT_EQ(textIn(content, row + "/age_txt"), expected[i][2]);
    }
    EXPECT_EQ(textIn(page->header(), "label_txt"), "Le mie strade");
}

TEST_F(MyStreetsTest, ListSaysSoWithoutSavedStreetsOrPassages) {
    app_->goSection(nullptr, "mie_strade", nullptr, "", false);
    auto content = app_->screenMieStrade->touchList()->content();
    EXPECT_TRUE(app_->screenMieStrade->rows().empty());
    EXPECT_NE(textIn(content, "mie_strade_empty/label_txt").find("Nessuna strada salvata"), std::string::npos);

    // A street the service knows no passage of.
    replies["Roma, Via"] = "<search/>";
    save(ROMA);
    app_->goSection(nullptr, "mie_strade", nullptr, "", false);
    content = app_->screenMieStrade->touchList()->content();
    EXPECT_EQ(textIn(content, "row_0/passage_txt"), MyStreetTexts::NO_PASSAGE);
    EXPECT_EQ(textIn(content, "row_0/age_txt"), "");
}

TEST_F(MyStreetsTest, InfoMenuEntryFollowsTheMenusOwnAndLaysTheListOver) {
    for (const char* email : {"", "anna@example.it"}) {
        SCOPED_TRACE(email);
        if (*email) app_->sqlDb->saveUserData("email", email);
        app_->goSection(nullptr, "info", nullptr, "", false);
        auto info = app_->screenInfo;
        auto menu = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(info->touchList()->content());
        const std::size_t shown = info->entries().size();
        auto before = menu->findByPath("btn_" + std::to_string(shown - 1));
        auto entry = std::dynamic_pointer_cast<rt::MovieClip>(menu->findByPath("btn_" + std::to_string(shown)));
        ASSERT_TRUE(before && entry);
        EXPECT_EQ(textIn(before, "label_txt"), "Invia un commento");
        EXPECT_EQ(textIn(entry, "label_txt"), "Le mie strade") << "after the menu's own entries";
        EXPECT_EQ(entry->y, before->y + 112) << "one place below";
        EXPECT_FALSE(menu->findByPath("btn_" + std::to_string(shown + 1)));
        info->touchList()->setScrollPosition(info->touchList()->maxScroll());
        tap(entry);
        ASSERT_TRUE(app_->screenMieStrade);
        EXPECT_EQ(app_->currentSection, "mie_strade");
        EXPECT_EQ(app_->screenInfo->parent(), app_->contentContainer.get()) << "the menu stays under it";
        EXPECT_EQ(app_->screenMieStrade->x, Globals::containerW) << "it slides in from the right";
        services_.advance(400);
        EXPECT_EQ(app_->screenMieStrade->x, 0);
        // Its back arrow slides it out again, uncovering the menu.
        tap(app_->screenMieStrade->header()->findByPath("btn_back"));
        services_.advance(400);
        EXPECT_FALSE(app_->screenMieStrade->parent());
        EXPECT_EQ(app_->screenInfo->parent(), app_->contentContainer.get());
    }
}

TEST_F(MyStreetsTest, ToolbarButtonOpensTheListWhoseBackReturnsToTheMap) {
    save(ROMA);
    auto button = app_->toolbar->searchToolbar->getChildByName("mystreets_btn");
    ASSERT_TRUE(button);
    tap(button);
    ASSERT_TRUE(app_->screenMieStrade);
    EXPECT_EQ(app_->currentSection, "mie_strade");
    EXPECT_FALSE(app_->toolbar->visible) << "the page replaces the map";
    tap(app_->screenMieStrade->header()->findByPath("btn_back"));
    EXPECT_EQ(app_->currentSection, "mappa");
    EXPECT_TRUE(app_->toolbar->visible);

    // A tap on a saved street shows it on the map.
    tap(button);
    tap(findNamed(app_->screenMieStrade, "row_0"));
    EXPECT_EQ(app_->currentSection, "mappa");
    EXPECT_EQ(textIn(app_->toolbar->searchToolbar, "label_txt"), "Via Roma");
}

// ---- The repeated check ----

TEST_F(MyStreetsTest, EachSavedStreetIsAskedAgainEveryTenMinutesOneAtATime) {
    save(ROMA);
    save(PO);
    asked();
    http_.setDefaultLatency(200);
    advanceTo(TEN_MINUTES - 1);
    EXPECT_TRUE(asked().empty()) << "not before ten minutes";
    advanceTo(TEN_MINUTES);
    EXPECT_EQ(asked(), std::vector<std::string>{"Roma, Via"}) << "one request at a time";
    advanceTo(TEN_MINUTES + 199);
    EXPECT_TRUE(asked().empty());
    advanceTo(TEN_MINUTES + 200);
    EXPECT_EQ(asked(), std::vector<std::string>{"Po, Via"}) << "the next once the first answered";
    // The next round ten minutes after the last answer.
    advanceTo(TEN_MINUTES + 400 + TEN_MINUTES - 1);
    EXPECT_TRUE(asked().empty());
    advanceTo(TEN_MINUTES + 400 + TEN_MINUTES);
    EXPECT_EQ(asked(), std::vector<std::string>{"Roma, Via"});
}

TEST_F(MyStreetsTest, TheIntervalAndTheNumberOfStreetsAreSettings) {
    // Taken at start: the app starts again with the settings changed.
    stop();
    Globals::myStreetsRefreshMinutes = 5;
    Globals::myStreetsMaxWatched = 2;
    start();
    for (const char* data : {ROMA, PO, "T50%7CEmilia%7Cx%7C7%7CVia%7CZ1"}) save(data);
    asked();
    advanceTo(5 * 60000.0 - 1);
    EXPECT_TRUE(asked().empty());
    advanceTo(5 * 60000.0);
    EXPECT_EQ(asked(), (std::vector<std::string>{"Roma, Via", "Po, Via"})) << "at most two, the first saved";
}

TEST_F(MyStreetsTest, AtMostTwentyStreetsAreAsked) {
    for (int i = 0; i < 25; ++i) {
        const std::string name = "Strada" + std::to_string(i);
        app_->fresh->saveStreet({name, "Via", "Z1", "7", ""}, rt::Date::now());
    }
    advanceTo(TEN_MINUTES);
    auto streets = asked();
    ASSERT_EQ(streets.size(), 20u);
    EXPECT_EQ(streets.front(), "Strada0, Via");
    EXPECT_EQ(streets.back(), "Strada19, Via");
}

TEST_F(MyStreetsTest, NewPassageShowsABannerAndNotifiesOnce) {
    save(ROMA);
    save(PO);
    notified();
    // The plow clears Via Roma again at 11:05; Via Po stays as it was.
    replies["Roma, Via"] = passes("Roma, Via", {"2015-02-05 11:05:00.0", "2015-02-05 10:30:00.0"});
    advanceTo(TEN_MINUTES);
    EXPECT_EQ(bannerText(), "Spazzaneve passato in Via Roma alle 11:05");
    EXPECT_EQ(notified(), std::vector<std::string>{"Tormello: Spazzaneve passato in Via Roma alle 11:05"});
    EXPECT_EQ(app_->fresh->savedStreets()[0].lastSeen, "2015-02-05 11:05:00.0");
    // The banner lies over everything the app shows.
    EXPECT_EQ(app_->getChildIndex(app_->banner.get()), app_->numChildren() - 1);

    // The same passage at the next round is no news.
    advanceTo(3 * TEN_MINUTES);
    EXPECT_TRUE(notified().empty());
}

TEST_F(MyStreetsTest, OnlyALaterRoundCountsAsANewPassage) {
    struct Case {
        const char* reply;  // Via Roma's newest serviceEnd at the check
        bool news;
    };
    const Case cases[] = {
        {"2015-02-05 10:30:00.0", false},  // the one saved
        {"2015-02-05 10:30:42.5", false},  // the same pass, other seconds
        {"2015-02-05 10:29:00.0", false},  // earlier
        {"2015-02-05 10:31:00.0", false},  // the same round, at a later minute
        {"2015-02-05 10:59:59.0", false},  // still under half an hour
        {"2015-02-05 11:00:00.0", true},   // a round of its own
        {"not a date", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        app_->fresh->removeStreet("Roma", "Via");
        replies["Roma, Via"] = passes("Roma, Via", {"2015-02-05 10:30:00.0"});
        save(ROMA);
        notified();
        replies["Roma, Via"] = passes("Roma, Via", {c.reply});
        services_.advance(TEN_MINUTES);
        EXPECT_EQ(notified().size(), c.news ? 1u : 0u);
    }
}

TEST_F(MyStreetsTest, NewestPassageWhateverTheReplysOrder) {
    pugi::xml_document reply;
    reply.load_string(passes("Roma, Via", {"2015-02-05 08:10:00.0", "2015-02-05 10:30:00.0", "x"}).c_str());
    EXPECT_EQ(MyStreetTexts::newestServiceEnd(reply), "2015-02-05 10:30:00.0");
}

TEST_F(MyStreetsTest, StreetSavedWithNoPassKnownTellsOnlyOfThisServicesPasses) {
    // The status: the service began at 06:00.
    http_.reply(Globals::proxyOrvaLastReportUrl, R"(<lastreport start="2015-02-05 06:00:00" stop=""><Event/></lastreport>)");
    app_->CallKalvetWS();
    services_.advance(0);
    struct Case {
        const char* pass;
        bool news;
    };
    const Case cases[] = {
        {"2015-02-05 05:59:00.0", false},  // the night before the service
        {"2015-02-05 06:00:00.0", true},   // its first minute
        {"2015-02-05 10:45:00.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        app_->fresh->removeStreet("Roma", "Via");
        app_->fresh->saveStreet({"Roma", "Via", "Z3", "1.5", ""}, rt::Date::now());
        replies["Roma, Via"] = passes("Roma, Via", {c.pass});
        notified();
        services_.advance(TEN_MINUTES);
        EXPECT_EQ(notified().size(), c.news ? 1u : 0u);
        EXPECT_EQ(app_->fresh->savedStreets()[0].lastSeen, c.pass) << "known from now on either way";
    }
}

TEST_F(MyStreetsTest, StreetUnsavedBeforeItsAnswerGivesNoBanner) {
    save(ROMA);
    notified();
    replies["Roma, Via"] = passes("Roma, Via", {"2015-02-05 11:05:00.0"});
    http_.setDefaultLatency(100);
    advanceTo(TEN_MINUTES);
    app_->fresh->removeStreet("Roma", "Via");
    advanceTo(TEN_MINUTES + 100);
    EXPECT_TRUE(notified().empty());
    EXPECT_EQ(bannerText(), "");
}

TEST_F(MyStreetsTest, BannerFadesAfterFourSeconds) {
    app_->showBanner("Spazzaneve passato in Via Roma alle 10:30");
    const double shownAt = services_.clock().now();
    ASSERT_TRUE(app_->banner->visible);
    services_.advance(shownAt + 3999 - services_.clock().now());
    EXPECT_EQ(app_->banner->alpha, 1) << "not yet fading";
    services_.advance(shownAt + 4399 - services_.clock().now());
    EXPECT_LT(app_->banner->alpha, 1) << "fading";
    EXPECT_TRUE(app_->banner->visible) << "the fade takes 0.4 s from 4 s on";
    services_.advance(1);
    EXPECT_FALSE(app_->banner->visible) << "gone 0.4 s after the fade began";

    // A second banner while one is shown starts its four seconds again.
    app_->showBanner("uno");
    services_.advance(3000);
    app_->showBanner("due");
    services_.advance(3000);
    EXPECT_EQ(bannerText(), "due");
    EXPECT_EQ(app_->banner->alpha, 1);
}

TEST_F(MyStreetsTest, TappingTheBannerOpensTheList) {
    app_->showBanner("Spazzaneve passato in Via Roma alle 10:30");
    tap(app_->banner);
    EXPECT_EQ(bannerText(), "");
    EXPECT_EQ(app_->currentSection, "mie_strade");
}

TEST_F(MyStreetsTest, ServiceInTroubleStopsTheRoundAndBacksOff) {
    // A two-minute check shows the doubling under the ten-minute cap.
    stop();
    Globals::myStreetsRefreshMinutes = 2;
    start();
    save(ROMA);
    save(PO);
    asked();
    constexpr double MINUTE = 60000;
    struct Step {
        double at;   // minutes after the start
        int status;  // Via Roma's answer
        std::vector<std::string> asked;
    };
    // No jitter here (its random share is fixed at 0).
    const Step steps[] = {
        {2, 503, {"Roma, Via"}},   // the round stops at the failure
        {6, 429, {"Roma, Via"}},   // four minutes later
        {14, 500, {"Roma, Via"}},  // eight
        {24, 0, {"Roma, Via", "Po, Via"}},  // capped at ten; answered, the whole round
        {26, 0, {"Roma, Via", "Po, Via"}},  // the interval again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        if (step.status) statuses["Roma, Via"] = step.status;
        else statuses.clear();
        advanceTo(step.at * MINUTE - 1);
        EXPECT_TRUE(asked().empty()) << "not yet";
        advanceTo(step.at * MINUTE);
        EXPECT_EQ(asked(), step.asked);
    }
}

TEST_F(MyStreetsTest, UnreadableReplyDoesNotStopTheRound) {
    save(ROMA);
    save(PO);
    asked();
    replies["Roma, Via"] = "not xml <";
    advanceTo(TEN_MINUTES);
    EXPECT_EQ(asked(), (std::vector<std::string>{"Roma, Via", "Po, Via"}));
    advanceTo(2 * TEN_MINUTES - 1);
    EXPECT_TRUE(asked().empty()) << "no back-off for a reply that only cannot be read";
    advanceTo(2 * TEN_MINUTES);
    EXPECT_EQ(asked().size(), 2u);
}

TEST_F(MyStreetsTest, NoChecksWhileTheAppIsInTheBackground) {
    save(ROMA);
    asked();
    app_->deactivateHandler(nullptr);
    advanceTo(3 * TEN_MINUTES);
    EXPECT_TRUE(asked().empty());
    app_->activateHandler(nullptr);
    services_.advance(0);
    EXPECT_EQ(asked(), std::vector<std::string>{"Roma, Via"}) << "the overdue check runs on return";
}

}  // namespace

namespace {

TEST_F(MyStreetsTest, PositionAskedMeanwhileLeavesTheStreetsAnswer) {
    save(ROMA);
    save(PO);
    asked();
    http_.setDefaultLatency(100);
    advanceTo(TEN_MINUTES);
    // The live snowplow's position goes out while Via Roma's answer is due.
    int positions = 0;
    app_->ws->watchPosition("Z3", [&](const KalvetWatchResult&) { ++positions; });
    advanceTo(TEN_MINUTES + 100);
    EXPECT_EQ(positions, 1);
    EXPECT_EQ(asked(), (std::vector<std::string>{"Roma, Via", "Po, Via"})) << "the round goes on";
}

}  // namespace

namespace {

TEST_F(MyStreetsTest, OpenListShowsTheNewPassWhenItComes) {
    save(ROMA);
    app_->goSection(nullptr, "mie_strade", nullptr, "", false);
    auto content = app_->screenMieStrade->touchList()->content();
    EXPECT_EQ(textIn(content, "row_0/passage_txt"), "Ultimo passaggio: 05/02/2015 ore 10:30");
    replies["Roma, Via"] = passes("Roma, Via", {"2015-02-05 11:05:00.0", "2015-02-05 10:30:00.0"});
    advanceTo(TEN_MINUTES);
    EXPECT_EQ(textIn(content, "row_0/passage_txt"), "Ultimo passaggio: 05/02/2015 ore 11:05");
    EXPECT_EQ(textIn(content, "row_0/age_txt"), "5 min fa");
}

}  // namespace
