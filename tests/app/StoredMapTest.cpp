// The road network's rows kept with their time while the host answers, and
// a start without the host that draws them on the page's own copy from the
// application directory, its age over the map, until "Riprova" brings the
// live page back. On the virtual clock, the host scripted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/AppFixture.h"
#include "UIWebView/UIWebView.h"
#include "gmaps/Map.h"
#include "platform/headless/ExtensionFake.h"
#include "platform/headless/WebViewFake.h"
#include "runtime/services/Files.h"
#include "zz/InitConfig.h"
#include "zz/OfflineMapNotice.h"
#include "zz/fresh/FreshTexts.h"
#include "zz/fresh/StoredRoads.h"

namespace {

const char* const CONFIG = R"(<main version="4.9"><province>
  <p id="1" nome="Reggio Emilia" lat="44.6983" lng="10.6312" listorder="20"/>
</province><service stopdelayhours="6"/>
<fusion mainCiclovieFusionId="1hostRoadTable000000000000000000000000000"/></main>)";

const nlohmann::json COLUMNS = {"location", "trunk_code", "street", "notes", "frequency", "street_type", "zone_code"};

nlohmann::json network(const std::string& street) {
    nlohmann::json line = {{"type", "LineString"}};
    line["coordinates"] = nlohmann::json::array({nlohmann::json::array({10.63, 44.69}), nlohmann::json::array({10.64, 44.70})});
    nlohmann::json row = nlohmann::json::array({nlohmann::json{{"geometry", line}}, "T1", street, "", "1.5", "Via", "Z3"});
    nlohmann::json reply = {{"kind", "fusiontables#sqlresponse"}, {"columns", COLUMNS}};
    reply["rows"] = nlohmann::json::array({row});
    return reply;
}

constexpr double REPLY_MS = 500;
const char* const FEED = "javascript: google.maps.feedStoredRows(";

class StoredMapTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        holdConfig = false;
    }

    // The host answers: the configuration, and the network after REPLY_MS.
    void scriptHost(const std::string& street = "Roma") {
        http().reply(Globals::configUrl, CONFIG);
        http().reply(Globals::proxyOrvaLastReportUrl, R"(<lastreport start="2015-02-05 06:00:00" stop=""/>)");
        http().handle(
            Globals::fusionQueryUrl,
            [this, street](const rt::HttpRequest& r) {
                rt::HttpResponse res;
                if (r.url != Map::fusionAddress(Map::roadNetworkQuery())) {
                    res.status = 404;
                    return res;
                }
                ++networkAsked;
                askedAt = rt::Date::now();
                res.status = 200;
                res.body = network(street).dump();
                return res;
            },
            REPLY_MS);
    }

    void startOnline() {
        scriptHost();
        toTheReadyMap();
    }

    // The same storage, a new app, and no host.
    void restartOffline() {
        stage().removeChild(root.get());
        root.reset();
        Globals::reset();
        http().forgetAll();
        http().takeRequests();
        services().webViews().takeStatements();
        http().fail(Globals::configUrl, rt::HttpError::Io, "connection refused");
        startApp();
        advance(1);
        ASSERT_EQ(root->initConfig->state(), InitConfig::State::Offline);
        tap(root->findByPath("popupContainer/popupOneButton/cont_mc/ok_btn"));
        advance(0);
        ASSERT_TRUE(root->gmap);
    }

    std::shared_ptr<headless::WebViewFake> view() { return services().webViews().last(); }
    std::string pageLoaded() {
        for (const auto& u : view()->loads())
            if (u.rfind("javascript:", 0) != 0) return u;
        return "";
    }
    rt::MovieClipPtr notice() const {
        return root->gmap ? std::dynamic_pointer_cast<rt::MovieClip>(root->gmap->getChildByName("map_offline_mc"))
                          : nullptr;
    }
    std::string noticeText(const std::string& path) const {
        auto field = notice() ? std::dynamic_pointer_cast<rt::TextField>(notice()->findByPath(path)) : nullptr;
        return field ? field->text() : "<no " + path + ">";
    }
    std::string localPage() {
        return "file://" + rt::Runtime::files().appPath(StoredRoads::LOCAL_PAGE);
    }

    int networkAsked = 0;
    rt::Date askedAt;
};

