// The shell's map-ready handling on the virtual clock: each delay on both
// sides of its boundary, the iOS page check and its bounded reload cycle,
// the static background's cover fit, the way back from the provider's site
// and the snowplow marker's popup.
#include "AppFixture.h"
#include "UIWebView/UIWebView.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "platform/headless/ExtensionFake.h"
#include "runtime/time/Timer.h"
#include "zz/MapNative.h"
#include "zz/SearchBar.h"
#include "zz/SignUp.h"
#include "zz/items/FusionClickedObj.h"

namespace {

// Steps a virtual clock through the shell's work after the map is ready and counts the statements
// and page loads that result. The iOS tests first bring up the main screen, which also provides
// the extension context the other helpers read; a finished load then starts the delays, and
// answers are dispatched straight on the map. The counts run over the whole life of the context,
// so expected numbers grow within a test. Tests that go through several set-ups tear the fixture
// down and build it again by hand.
const char* const PAGE_CHECK = "map_js_loaded_event";

// Walks the display tree depth first and accepts a field that contains the text. An invisible
// object ends the search for its whole branch, so a text inside a hidden popup does not count as
// shown.
bool shows(const rt::DisplayObject& o, const std::string& text) {
    if (!o.visible) return false;
    if (auto* field = dynamic_cast<const rt::TextField*>(&o);
        field && field->text().find(text) != std::string::npos)
        return true;
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o))
        for (const auto& child : c->children())
            if (child && shows(*child, text)) return true;
    return false;
}

class MapReadyTest : public AppFixture {
  protected:
    std::shared_ptr<headless::ExtensionContextFake> context;

    // Device, screen size and extension are set before the app starts, since they decide which map
    // it builds. The context is fetched last, once the main screen has created the web view.
    void iosMainScreen() {
        device.os = "iPhone OS 7.0.4 iPhone5,2";
        device.cpuArchitecture = "ARM";
        screenW = 640;
        screenH = 1136;
        services().extensions().makeAvailable(Globals::uiWebViewExtensionId);
        setProvinces(R"(<p id="1" lat="44.70" lng="10.63"/>)");
        startApp();
        signUp();
        root->checkFacebook();
        context = services().extensions().last(Globals::uiWebViewExtensionId);
        ASSERT_TRUE(context);
    }
    // Counts over every evalJs call since the context was made, without clearing. A probe contains
    // the searched name once or more but counts as one call.
    int evaluatedContaining(const std::string& piece) {
        int n = 0;
        for (const auto& c : context->callsOf("evalJs"))
            if (c.args.at(0).get<std::string>().find(piece) != std::string::npos) ++n;
        return n;
    }
    int pageLoads() { return static_cast<int>(context->callsOf("loadURL").size()); }
    void finishLoad() { context->emitStatus("FINISH_LOAD"); }
    // Puts the answer on the map as an event, without a status report through the extension, so
    // these tests depend on the shell's handling alone.
    void answer(const char* type) { root->gmap->dispatchEvent(type); }
};

TEST_F(MapReadyTest, PageCheckStartsAt700AndProbesEvery3000ThreeTimes) {
    iosMainScreen();
    finishLoad();
    advance(699);
    EXPECT_EQ(evaluatedContaining(PAGE_CHECK), 0);
    EXPECT_FALSE(root->checkPageLoadedTimer);
    advance(1);
    EXPECT_EQ(evaluatedContaining(PAGE_CHECK), 1) << "a first probe at once";
    ASSERT_TRUE(root->checkPageLoadedTimer);
    // The first probe comes at 700 and the ticks follow every 3000: 3700, 6700 and 9700. Each is
    // checked one millisecond early and then exactly on time.
    const double ticks[] = {3700, 6700, 9700};
    double now = 700;
    int probes = 1;
    for (double tick : ticks) {
        advance(tick - now - 1);
        EXPECT_EQ(evaluatedContaining(PAGE_CHECK), probes) << "before " << tick;
        advance(1);
        // The counter is raised inside the check, which evaluates its arguments once. It ends at
        // 4: the first probe and three ticks.
        EXPECT_EQ(evaluatedContaining(PAGE_CHECK), ++probes) << "at " << tick;
        now = tick;
    }
    EXPECT_FALSE(root->checkPageLoadedTimer) << "stopped after the third tick without an answer";
    advance(10000);
    EXPECT_EQ(evaluatedContaining(PAGE_CHECK), 4);
    // Without an answer the check simply ends; the one load counted is the page's first.
    EXPECT_EQ(pageLoads(), 1);
}

