// A start without the service's host: the map area says what is wrong and
// offers "Riprova", which asks for the configuration again and, once it
// comes, brings the map. On the virtual clock, the host scripted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppFixture.h"
#include "gmaps/Map.h"
#include "platform/headless/WebViewFake.h"
#include "zz/InitConfig.h"
#include "zz/OfflineMapNotice.h"

namespace {

const char* const CONFIG = R"(<main version="4.9"><province>
  <p id="1" nome="Reggio Emilia" lat="44.6983" lng="10.6312" listorder="20"/>
</province><service stopdelayhours="6"/></main>)";

class OfflineMapTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        holdConfig = false;
    }

    // An offline start, up to the map: the connection popup's "OK".
    void startOffline() {
        http().fail(Globals::configUrl, rt::HttpError::Io, "connection refused");
        startApp();
        advance(1);
        ASSERT_EQ(root->initConfig->state(), InitConfig::State::Offline);
        tap(root->findByPath("popupContainer/popupOneButton/cont_mc/ok_btn"));
        advance(2000);
        ASSERT_TRUE(root->gmap);
    }

    rt::MovieClipPtr notice() const {
        return root->gmap ? std::dynamic_pointer_cast<rt::MovieClip>(root->gmap->getChildByName("map_offline_mc"))
                          : nullptr;
    }
    std::string noticeText(const std::string& path) const {
        auto field = notice() ? std::dynamic_pointer_cast<rt::TextField>(notice()->findByPath(path)) : nullptr;
        return field ? field->text() : "<no " + path + ">";
    }
    rt::DisplayObjectPtr retryButton() const { return notice() ? notice()->findByPath("cont_mc/retry_btn") : nullptr; }
    bool pageOnScreen() const {
        auto view = services_webView();
        return view && view->stage() != nullptr;
    }
    std::shared_ptr<headless::WebViewFake> services_webView() const {
        return const_cast<OfflineMapTest*>(this)->services().webViews().last();
    }
    int configRequests() { return http().countRequests(Globals::configUrl); }
    bool spinnerShown() const { return root->myspinner && root->myspinner->parent(); }
};

TEST_F(OfflineMapTest, TheMapAreaSaysWhatIsWrong) {
    startOffline();
    ASSERT_TRUE(notice());
    EXPECT_TRUE(notice()->isVisibleOnStage());
    EXPECT_EQ(noticeText("cont_mc/title_txt"), "Mappa non disponibile");
    EXPECT_EQ(noticeText("cont_mc/desc_txt"),
              "Il servizio Tormello non risponde: controlla la connessione a internet e riprova.");
    EXPECT_EQ(noticeText("cont_mc/retry_btn/label_txt"), "Riprova");
    EXPECT_EQ(root->footerText(), "Dati non disponibili") << "the footer as before";

    // It covers the map area exactly, and everything in it stays inside.
    rt::Rect area = root->gmap->viewport();
    rt::Rect face = notice()->getChildByName("bg")->getBounds(nullptr);
    EXPECT_DOUBLE_EQ(face.x, area.x);
    EXPECT_DOUBLE_EQ(face.y, area.y);
    EXPECT_DOUBLE_EQ(face.width, area.width);
    EXPECT_DOUBLE_EQ(face.height, area.height);
    rt::Rect content = notice()->getChildByName("cont_mc")->getBounds(nullptr);
    EXPECT_GE(content.x, area.x);
    EXPECT_LE(content.right(), area.right());
    EXPECT_GE(content.y, area.y);
    EXPECT_LE(content.bottom(), area.bottom());

    // The empty page never comes over it: not at the ready event, not when
    // the map is shown again, not when a popup closes.
    EXPECT_TRUE(root->gmap->isBitmapMode());
    EXPECT_FALSE(pageOnScreen());
    root->showMap();
    root->openOneButtonPopup("x");
    root->closePopup();
    advance(1000);
    EXPECT_TRUE(root->gmap->isBitmapMode());
    EXPECT_FALSE(pageOnScreen());
    EXPECT_TRUE(notice()->isVisibleOnStage());
}