TEST_F(StoredMapTest, TheNetworkIsKeptWithTheTimeItArrived) {
    startOnline();
    EXPECT_EQ(networkAsked, 1);
    advance(REPLY_MS);
    StoredRoads store(root->sqlDb);
    auto kept = store.load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->columns, COLUMNS);
    EXPECT_EQ(kept->rows, network("Roma")["rows"]);
    EXPECT_EQ(kept->receivedAt.time(), askedAt.time() + static_cast<std::int64_t>(REPLY_MS));
}

// A reply replaces the rows kept; one that holds no rows keeps them.
TEST_F(StoredMapTest, EachReplyReplacesTheRowsAndABadOneKeepsThem) {
    startOnline();
    advance(REPLY_MS);
    StoredRoads store(root->sqlDb);
    const rt::Date t(1'000'000);
    ASSERT_TRUE(store.keep(network("Emilia"), t));
    struct Case {
        const char* what;
        nlohmann::json reply;
    };
    for (const Case& c : {Case{"no object", nlohmann::json::array()}, Case{"no rows", {{"columns", COLUMNS}}},
                          Case{"rows not a list", {{"columns", COLUMNS}, {"rows", "x"}}},
                          Case{"no columns", {{"rows", nlohmann::json::array()}}}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(store.keep(c.reply, rt::Date(2'000'000)));
        auto kept = store.load();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->rows[0][2], "Emilia");
        EXPECT_EQ(kept->receivedAt.time(), t.time());
    }
}

// The network is asked again only once the rows kept are a day old.
TEST_F(StoredMapTest, TheNetworkIsAskedAgainOnceADayOld) {
    startOnline();
    advance(REPLY_MS);
    StoredRoads store(root->sqlDb);
    const std::int64_t at = store.keptAt()->time();
    EXPECT_FALSE(store.due(rt::Date(at + StoredRoads::REFRESH_MS - 1)));
    EXPECT_TRUE(store.due(rt::Date(at + StoredRoads::REFRESH_MS)));
    root->keepRoadRows();
    advance(REPLY_MS);
    EXPECT_EQ(networkAsked, 1) << "fresh rows are not asked again";
}

TEST_F(StoredMapTest, AnOfflineStartDrawsTheStoredRowsOnTheLocalPage) {
    startOnline();
    advance(REPLY_MS);
    const rt::Date storedAt = *StoredRoads(root->sqlDb).keptAt();
    advance(60000);
    restartOffline();
    view()->complete();
    EXPECT_EQ(pageLoaded().rfind(localPage() + "?idprov=", 0), 0u) << pageLoaded();

    // The page is on the screen, under a strip with the rows' age.
    ASSERT_TRUE(notice());
    EXPECT_TRUE(root->offlineNotice->isOverStoredMap());
    EXPECT_EQ(noticeText("cont_mc/title_txt"), "Ultimo dato noto: oggi alle " + FreshTexts::clock(storedAt));
    EXPECT_EQ(noticeText("cont_mc/retry_btn/label_txt"), "Riprova");
    EXPECT_FALSE(root->gmap->holdOffPage);
    const rt::Rect face = notice()->getChildByName("bg")->getBounds(nullptr);
    const rt::Rect page = root->gmap->viewport();
    EXPECT_GT(face.height, 0);
    EXPECT_DOUBLE_EQ(page.y, face.y + face.height) << "the page starts under the strip";
    EXPECT_DOUBLE_EQ(page.width, face.width);
    rt::Rect button = notice()->findByPath("cont_mc/retry_btn")->getBounds(nullptr);
    rt::Rect age = notice()->findByPath("cont_mc/title_txt")->getBounds(nullptr);
    EXPECT_LE(button.bottom(), face.bottom());
    EXPECT_LE(button.right(), face.right());
    EXPECT_LE(age.right(), button.x) << "the age on one line, beside the button";
    EXPECT_LE(age.bottom(), face.bottom());
    EXPECT_LT(age.height, button.height) << "one line";

    // The rows go to the page before its first layer, once.
    advance(2000);
    auto statements = services().webViews().takeStatements();
    int feeds = 0, layerAt = -1, feedAt = -1;
    for (int i = 0; i < static_cast<int>(statements.size()); ++i) {
        const std::string& s = statements[i];
        if (s.rfind(FEED, 0) == 0) {
            ++feeds;
            feedAt = i;
            auto doc = nlohmann::json::parse(s.substr(std::string(FEED).size(), s.size() - std::string(FEED).size() - 2));
            EXPECT_EQ(doc["columns"], COLUMNS);
            EXPECT_EQ(doc["rows"], network("Roma")["rows"]);
        }
        if (layerAt < 0 && s.find("new google.maps.FusionTablesLayer") != std::string::npos) layerAt = i;
    }
    EXPECT_EQ(feeds, 1);
    ASSERT_GE(layerAt, 0);
    EXPECT_LT(feedAt, layerAt);
    EXPECT_EQ(networkAsked, 1) << "offline nothing is asked";

    // The page loaded again (back from the provider's pages) has lost them:
    // they go again, before its layer.
    root->reloadMap();
    EXPECT_EQ(view()->location().rfind(localPage(), 0), 0u);
    advance(2000);
    statements = services().webViews().takeStatements();
    ASSERT_GE(statements.size(), 2u);
    EXPECT_EQ(statements[0].rfind(FEED, 0), 0u);
    EXPECT_NE(statements[1].find("new google.maps.FusionTablesLayer"), std::string::npos);
}