// Once a check was answered "loaded" the probes no longer stop the next
// check: its timer alone ends it, after its third tick.
TEST_F(MapReadyTest, ACheckAfterALoadedAnswerEndsWithItsTimersThirdTick) {
    iosMainScreen();
    finishLoad();
    advance(700);
    answer(MapsEvents::MAP_JS_LOADED);
    ASSERT_EQ(root->checkPageCounter, 1);
    finishLoad();  // the page loaded again
    advance(700);
    auto timer = root->checkPageLoadedTimer;
    ASSERT_TRUE(timer);
    const int first = evaluatedContaining(PAGE_CHECK);
    for (int tick = 1; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        advance(2999);
        EXPECT_EQ(evaluatedContaining(PAGE_CHECK), first + tick - 1);
        advance(1);
        EXPECT_EQ(evaluatedContaining(PAGE_CHECK), first + tick);
    }
    EXPECT_FALSE(timer->running());
    advance(3000);
    EXPECT_EQ(evaluatedContaining(PAGE_CHECK), first + 3) << "no fourth probe";
    advance(30000);
    EXPECT_EQ(evaluatedContaining(PAGE_CHECK), first + 3);
}

TEST_F(MapReadyTest, AnswersOfThePageCheck) {
    iosMainScreen();
    finishLoad();
    advance(700);
    // Not loaded before the third tick: the page is loaded again.
    answer(MapsEvents::MAP_JS_NOT_LOADED);
    EXPECT_EQ(pageLoads(), 2);
    EXPECT_TRUE(root->checkPageLoadedTimer) << "the check goes on";
    // Loaded: counted, the check stops and the page is loaded again.
    answer(MapsEvents::MAP_JS_LOADED);
    // The earlier "not loaded" answer left this counter alone, so the first "loaded" brings it to
    // 1.
    EXPECT_EQ(root->checkPageCounter, 1);
    EXPECT_FALSE(root->checkPageLoadedTimer);
    EXPECT_EQ(pageLoads(), 3);
    // Later answers only count; a "not loaded" without a check is ignored.
    answer(MapsEvents::MAP_JS_LOADED);
    answer(MapsEvents::MAP_JS_NOT_LOADED);
    EXPECT_EQ(root->checkPageCounter, 2);
    EXPECT_EQ(pageLoads(), 3);
    EXPECT_EQ(root->popupCount(), 0);
}

TEST_F(MapReadyTest, NotLoadedAtTheThirdTickIsTheConnectionError) {
    iosMainScreen();
    // A page that answers during the probe itself, always "not loaded".
    context->setHandler("evalJs", [this](const std::vector<nlohmann::json>& a) {
        if (a.at(0).get<std::string>().find(PAGE_CHECK) != std::string::npos &&
            root->checkPageLoadedTimer && root->checkPageLoadedTimer->currentCount() >= 3)
            answer(MapsEvents::MAP_JS_NOT_LOADED);
        return nlohmann::json("");
    });
    finishLoad();
    // This stops at 9699, one millisecond before the third tick, to show that no error appears
    // early.
    advance(700 + 3 * 3000 - 1);
    EXPECT_EQ(root->popupCount(), 0);
    advance(1);
    EXPECT_FALSE(root->checkPageLoadedTimer);
    ASSERT_EQ(root->popupCount(), 1);
    EXPECT_EQ(textOf("popupContainer/popupOneButton/cont_mc/title_txt"),
              "Errore di connessione. Impossibile inizializzare l'applicazione.");
}

TEST_F(MapReadyTest, TheReloadCycleIsBounded) {
    const char* answers[] = {MapsEvents::MAP_JS_LOADED, MapsEvents::MAP_JS_NOT_LOADED};
    for (const char* type : answers) {
        // The framework has already set the fixture up once, so each pass tears that down and
        // starts a fresh app. The last set-up is closed by the framework's own teardown.
        TearDown();
        SetUp();
        iosMainScreen();
        // Every load finishes at once and every probe is answered the same way.
        context->setHandler("loadURL", [this](const std::vector<nlohmann::json>&) {
            // The finish is posted rather than reported directly, so it arrives after loadURL has
            // returned and the loads do not nest inside each other.
            services().clock().post([this] { finishLoad(); });
            return nlohmann::json();
        });
        context->setHandler("evalJs", [this, type](const std::vector<nlohmann::json>& a) {
            if (a.at(0).get<std::string>().find(PAGE_CHECK) != std::string::npos)
                services().clock().post([this, type] { answer(type); });
            return nlohmann::json("");
        });
        finishLoad();
        // One check is over 9700 ms after its load, so two minutes leave room for many rounds. A
        // cycle without a limit would show up as extra loads.
        advance(120000);
        EXPECT_EQ(pageLoads(), 1 + Tormello::MAX_PAGE_CHECK_RELOADS) << type;
        EXPECT_FALSE(root->checkPageLoadedTimer) << type;
        // An answer that comes after the last tick finds no check to end.
        EXPECT_EQ(root->popupCount(), 0) << type;
    }
}

