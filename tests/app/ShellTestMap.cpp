// The map as the shell sees it: page events through the web view's
// location, bitmap mode, the ready handling's schedule, the snowplow marker
// popup, the pressed look of the tabs and follow-me.
#include "AppFixture.h"
#include "zz/SignUp.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "gmaps/overlays/Marker.h"
#include "runtime/events/EventTypes.h"
#include "zz/GeoLoc.h"
#include "zz/MapNative.h"
#include "zz/SearchBar.h"
#include "zz/items/FusionClickedObj.h"

namespace {

// Shared fixture for the map tests: it brings the app to its main screen and reads back what the
// app did to the fake web view. Anything a test changes about the device, the services or the
// province list is set before mainScreen(), because the app starts inside it.
class ShellMapTest : public AppFixture {
protected:
    // Start, registration, then checkFacebook(), in that order. Leaving out signUp() sends
    // checkFacebook() into the registration wizard instead, which the first-run test uses on
    // purpose.
    void mainScreen() {
        startApp();
        signUp();
        root->checkFacebook();
    }
    // Null when the app has made no web view through the runtime, as on iOS, so tests assert it
    // before use.
    std::shared_ptr<headless::WebViewFake> view() { return services().webViews().last(); }
    // Reading empties the log. A bare call therefore discards what was sent so far, and the next
    // call returns just what came after it.
    std::vector<std::string> statements() { return services().webViews().takeStatements(); }
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
    // lines still run.
    void pageLoaded() {
        ASSERT_TRUE(view());
        view()->complete();
    }
    // Page events are heard once a listening operation ran, as the ready
    // handling's do.
    void mapListening() {
        // Enabling the drag report itself sends script to the page. Those statements are dropped
        // here so that they don't count in the test's own checks.
        root->gmap->enableListenDragMap();
        statements();
    }
};

TEST_F(ShellMapTest, WebViewMadeWhenTheMapReachesTheStage) {
    mainScreen();
    auto v = view();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->stage(), nullptr) << "detached while in bitmap mode";
    ASSERT_EQ(v->loads().size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix check. What
    // follows nc= is left open.
    EXPECT_EQ(v->loads()[0].rfind(Globals::mapUrl + "?idprov=1&nc=", 0), 0u) << v->loads()[0];
    const rt::Rect port = v->viewPort();
    EXPECT_DOUBLE_EQ(port.width, stage().fullScreenWidth());
    EXPECT_GT(port.height, 0);
    root->gmap->hideMapBitmap();
    EXPECT_EQ(v->stage(), &stage());
}

TEST_F(ShellMapTest, BitmapModeTakesOnePictureAndHidesTheWebView) {
    mainScreen();
    auto v = view();
    // The count of pictures tells whether a call really entered bitmap mode: 1 after start, still
    // 1 after a repeated show, 2 once the mode was left and entered again.
    EXPECT_EQ(v->snapshots(), 1) << "initUI starts in bitmap mode";
    root->gmap->showMapBitmap();
    EXPECT_EQ(v->snapshots(), 1) << "already in bitmap mode";
    root->gmap->hideMapBitmap();
    // The second call checks that leaving the mode twice does no harm.
    root->gmap->hideMapBitmap();
    EXPECT_FALSE(root->gmap->isBitmapMode());
    EXPECT_FALSE(root->gmap->webViewBitmap);
    root->gmap->showMapBitmap();
    EXPECT_EQ(v->snapshots(), 2) << "a fresh picture after leaving bitmap mode";
    ASSERT_TRUE(root->gmap->webViewBitmap);
    EXPECT_DOUBLE_EQ(root->gmap->webViewBitmap->y, v->viewPort().y);
    // Hiding the stage web view does not end bitmap mode, so hideMapBitmap() still has work to do
    // and must put the view back on the stage.
    root->gmap->hideStageWebView();
    EXPECT_TRUE(root->gmap->isBitmapMode());
    root->gmap->hideMapBitmap();
    EXPECT_EQ(v->stage(), &stage());
}

TEST_F(ShellMapTest, ALayerClickIsCancelledAndKeptEncoded) {
    mainScreen();
    mapListening();
    int clicks = 0;
    root->gmap->addEventListener(MapsEvents::FUSION_LAYER_CLICKED, [&](rt::Event&) { ++clicks; });
    // Percent-encoded fields: %7C is the separator | and %20 a space, so the second field reads
    // Via Roma Nord. The handler must store the text as it came, without decoding it.
    const std::string data = "T12%7CVia%20Roma%20Nord%7Cx%7C1.5%7CVia%7CZ3";
    // navigate() returns whether the location change goes on. False means the handler took the
    // address as a message and the page stays where it is.
    EXPECT_FALSE(view()->navigate(Globals::hostUrl + "layer_clicked_event_" + data)) << "cancelled";
    EXPECT_EQ(root->gmap->currentClickedLayerData, data);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ShellMapTest, NamedPageEventsAndOtherLocations) {
    mainScreen();
    mapListening();
    std::vector<std::string> seen;
    // The type is captured by value because the loop variable changes on each pass, while the
    // listeners run later. The list is captured by reference and outlives the navigations below.
    for (const char* type : {MapsEvents::CENTER_CHANGED_BY_HAND, MapsEvents::TILES_LOADED, MapsEvents::MAP_JS_LOADED,
                             MapsEvents::MAP_JS_NOT_LOADED, MapsEvents::MARKER_CLICKED,
                             MapsEvents::URL_CHANGED_OUTSIDE_MAP})
        root->gmap->addEventListener(type, [&seen, type](rt::Event&) { seen.push_back(type); });
    // Each location is paired with whether navigation goes on. Seven locations give six events:
    // the last one, on the app's own host but with no known event name, passes without a report.
    const std::pair<std::string, bool> cases[] = {
        {Globals::hostUrl + "center_changed_event", false},
        {Globals::hostUrl + "map_fullyloaded_event", false},
        {Globals::hostUrl + "map_js_loaded_event", false},
        {Globals::hostUrl + "map_js_not_loaded_event", false},
        {Globals::hostUrl + "marker_click_event", false},
        {"https://maps.google.com/maps?terms", true},  // reported and let through
        {Globals::hostUrl + "other_page.html", true},
    };
    for (const auto& [location, goesOn] : cases) EXPECT_EQ(view()->navigate(location), goesOn) << location;
    // Written as literal strings, so a changed event constant fails here too. The order is that of
    // the locations above.
    const std::vector<std::string> expected = {"center_changed_hand", "tiles_loaded", "map_js_loaded_event",
                                               "map_js_not_loaded_event", "marker_click_event", "outside_map"};
    EXPECT_EQ(seen, expected);
}

TEST_F(ShellMapTest, ReadyOnlyOnceAndOnlyWithValidOptions) {
    mainScreen();
    int ready = 0;
    root->gmap->addEventListener(MapsEvents::MAP_READY, [&](rt::Event&) { ++ready; });
    // Completing the page twice stands for a reload; the ready event must not be sent again.
    pageLoaded();
    pageLoaded();
    EXPECT_EQ(ready, 1);

    // Rebuilds the app within the same test, so the second half starts without the first one's
    // state. The framework still calls TearDown() once more at the end.
    TearDown();
    SetUp();
    // The list holds province 2 alone while the user registers with 5. The lookup finds nothing,
    // and the centre must be the default latitude, not 44.8.
    setProvinces(R"(<p id="2" lat="44.8" lng="10.33"/>)");
    startApp();
    signUp("5");  // not in the list: the start point is the centre
    root->checkFacebook();
    pageLoaded();
    EXPECT_TRUE(root->mapIsReady);
    EXPECT_EQ(root->gmap->optionsError, "");
    ASSERT_TRUE(root->mapOptions->center);
    EXPECT_DOUBLE_EQ(root->mapOptions->center->lat(), Globals::startLatitud);
}

// Counted from the ready event, the steps fall at 400, 800, 900 and 950 ms. Each is bracketed by
// advancing to one millisecond before it, where nothing may have happened, and then by the last
// millisecond.
TEST_F(ShellMapTest, ReadyHandlingSchedule) {
    setProvinces(R"(<p id="1" lat="44.70" lng="10.63"/>)");
    mainScreen();
    // Drops the statements of the start, so that those read later belong to the schedule.
    statements();
    pageLoaded();
    EXPECT_TRUE(root->mapIsReady);
    EXPECT_FALSE(root->gmap->isBitmapMode()) << "no legend pending: the map is live at once";
    EXPECT_EQ(root->popupCount(), 1);
    advance(399);
    EXPECT_TRUE(statements().empty());
    advance(1);
    auto s = statements();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(s[0].find("new google.maps.FusionTablesLayer"), std::string::npos) << "the road layer at 400 ms";
    EXPECT_TRUE(root->gmap->isShowingFullCiclabili);
    advance(399);
    EXPECT_TRUE(statements().empty());
    advance(1);
    s = statements();
    ASSERT_EQ(s.size(), 1u);
    // 400 + 399 + 1: listening for loaded tiles begins at 800 ms.
    EXPECT_NE(s[0].find("'tilesloaded'"), std::string::npos);
    advance(99);
    EXPECT_TRUE(statements().empty());
    advance(1);
    s = statements();
    ASSERT_EQ(s.size(), 1u);
    // The drag report follows 100 ms later, at 900 ms. From here on a drag on the page can reach
    // the app.
    EXPECT_NE(s[0].find("'dragstart'"), std::string::npos);
    advance(49);
    EXPECT_EQ(root->popupCount(), 1);
    advance(1);
    EXPECT_EQ(root->popupCount(), 0) << "950 ms after the ready event the popups close";
}

TEST_F(ShellMapTest, ReadyWithoutProvinceListStopsEarly) {
    mainScreen();
    pageLoaded();
    EXPECT_FALSE(root->mapIsReady);
    // Well past the 950 ms at which a normal start closes its popups, so nothing of the schedule
    // can still be pending.
    advance(2000);
    EXPECT_TRUE(root->gmap->isBitmapMode());
    EXPECT_EQ(root->popupCount(), 1) << "the loading popup stays";
}

TEST_F(ShellMapTest, MarkerTapTellsTheSnowplowsStreet) {
    mainScreen();
    mapListening();
    // Clears the loading popup, so that the counts below speak of the marker's popup alone.
    root->closePopup();
    root->gmap->hideMapBitmap();
    root->currentFusionClicked = std::make_shared<FusionClickedObj>("Roma", "Via", 1.5, "Z3");
    view()->navigate(Globals::hostUrl + "marker_click_event");
    EXPECT_EQ(root->popupCount(), 0) << "no position known yet";

    // The reply is split at |, with the name before the street type. The shown text swaps them:
    // ROMA|VIA|77 becomes VIA ROMA, and the 77 does not appear in it.
    root->currentFusionClicked->tormelloPosResponse = "ROMA|VIA|77";
    root->showTormelloOnMap();
    EXPECT_EQ(root->toolbar->label(), "Via Roma");
    EXPECT_EQ(root->currentFusionClicked->currentTormelloPos, "VIA ROMA");
    view()->navigate(Globals::hostUrl + "marker_click_event");
    ASSERT_EQ(root->popupCount(), 1);
    EXPECT_EQ(textOf("popupContainer/popupOneButton/cont_mc/title_txt"), "Lo tormello si trova in: VIA ROMA");
}

TEST_F(ShellMapTest, ShowingTheStreetWithoutPositionPlacesNoSnowplow) {
    mainScreen();
    // Two replies that carry no position, one of them missing altogether. The toolbar must still
    // name the clicked street in both cases.
    const std::optional<std::string> replies[] = {std::nullopt, std::string("")};
    for (const auto& reply : replies) {
        root->currentFusionClicked = std::make_shared<FusionClickedObj>("Emilia", "Via", 7, "Z1");
        root->currentFusionClicked->tormelloPosResponse = reply;
        root->showTormelloOnMap();
        EXPECT_FALSE(root->currentFusionClicked->currentTormelloPos);
        EXPECT_EQ(root->toolbar->label(), "Via Emilia");
    }
    root->currentFusionClicked->tormelloPosResponse = "ROMA|VIA|77";
    // The reply is well formed, but the error flag wins over it. The object is the one left from
    // the loop's last pass, whose position is still unset.
    root->currentFusionClicked->tormelloPosLoadingError = true;
    root->showTormelloOnMap();
    EXPECT_FALSE(root->currentFusionClicked->currentTormelloPos);
}

TEST_F(ShellMapTest, LeavingForGooglesSiteOffersTheWayBack) {
    mainScreen();
    mapListening();
    root->closePopup();
    advance(1500);
    view()->navigate("https://www.google.com/intl/it/help/terms_maps.html");
    EXPECT_EQ(root->navbar->currentFrame(), 2);
    auto back = clip("navbarContainer/navbar/back_btn");
    ASSERT_TRUE(back);
    // Taken before the tap, so that the reload shows as exactly one more load.
    const size_t loadsBefore = view()->loads().size();
    statements();
    tap(back);
    EXPECT_EQ(root->navbar->currentFrame(), 1);
    EXPECT_EQ(view()->loads().size(), loadsBefore + 1) << "the page is loaded again";
    // The way back has its own, slower schedule than the first start: 1999 + 1 gives the layer at
    // 2000 ms, and 999 + 1 more the drag report at 3000 ms.
    advance(1999);
    EXPECT_TRUE(statements().empty());
    advance(1);
    auto s = statements();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(s[0].find("FusionTablesLayer"), std::string::npos) << "the layer at 2000 ms";
    advance(999);
    EXPECT_TRUE(statements().empty());
    advance(1);
    s = statements();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(s[0].find("'dragstart'"), std::string::npos) << "the drag report at 3000 ms";
}

TEST_F(ShellMapTest, TabsShowThePressedLookThenTheirSectionFrames) {
    mainScreen();
    auto btn0 = clip("navbarContainer/navbar/bottom/btn_0");
    auto btn2 = clip("navbarContainer/navbar/bottom/btn_2");
    root->closePopup();
    advance(1500);  // bars faded in
    const rt::Rect r = btn2->getBounds(nullptr);
    // Press and release are sent separately, since a plain tap would leave no moment to see the
    // pressed look. The point is the middle of the tab.
    stage().pointerDown(r.x + r.width / 2, r.y + r.height / 2);
    EXPECT_EQ(btn2->currentFrame(), 2);
    EXPECT_EQ(btn2->child<rt::MovieClip>("bg")->currentFrame(), 2);
    stage().pointerUp(r.x + r.width / 2, r.y + r.height / 2);
    // The click comes after the release: the section switch has the last word.
    EXPECT_EQ(btn2->currentFrame(), 2);
    EXPECT_EQ(btn0->currentFrame(), 1);
    EXPECT_EQ(root->currentSection, "meteo");
    EXPECT_EQ(root->currentTab, btn2);

    tap(btn0);
    EXPECT_EQ(btn0->currentFrame(), 2);
    EXPECT_EQ(btn2->currentFrame(), 1);
    EXPECT_EQ(root->currentSection, "mappa");
    EXPECT_FALSE(root->navbarClosed);
}

TEST_F(ShellMapTest, SectionKeysWithoutATab) {
    mainScreen();
    const std::pair<const char*, const char*> cases[] = {
        {"contattifaq", "faq"},        {"screen_scopo_app", "Scopo app"},
        {"screen_credits", "credits"}, {"screen_diritti_doveri", "DirittiDoveri"},
        {"info", "Info"},              {"meteo", "meteo"},
    };
    for (const auto& [key, section] : cases) {
        // Without a tab the section must come from the key alone. The names are compared exactly,
        // and their capitals don't follow one pattern.
        root->goSection(nullptr, key);
        EXPECT_EQ(root->currentSection, section) << key;
    }
    // The loop ended on another section, so this is a real switch. The matching tab lights up
    // although no tab was passed and currentTab stays empty.
    root->goSection(nullptr, "contattifaq");
    EXPECT_EQ(clip("navbarContainer/navbar/bottom/btn_3")->currentFrame(), 2);
    EXPECT_FALSE(root->currentTab);
}

TEST_F(ShellMapTest, MenuCloseDelayOnlyAfterTheMapSection) {
    mainScreen();
    int calls = 0;
    // The callback runs at once or after a delay, depending on whether the map section was
    // visited. The shared counter tells the two cases apart.
    root->checkAndCloseMenu([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "at once before the first visit";
    root->goSection(nullptr, "mappa");
    root->checkAndCloseMenu([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    advance(300);
    EXPECT_EQ(calls, 1) << "300 ms: not yet";
    // The delay is slightly over 300 ms, so a whole-millisecond step could not show on which side
    // of 300 it falls.
    advance(0.3);
    EXPECT_EQ(calls, 2) << "300.3 ms: run";
}

TEST_F(ShellMapTest, SignUpScreenKeyFadesTheBarOut) {
    mainScreen();
    // Lets the bar finish fading in, so that the fade-out starts from a settled state. It then
    // takes 400 ms, and the bar stays visible until the last of them.
    advance(1500);
    root->goSection(nullptr, "screen_signup");
    advance(399);
    EXPECT_TRUE(root->navbar->visible);
    advance(1);
    EXPECT_FALSE(root->navbar->visible);
    EXPECT_DOUBLE_EQ(root->navbar->alpha, 0);
}

TEST_F(ShellMapTest, FollowMeWithoutPositionSource) {
    services().geolocation().supported = false;
    mainScreen();
    root->closePopup();
    root->gmap->hideMapBitmap();
    statements();
    root->toggleFollowMe();
    EXPECT_TRUE(root->isFollowing);
    auto s = statements();
    ASSERT_EQ(s.size(), 1u) << "the marker sends nothing when made; the first pan goes at once";
    EXPECT_EQ(s[0], "javascript: mapinstance.panTo(new google.maps.LatLng(44.69277931, 10.62931454, false));");
    ASSERT_TRUE(root->myMarker);
    EXPECT_EQ(root->myMarker->name, "marker1");
    advance(1999);
    EXPECT_TRUE(statements().empty());
    advance(1);
    EXPECT_EQ(statements().size(), 1u);
    root->toggleFollowMe();
    EXPECT_FALSE(root->isFollowing);
    advance(4000);
    EXPECT_TRUE(statements().empty());
}

TEST_F(ShellMapTest, DraggingTheMapEndsFollowMeOnceAPositionIsKnown) {
    mainScreen();
    mapListening();
    root->toggleFollowMe();
    // Without a known position the drag is ignored and follow-me stays on, unlike the same event
    // after a position was delivered.
    view()->navigate(Globals::hostUrl + "center_changed_event");
    EXPECT_TRUE(root->isFollowing) << "no position yet";
    services().geolocation().deliver({44.7, 10.6, 2});
    // The third value delivered is the speed, 2 m/s, and it is kept in km/h: 2 * 3.6 = 7.2.
    EXPECT_DOUBLE_EQ(root->myGeoLoc->getLastSpeed(), 7.2);
    view()->navigate(Globals::hostUrl + "center_changed_event");
    EXPECT_FALSE(root->isFollowing);
    EXPECT_FALSE(services().geolocation().started());
}

}  // namespace

namespace {

TEST_F(ShellMapTest, IosUsesTheNativeWebViewWithoutLoadingPopup) {
    // Device, screen and extension must be in place before mainScreen(), since the choice between
    // the native web view and the runtime's is made during the start.
    device.os = "iPhone OS 7.0.4 iPhone5,2";
    device.cpuArchitecture = "ARM";
    screenW = 640;
    screenH = 1136;
    services().extensions().makeAvailable(Globals::uiWebViewExtensionId);
    mainScreen();
    auto context = services().extensions().last(Globals::uiWebViewExtensionId);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->callsOf("initWebView").size(), 1u);
    ASSERT_EQ(context->callsOf("setWebViewViewPort").size(), 1u);
    const auto port = context->callsOf("setWebViewViewPort")[0].args;
    const double toolbarH = root->toolbar->height();
    // Left, top, width and height, each halved and cut to a whole number: a width of 640 gives
    // 320, a height of 101 gives 50. The height is what the toolbar and the navigation bar leave
    // free.
    const std::vector<nlohmann::json> expected = {
        0.0, std::trunc(toolbarH / 2), std::trunc(Globals::containerW / 2),
        std::trunc((Globals::containerH - toolbarH - root->getNavBarHeight()) / 2)};
    EXPECT_EQ(port, expected);
    EXPECT_FALSE(context->callsOf("addToSuperView").empty());
    ASSERT_EQ(context->callsOf("loadURL").size(), 1u);
    EXPECT_EQ(context->callsOf("loadURL")[0].args[0].get<std::string>().rfind(Globals::mapUrl + "?idprov=1&nc=", 0), 0u);
    EXPECT_TRUE(std::dynamic_pointer_cast<MapNative>(root->gmap));
    EXPECT_TRUE(root->gmap->isBitmapMode());
    EXPECT_EQ(root->popupCount(), 0) << "no loading popup on iOS";
    EXPECT_FALSE(services().webViews().last()) << "the runtime's web view is not used";
}

TEST_F(ShellMapTest, FirstRunShowsTheStaticBackgroundUntilTheLegend) {
    setProvinces(R"(<p id="1" lat="44.70" lng="10.63"/>)");
    startApp();
    root->checkFacebook();  // not registered: the wizard runs
    // Precondition: the legend has not been seen yet. This pending legend is what keeps the map a
    // picture after the ready event.
    ASSERT_EQ(root->sqlDb->readPrefsValue("legendaVisualizzata"), false);
    root->signup->showStep(SignUp::STEP_ACCOUNT);
    // Skipping the account step ends the wizard and leads to the map section without a
    // registration.
    tap(root->signup->findByPath("formContainer/registrazione_account_mc/btn_skip"));
    ASSERT_EQ(root->currentSection, "mappa");
    pageLoaded();
    ASSERT_TRUE(root->mapStaticBackground);
    EXPECT_EQ(root->mapStaticBackground->parent(), root->contentContainer.get());
    EXPECT_TRUE(root->gmap->isBitmapMode()) << "the map stays a picture under the legend";
    // It covers the map area.
    const rt::Rect area = root->mapStaticBackground->getBounds(root->contentContainer.get());
    // The tolerance absorbs rounding from scaling. Each edge may lie beyond the map area but not
    // inside it, so no strip stays uncovered.
    EXPECT_LE(area.x, 1e-9);
    EXPECT_GE(area.right(), stage().fullScreenWidth() - 1e-9);
    EXPECT_LE(area.y, root->toolbar->height() + 1e-9);
    EXPECT_GE(area.bottom(), root->navbar->y - 1e-9);
    // Looks the popup up afresh on each call, because it is replaced during the test. A first
    // child that is no container counts as no legend.
    auto legendUp = [&] {
        auto popup = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(root->popupContainer->getChildAt(0));
        return popup && popup->getChildByName("LegendaMenu");
    };
    advance(449);
    EXPECT_TRUE(root->mapStaticBackground);
    EXPECT_FALSE(legendUp());
    advance(1);
    EXPECT_TRUE(legendUp()) << "the legend's turn at 450 ms";
    EXPECT_TRUE(root->mapStaticBackground) << "the picture stays under the legend";
    // Closing the legend does both things at once: it removes the background and leaves bitmap
    // mode, which without a pending legend happens right at the ready event.
    tap(root->popupContainer->findByPath("popupOneButton/LegendaMenu/btn_1"));
    EXPECT_FALSE(root->mapStaticBackground) << "gone with the legend";
    EXPECT_FALSE(root->gmap->isBitmapMode());
}

}  // namespace