TEST_F(StoredMapTest, WithoutStoredRowsTheNoticeStays) {
    scriptHost();
    startApp();
    restartOffline();
    EXPECT_EQ(pageLoaded().rfind(Globals::mapUrl, 0), 0u) << pageLoaded();
    ASSERT_TRUE(notice());
    EXPECT_FALSE(root->offlineNotice->isOverStoredMap());
    EXPECT_EQ(noticeText("cont_mc/title_txt"), "Mappa non disponibile");
    EXPECT_TRUE(root->gmap->holdOffPage);
    advance(2000);
    for (const auto& s : services().webViews().takeStatements()) EXPECT_NE(s.rfind(FEED, 0), 0u);
}

TEST_F(StoredMapTest, RiprovaBringsTheLivePageBackFromTheLocalOne) {
    startOnline();
    advance(REPLY_MS);
    restartOffline();
    view()->complete();
    advance(2000);
    const rt::Rect full = root->gmap->viewport();
    ASSERT_TRUE(root->offlineNotice->isOverStoredMap());
    const double strip = notice()->getChildByName("bg")->getBounds(nullptr).height;

    // Still down: the stored map stays, with its age, as it was.
    const rt::Rect button = notice()->findByPath("cont_mc/retry_btn")->getBounds(nullptr);
    http().fail(Globals::configUrl, rt::HttpError::Io, "connection refused");
    tap(notice()->findByPath("cont_mc/retry_btn"));
    advance(1);
    ASSERT_TRUE(notice());
    EXPECT_EQ(noticeText("cont_mc/title_txt").rfind("Ultimo dato noto: ", 0), 0u);
    const rt::Rect after = notice()->findByPath("cont_mc/retry_btn")->getBounds(nullptr);
    EXPECT_DOUBLE_EQ(after.x, button.x);
    EXPECT_DOUBLE_EQ(after.y, button.y);
    EXPECT_DOUBLE_EQ(after.height, button.height);
    EXPECT_TRUE(Globals::isOfflineMode);

    scriptHost("Emilia");
    const std::size_t loads = view()->loads().size();
    services().webViews().takeStatements();
    tap(notice()->findByPath("cont_mc/retry_btn"));
    advance(0);
    EXPECT_FALSE(Globals::isOfflineMode);
    EXPECT_FALSE(notice());
    ASSERT_GT(view()->loads().size(), loads);
    const std::string again = view()->loads()[loads];
    EXPECT_EQ(again.rfind(Globals::mapUrl + "?idprov=1", 0), 0u) << again;
    EXPECT_DOUBLE_EQ(root->gmap->viewport().y, full.y - strip) << "the page has the whole area again";
    advance(2000);
    int layers = 0;
    for (const auto& s : services().webViews().takeStatements()) {
        EXPECT_NE(s.rfind(FEED, 0), 0u) << "the live page asks the host itself";
        if (s.find("new google.maps.FusionTablesLayer") != std::string::npos) ++layers;
    }
    EXPECT_EQ(layers, 1);
    advance(REPLY_MS);
    EXPECT_EQ(StoredRoads(root->sqlDb).load()->rows[0][2], "Roma") << "a day has not passed";
}