TEST_F(MapReadyTest, ANewReadyEventStartsANewCheck) {
    iosMainScreen();
    finishLoad();
    advance(700);
    // A share of the old timer is kept so that it can still be asked whether it runs after the
    // shell has replaced it.
    auto first = root->checkPageLoadedTimer;
    finishLoad();  // a reload of the page
    advance(700);
    ASSERT_TRUE(root->checkPageLoadedTimer);
    EXPECT_NE(root->checkPageLoadedTimer, first);
    EXPECT_FALSE(first->running()) << "the old check does not tick on";
    advance(3000);
    // The probes fall at 700, 1400 and 4400. Had the old check gone on, its tick at 3700 would
    // have made four.
    EXPECT_EQ(evaluatedContaining(PAGE_CHECK), 3) << "two first probes, one tick";
}

// The native view's still picture stands where that view shows the map,
// under the search toolbar.
TEST_F(MapReadyTest, TheNativePictureSitsUnderTheSearchToolbar) {
    iosMainScreen();
    auto map = std::dynamic_pointer_cast<MapNative>(root->gmap);
    ASSERT_TRUE(map);
    map->hideMapBitmap();
    map->showMapBitmap();
    ASSERT_TRUE(map->webViewBitmap);
    const double toolbarH = root->toolbar->height();
    ASSERT_GT(toolbarH, 0);
    EXPECT_DOUBLE_EQ(map->webViewBitmap->y, toolbarH);
}

TEST_F(MapReadyTest, StandardMapHasNoPageCheck) {
    setProvinces(R"(<p id="1" lat="44.70" lng="10.63"/>)");
    startApp();
    signUp();
    root->checkFacebook();
    services().webViews().last()->complete();
    // Far beyond 9700 ms, where the last tick of an iOS check would fall, so a check started by
    // mistake would have sent its probes by now.
    advance(20000);
    EXPECT_FALSE(root->checkPageLoadedTimer);
    for (const auto& s : services().webViews().last()->statements())
        EXPECT_EQ(s.find(PAGE_CHECK), std::string::npos) << s;
}

TEST_F(MapReadyTest, LayerAt400AndTheLegendAt450OnTheFirstRun) {
    setProvinces(R"(<p id="1" lat="44.70" lng="10.63"/>)");
    startApp();
    root->checkFacebook();  // not registered: the wizard runs
    root->signup->showStep(SignUp::STEP_ACCOUNT);
    tap(root->signup->findByPath("formContainer/registrazione_account_mc/btn_skip"));
    ASSERT_EQ(root->sqlDb->readPrefsValue("legendaVisualizzata"), false) << "the legend is due";
    auto view = services().webViews().last();
    ASSERT_TRUE(view);
    view->complete();
    // Empties the statement record after the load, so that what is found at 400 ms was sent by the
    // delayed step.
    services().webViews().takeStatements();
    advance(399);
    EXPECT_TRUE(services().webViews().takeStatements().empty());
    EXPECT_TRUE(root->mapStaticBackground);
    advance(1);
    auto s = services().webViews().takeStatements();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(s[0].find("FusionTablesLayer"), std::string::npos) << "drawn behind the background";
    EXPECT_TRUE(root->gmap->isBitmapMode());
    // The clock stands at 449 here. The next millisecond brings the legend, 50 ms after the layer.
    advance(49);
    EXPECT_FALSE(shows(*root, "Che cosa trovi in Tormello"));
    advance(1);
    EXPECT_TRUE(shows(*root, "Che cosa trovi in Tormello")) << "the legend at 450 ms";
    EXPECT_TRUE(root->mapStaticBackground);
    EXPECT_TRUE(root->gmap->isBitmapMode()) << "the map stays a picture under the legend";
}

