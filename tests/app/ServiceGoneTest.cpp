// The service's host going away while the app runs: the map drawn stays on
// the screen and usable; once a request fails the stored-map strip says
// since when nothing came ("Ultimo dato noto: ...", "Riprova"), and an
// answer takes it away. On the virtual clock, the host scripted.
#include <gtest/gtest.h>

#include <string>

#include "app/AppFixture.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "platform/headless/WebViewFake.h"
#include "runtime/events/EventTypes.h"
#include "zz/OfflineMapNotice.h"
#include "zz/fresh/FreshStore.h"
#include "zz/fresh/FreshTexts.h"
#include "zz/fresh/RefreshSchedule.h"

namespace {

const char* const CONFIG = R"(<main version="4.9"><province>
  <p id="1" nome="Reggio Emilia" lat="44.6983" lng="10.6312" listorder="20"/>
</province><service stopdelayhours="6"/></main>)";
const char* const REPORT = R"(<lastreport start="2015-02-05 06:00:00" stop=""><Event/></lastreport>)";
const char* const ROMA = "T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3";
constexpr double MINUTE = 60000;

class ServiceGoneTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        holdConfig = false;
    }

    // A start with the host, to the live map and its first status answer.
    void startOnline() {
        http().reply(Globals::configUrl, CONFIG);
        http().reply(Globals::proxyOrvaLastReportUrl, REPORT);
        ASSERT_NO_FATAL_FAILURE(toTheReadyMap());
        ASSERT_FALSE(Globals::isOfflineMode);
        answeredAt = rt::Date::now();
        full = root->gmap->viewport();
        ASSERT_FALSE(strip()) << "nothing over a map whose service answers";
    }

    void hostGone(double latencyMs = 0) {
        http().fail(Globals::proxyOrvaLastReportUrl, rt::HttpError::Io, "connection refused", latencyMs);
        http().fail(Globals::proxyOrvaUrl, rt::HttpError::Io, "connection refused", latencyMs);
    }
    void hostBack(double latencyMs = 0) {
        http().reply(Globals::proxyOrvaLastReportUrl, REPORT, latencyMs);
        http().reply(Globals::proxyOrvaUrl, R"(<search><Event serviceEnd="2015-02-05 10:30:00.0"/></search>)",
                     latencyMs);
    }
    // The app comes back to the front, which asks the status again.
    void activate() {
        rt::Event e(rt::EventType::ACTIVATE);
        stage().dispatchEvent(e);
    }
    void tapRoad() {
        root->gmap->currentClickedLayerData = ROMA;
        rt::Event clicked(MapsEvents::FUSION_LAYER_CLICKED);
        root->fusionClicked(clicked);
    }

    std::shared_ptr<headless::WebViewFake> view() { return services().webViews().last(); }
    rt::MovieClipPtr strip() const {
        return root->gmap ? std::dynamic_pointer_cast<rt::MovieClip>(root->gmap->getChildByName("map_offline_mc"))
                          : nullptr;
    }
    std::string stripText(const std::string& path) const {
        auto field = strip() ? std::dynamic_pointer_cast<rt::TextField>(strip()->findByPath(path)) : nullptr;
        return field ? field->text() : "<no " + path + ">";
    }
    rt::DisplayObjectPtr retryButton() const { return strip() ? strip()->findByPath("cont_mc/retry_btn") : nullptr; }
    bool spinnerShown() const { return root->myspinner && root->myspinner->parent(); }
    double stripHeight() const { return strip()->getChildByName("bg")->getBounds(nullptr).height; }

    rt::Date answeredAt;
    rt::Rect full;
};

TEST_F(ServiceGoneTest, AFailedStatusRequestPutsTheStripOverTheMapDrawn) {
    startOnline();
    advance(20 * MINUTE);
    hostGone(1000);
    activate();
    advance(999);
    EXPECT_FALSE(strip()) << "not before the request has failed";
    advance(1);
    ASSERT_TRUE(strip());
    EXPECT_TRUE(root->offlineNotice->isOverLiveMap());
    // The time of the service's last answer, twenty minutes ago.
    EXPECT_EQ(stripText("cont_mc/title_txt"), FreshTexts::lastKnown(answeredAt, rt::Date::now()));
    EXPECT_NE(stripText("cont_mc/title_txt"), FreshTexts::lastKnown(rt::Date::now(), rt::Date::now()));
    EXPECT_EQ(stripText("cont_mc/retry_btn/label_txt"), "Riprova");
    ASSERT_TRUE(strip()->findByPath("cont_mc/desc_txt"));
    EXPECT_FALSE(strip()->findByPath("cont_mc/desc_txt")->visible) << "the strip, not the notice";
    // The map stays as drawn, live and on the screen, under the strip.
    EXPECT_FALSE(Globals::isOfflineMode);
    EXPECT_FALSE(root->gmap->holdOffPage);
    EXPECT_TRUE(view()->stage() != nullptr);
    EXPECT_TRUE(root->gmap->localPage.empty());
    EXPECT_DOUBLE_EQ(root->gmap->viewport().y, full.y + stripHeight());
    EXPECT_DOUBLE_EQ(root->gmap->viewport().bottom(), full.bottom());

    // More failures leave one strip as it is.
    activate();
    advance(1000);
    int strips = 0;
    for (const auto& child : root->gmap->children()) strips += child->name == "map_offline_mc";
    EXPECT_EQ(strips, 1);
    EXPECT_DOUBLE_EQ(root->gmap->viewport().y, full.y + stripHeight());

    // The next answer takes it away and gives the page its whole area.
    hostBack();
    activate();
    advance(0);
    EXPECT_FALSE(strip());
    EXPECT_FALSE(root->offlineNotice->isOverLiveMap());
    EXPECT_DOUBLE_EQ(root->gmap->viewport().y, full.y);
    EXPECT_DOUBLE_EQ(root->gmap->viewport().height, full.height);
}