// Street names are outside text: the statement holds them as JSON, ASCII
// only, one line, and they come back exactly.
TEST_F(StoredMapTest, TheRowsStatementHoldsAnyTextSafely) {
    const std::string nasty = "Via \"Roma'); alert(1); //\n</script>\xE2\x80\xA8 \\ %27";
    StoredRoads::Rows rows{COLUMNS, network(nasty)["rows"], rt::Date(0)};
    const std::string s = StoredRoads::feedStatement(rows);
    ASSERT_EQ(s.rfind(FEED, 0), 0u);
    ASSERT_EQ(s.substr(s.size() - 2), ");");
    for (unsigned char c : s) {
        EXPECT_LT(c, 0x80);
        EXPECT_GE(c, 0x20);
    }
    auto doc = nlohmann::json::parse(s.substr(std::string(FEED).size(), s.size() - std::string(FEED).size() - 2));
    EXPECT_EQ(doc["rows"][0][2], nasty);
}

// The native map of the phone: the same local page through its own view,
// the rows before the layer, the strip above it, and "Riprova" back to the
// live page.
TEST_F(StoredMapTest, OnThePhoneTheNativeViewDrawsTheStoredRows) {
    device.os = "iPhone OS 7.0.4 iPhone5,2";
    device.cpuArchitecture = "ARM";
    screenW = 640;
    screenH = 1136;
    services().extensions().makeAvailable(Globals::uiWebViewExtensionId);
    scriptHost();
    startApp();
    ASSERT_TRUE(StoredRoads(root->sqlDb).keep(network("Roma"), rt::Date::now()));
    restartOffline();
    auto context = services().extensions().last(Globals::uiWebViewExtensionId);
    ASSERT_TRUE(context);
    ASSERT_TRUE(root->native);
    auto loads = [&] {
        std::vector<std::string> urls;
        for (const auto& c : context->callsOf("loadURL")) urls.push_back(c.args.at(0).get<std::string>());
        return urls;
    };
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].rfind(localPage() + "?idprov=", 0), 0u) << loads()[0];
    ASSERT_TRUE(notice());
    ASSERT_TRUE(root->offlineNotice->isOverStoredMap());

    // The native view, in points, starts under the strip.
    const double strip = notice()->getChildByName("bg")->getBounds(nullptr).height;
    const rt::Rect page = root->gmap->viewport();
    const rt::Rect points = root->native->viewPort();
    EXPECT_GT(strip, 0);
    EXPECT_DOUBLE_EQ(points.y, std::trunc(page.y / 2));
    EXPECT_DOUBLE_EQ(points.height, std::trunc(page.height / 2));
    EXPECT_GE(points.y * 2 + 1, notice()->y + strip) << "the strip stays free";

    const std::string feed = std::string(FEED).substr(std::string("javascript: ").size());
    auto evaluated = [&] {
        std::vector<std::string> out;
        for (const auto& c : context->callsOf("evalJs")) out.push_back(c.args.at(0).get<std::string>());
        return out;
    };
    root->gmap->showFusionOverlay();
    root->gmap->showFusionOverlay();
    auto statements = evaluated();
    int feeds = 0, feedAt = -1, layerAt = -1;
    for (int i = 0; i < static_cast<int>(statements.size()); ++i) {
        if (statements[i].find(feed) != std::string::npos) {
            ++feeds;
            feedAt = i;
        }
        if (layerAt < 0 && statements[i].find("new google.maps.FusionTablesLayer") != std::string::npos) layerAt = i;
    }
    EXPECT_EQ(feeds, 1) << "once a page";
    ASSERT_GE(feedAt, 0);
    ASSERT_GE(layerAt, 0);
    EXPECT_LT(feedAt, layerAt);

    // A new page has lost them.
    root->gmap->loadMapHTML();
    const std::size_t before = evaluated().size();
    root->gmap->showFusionOverlay();
    ASSERT_GT(evaluated().size(), before);
    EXPECT_NE(evaluated()[before].find(feed), std::string::npos);

    scriptHost("Emilia");
    const std::size_t loaded = loads().size();
    tap(notice()->findByPath("cont_mc/retry_btn"));
    advance(0);
    EXPECT_FALSE(Globals::isOfflineMode);
    ASSERT_GT(loads().size(), loaded);
    EXPECT_EQ(loads()[loaded].rfind(Globals::mapUrl + "?idprov=", 0), 0u) << loads()[loaded];
    EXPECT_DOUBLE_EQ(root->native->viewPort().y, std::trunc((page.y - strip) / 2)) << "the whole area again";
    const std::size_t live = evaluated().size();
    root->gmap->showFusionOverlay();
    for (std::size_t i = live; i < evaluated().size(); ++i) EXPECT_EQ(evaluated()[i].find(feed), std::string::npos);
}

}  // namespace