TEST_F(MapReadyTest, StaticBackgroundCoversTheMapAreaCentred) {
    // The three sizes differ in their width to height ratio, about 0.67, 0.56 and 0.75, so the fit
    // is tried on areas of different shapes.
    const std::pair<int, int> screens[] = {{640, 960}, {640, 1136}, {1536, 2048}};
    for (auto [w, h] : screens) {
        TearDown();
        SetUp();
        screenW = w;
        screenH = h;
        setProvinces(R"(<p id="1" lat="44.70" lng="10.63"/>)");
        startApp();
        signUp();
        root->checkFacebook();
        root->showStaticMapBackground();
        auto bg = root->mapStaticBackground;
        ASSERT_TRUE(bg);
        // The map area runs from the toolbar's lower edge to the navigation bar's upper edge, over
        // the full screen width.
        const double top = root->toolbar->height(), areaW = stage().fullScreenWidth(),
                     areaH = root->navbar->y - top;
        const rt::Rect b = bg->getBounds(root->contentContainer.get());
        // Covers: at least as large as the area both ways, exactly one way.
        EXPECT_GE(b.width, areaW - 1e-6) << w << "x" << h;
        EXPECT_GE(b.height, areaH - 1e-6) << w << "x" << h;
        // A cover fit uses the larger of the two scale factors, so one side matches exactly. If
        // both were larger, the picture would be scaled up more than needed.
        EXPECT_TRUE(std::abs(b.width - areaW) < 1e-6 || std::abs(b.height - areaH) < 1e-6)
            << w << "x" << h;
        // Centred: the overflow shared equally.
        EXPECT_NEAR(-b.x, b.right() - areaW, 1e-6) << w << "x" << h;
        EXPECT_NEAR(top - b.y, b.bottom() - (top + areaH), 1e-6) << w << "x" << h;
        EXPECT_DOUBLE_EQ(bg->scaleX, bg->scaleY) << "scaled uniformly";
        // A second call must reuse the background already there; the count of entries with the
        // same pointer shows whether it was added twice.
        root->showStaticMapBackground();
        EXPECT_EQ(root->contentContainer->numChildren() > 0, true);
        int copies = 0;
        for (const auto& c : root->contentContainer->children())
            if (c == bg) ++copies;
        EXPECT_EQ(copies, 1) << "added once";
        root->removeStaticMapBackground();
        EXPECT_FALSE(root->mapStaticBackground);
        EXPECT_EQ(bg->parent(), nullptr);
    }
}

TEST_F(MapReadyTest, ReloadWithoutAMapOnlyTurnsTheBarBack) {
    setProvinces(R"(<p id="1" lat="44.70" lng="10.63"/>)");
    startApp();
    signUp();
    root->checkFacebook();
    auto view = services().webViews().last();
    // The bar is moved off its first frame beforehand, so that its return to frame 1 is a visible
    // effect of reloadMap.
    root->navbar->gotoAndStop(2);
    root->contentContainer->removeChild(root->gmap.get());
    root->gmap.reset();
    const size_t loads = view->loads().size();
    root->reloadMap();
    EXPECT_EQ(root->navbar->currentFrame(), 1);
    // Longer than the 400, 450 and 700 ms delays of the ready handling, so a load put off by one
    // of them would be seen.
    advance(5000);
    EXPECT_EQ(view->loads().size(), loads);
}

TEST_F(MapReadyTest, AnOldMarkerSaysNothingAfterAnotherRoad) {
    setProvinces(R"(<p id="1" lat="44.70" lng="10.63"/>)");
    startApp();
    signUp();
    root->checkFacebook();
    root->closePopup();
    // Registers the page listener. Without it the marker's address would not be heard, and the
    // test would pass for the wrong reason.
    root->gmap->enableListenDragMap();
    root->currentFusionClicked = std::make_shared<FusionClickedObj>("Roma", "Via", 1.5, "Z3");
    root->currentFusionClicked->tormelloPosResponse = "ROMA|VIA|77";
    root->showTormelloOnMap();
    // The selection changes after the marker was placed for the first road. A click on that marker
    // must not open a popup with the data of either road.
    root->currentFusionClicked = std::make_shared<FusionClickedObj>("Po", "Via", 7, "Z1");
    services().webViews().last()->navigate(Globals::hostUrl + "marker_click_event");
    EXPECT_EQ(root->popupCount(), 0);
}

}  // namespace