TEST_F(ServiceGoneTest, RiprovaAsksTheStatusAgain) {
    startOnline();
    hostGone();
    activate();
    advance(0);
    ASSERT_TRUE(strip());
    const std::string age = stripText("cont_mc/title_txt");

    // Still down: the strip stays, as it was.
    hostGone(500);
    http().takeRequests();
    tap(retryButton());
    EXPECT_EQ(http().countRequests(Globals::proxyOrvaLastReportUrl), 1);
    EXPECT_EQ(http().countRequests(Globals::configUrl), 0) << "the map needs no configuration again";
    EXPECT_DOUBLE_EQ(retryButton()->alpha, 0.5);
    EXPECT_TRUE(spinnerShown());
    tap(retryButton());
    EXPECT_EQ(http().countRequests(Globals::proxyOrvaLastReportUrl), 1) << "a second tap while asking";
    advance(499);
    EXPECT_TRUE(spinnerShown());
    advance(1);
    ASSERT_TRUE(strip());
    EXPECT_EQ(stripText("cont_mc/title_txt"), age);
    EXPECT_DOUBLE_EQ(retryButton()->alpha, 1);
    EXPECT_FALSE(spinnerShown());

    // Back: the answer takes the strip away.
    hostBack(500);
    tap(retryButton());
    advance(499);
    EXPECT_TRUE(strip());
    advance(1);
    EXPECT_FALSE(strip());
    EXPECT_FALSE(spinnerShown());
    EXPECT_DOUBLE_EQ(root->gmap->viewport().y, full.y);
    EXPECT_EQ(root->footerText(), Globals::txt_InServizio);
}

// The passage the user asks for fails the same way; the card still shows
// what is stored, and the next passage answered takes the strip away.
TEST_F(ServiceGoneTest, AFailedPassageRequestPutsTheStripAndAnAnswerTakesItAway) {
    startOnline();
    hostGone();
    tapRoad();
    advance(0);
    ASSERT_TRUE(strip());
    root->closePopup();
    hostBack();
    tapRoad();
    advance(0);
    EXPECT_FALSE(strip());
}

// What is asked again in the background counts too: a saved street's
// passage asked every ten minutes.
TEST_F(ServiceGoneTest, TheSavedStreetsAskedInTheBackgroundSaySoToo) {
    RefreshSchedule::randomSource = [] { return 0.0; };
    startOnline();
    root->fresh->saveStreet({"Roma", "Via", "Z3", "1.5", "2015-02-05 10:30:00.0"}, rt::Date::now());
    hostGone();
    http().takeRequests();
    for (int i = 0; i < 10 && http().countRequests(Globals::proxyOrvaUrl) == 0; ++i) advance(MINUTE);
    ASSERT_EQ(http().countRequests(Globals::proxyOrvaUrl), 1) << "the saved street asked again";
    EXPECT_TRUE(strip()) << "its failure says so";
    hostBack();
    http().takeRequests();
    for (int i = 0; i < 20 && http().countRequests(Globals::proxyOrvaUrl) == 0; ++i) advance(MINUTE);
    ASSERT_EQ(http().countRequests(Globals::proxyOrvaUrl), 1) << "asked again after its back-off";
    EXPECT_FALSE(strip()) << "its answer takes the strip away";
    RefreshSchedule::randomSource = nullptr;
}

TEST_F(ServiceGoneTest, NoStripBeforeTheMapIsDrawn) {
    http().reply(Globals::configUrl, CONFIG);
    http().fail(Globals::proxyOrvaLastReportUrl, rt::HttpError::Io, "connection refused");
    startApp();
    signUp();
    advance(1);
    ASSERT_TRUE(root->gmap);
    ASSERT_FALSE(root->mapIsReady);
    root->CallKalvetWS();
    advance(0);
    EXPECT_FALSE(strip());
    EXPECT_FALSE(root->offlineNotice);
}

}  // namespace