TEST_F(OfflineMapTest, RiprovaWhileTheHostIsStillDown) {
    startOffline();
    const int before = configRequests();
    http().fail(Globals::configUrl, rt::HttpError::Io, "connection refused", 300);
    tap(retryButton());
    EXPECT_EQ(configRequests(), before + 1);
    EXPECT_TRUE(spinnerShown());
    EXPECT_DOUBLE_EQ(retryButton()->alpha, 0.5);
    tap(retryButton());
    EXPECT_EQ(configRequests(), before + 1) << "one question at a time";

    advance(299);
    EXPECT_TRUE(root->offlineNotice->isAsking());
    advance(1);
    EXPECT_FALSE(root->offlineNotice->isAsking());
    EXPECT_FALSE(spinnerShown());
    EXPECT_DOUBLE_EQ(retryButton()->alpha, 1);
    EXPECT_EQ(noticeText("cont_mc/desc_txt"),
              "Il servizio Tormello non risponde ancora. Riprova tra qualche istante.");
    EXPECT_TRUE(Globals::isOfflineMode);
    EXPECT_TRUE(notice()->isVisibleOnStage());
    EXPECT_FALSE(pageOnScreen());

    // Not a configuration either: still offline.
    http().reply(Globals::configUrl, "<html>proxy error</html>");
    tap(retryButton());
    advance(1);
    EXPECT_TRUE(Globals::isOfflineMode);
    EXPECT_TRUE(notice());
}

// Whether the page had loaded while offline (the host's page may have been
// cached) or not, the map comes with its road layer: after the ready event
// of the first load, or as after a visit to the provider's pages.
TEST_F(OfflineMapTest, RiprovaBringsTheMapWhenTheHostIsBack) {
    struct Case {
        const char* what;
        bool loadedOffline;
        double layerAfterMs;  // from the configuration's answer
    };
    for (Case c : {Case{"page never loaded", false, 400}, Case{"page loaded offline", true, 2000}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        startOffline();
        auto view = services_webView();
        if (c.loadedOffline) {
            view->complete();
            advance(1000);
        }
        ASSERT_EQ(root->mapIsReady, c.loadedOffline);
        EXPECT_TRUE(root->gmap->isBitmapMode());
        const std::size_t loads = view->loads().size();
        services().webViews().takeStatements();
        http().reply(Globals::configUrl, CONFIG);
        http().takeRequests();
        tap(retryButton());
        advance(0);
        EXPECT_FALSE(Globals::isOfflineMode);
        EXPECT_EQ(Globals::hoursStopDelay, 6) << "the configuration that came";
        EXPECT_EQ(root->initConfig->state(), InitConfig::State::Done);
        EXPECT_FALSE(notice()) << "the notice is gone";
        EXPECT_FALSE(spinnerShown());
        EXPECT_EQ(view->loads().size(), loads + 1) << "the page asked again";
        bool statusAsked = false;
        for (const auto& r : http().requests())
            if (r.url == Globals::proxyOrvaLastReportUrl) statusAsked = true;
        EXPECT_TRUE(statusAsked) << "the footer's service status asked again";

        if (!c.loadedOffline) view->complete();
        auto layers = [&] {
            int n = 0;
            for (const auto& s : services().webViews().takeStatements())
                if (s.find("new google.maps.FusionTablesLayer") != std::string::npos) ++n;
            return n;
        };
        advance(c.layerAfterMs - 1);
        EXPECT_EQ(layers(), 0);
        advance(1);
        EXPECT_EQ(layers(), 1);
        advance(1000);
        EXPECT_TRUE(root->mapIsReady);
        EXPECT_FALSE(root->gmap->isBitmapMode()) << "the map is live";
        EXPECT_TRUE(pageOnScreen());
    }
}

TEST_F(OfflineMapTest, AStartWithTheHostHasNoNotice) {
    http().reply(Globals::configUrl, CONFIG);
    startApp();
    signUp();
    advance(1);
    advance(2000);
    ASSERT_TRUE(root->gmap);
    EXPECT_FALSE(notice());
    EXPECT_FALSE(root->offlineNotice);
}

}  // namespace
