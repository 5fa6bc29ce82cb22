// The native iOS web view: the wrapper's functions and status reports, and
// the map variant that works through it.
#include "AppFixture.h"
#include "UIWebView/UIWebView.h"
#include "UIWebView/UIWebViewEvent.h"
#include "gmaps/events/MapsEvents.h"
#include "platform/headless/ExtensionFake.h"
#include "runtime/display/BitmapData.h"
#include "zz/MapNative.h"

namespace {

// Runs the native web view wrapper and the map built on it against a fake extension context, which
// records each function called and lets a test send status reports back. The extension has to be
// made available before the wrapper is constructed, and the map gets its wrapper and listeners
// before it goes on the stage and loads. Three things are shared: the context's call record, the
// results preset on it and the list of heard event types. Reading statements through the draining
// helper empties the whole call record, so checks on other calls come before it.
class NativeFixture : public AppFixture {
  protected:
    std::shared_ptr<UIWebView> wrapper;
    std::shared_ptr<headless::ExtensionContextFake> context;
    std::shared_ptr<MapNative> map;
    std::vector<std::string> seen;

    // The context is fetched after the wrapper exists, because constructing the wrapper is what
    // creates it. A failed assertion leaves this helper but not the calling test, as is usual for
    // fatal checks in a helper.
    void makeWrapper() {
        services().extensions().makeAvailable(Globals::uiWebViewExtensionId);
        wrapper = std::make_shared<UIWebView>();
        context = services().extensions().last(Globals::uiWebViewExtensionId);
        ASSERT_TRUE(context);
    }
    void makeMap() {
        makeWrapper();
        map = std::make_shared<MapNative>();
        map->setUiWebView(wrapper);
        // The listeners are added before the map is staged and loaded, so an event sent during
        // either step is recorded too. Each lambda holds the raw fixture pointer, which is fine as
        // long as the map is released in TearDown.
        for (const char* type :
             {MapsEvents::MAP_READY, MapsEvents::FUSION_LAYER_CLICKED, MapsEvents::MARKER_CLICKED,
              MapsEvents::CENTER_CHANGED_BY_HAND, MapsEvents::TILES_LOADED,
              MapsEvents::MAP_JS_LOADED, MapsEvents::MAP_JS_NOT_LOADED,
              MapsEvents::URL_CHANGED_OUTSIDE_MAP})
            map->addEventListener(type, [this, type](rt::Event&) { seen.push_back(type); });
        stage().addChild(map);
        map->loadMapHTML();
    }
    // Gives the first argument of every evalJs call in calling order, then clears the record so
    // that the next call returns later statements alone. The clearing covers all functions,
    // loadURL and the rest included.
    std::vector<std::string> evaluated() {
        std::vector<std::string> out;
        for (const auto& c : context->callsOf("evalJs"))
            out.push_back(c.args.at(0).get<std::string>());
        context->calls.clear();
        return out;
    }
    // The map leaves its parent before it is released, and the base teardown comes last, while the
    // stage the map left still exists. The null checks serve tests that make no map or never stage
    // one.
    void TearDown() override {
        if (map && map->parent()) map->parent()->removeChild(map.get());
        map.reset();
        wrapper.reset();
        context.reset();
        AppFixture::TearDown();
    }
};

// ---- the wrapper -------------------------------------------------------------

TEST_F(NativeFixture, WrapperCallsTheExtensionsFunctions) {
    makeWrapper();
    EXPECT_EQ(context->contextType, "");
    wrapper->initWebView();
    // The fractions tell cutting from rounding: 320.6 by 441.9 must give a picture of 320 by 441,
    // where rounding would give 321 by 442. The view port itself keeps 320.6.
    wrapper->setViewPort({0, 50, 320.6, 441.9});
    // Setting a stage is expected to reach the extension as addToSuperView and setting null as
    // removeFromSuperView, although the getter reports no stage in between.
    wrapper->setStage(&stage());
    EXPECT_EQ(wrapper->stage(), nullptr) << "the stage always reads back as none";
    wrapper->setStage(nullptr);
    wrapper->loadURL("http://h/page");
    context->setResult("evalJs", "42");
    context->setResult("getLocation", "http://h/page#x");
    EXPECT_EQ(wrapper->evalJs("1+41"), "42");
    EXPECT_EQ(wrapper->location(), "http://h/page#x");
    // Resizing to the same size with a colour fills the picture. Finding that colour in the
    // returned bitmap shows that the native side drew into the very object the caller gets.
    context->onPicture = [](const std::string&, rt::BitmapData& p) {
        p.resize(p.width(), p.height(), 0xFF112233);
    };
    auto picture = wrapper->captureScreenShotAsBitmapData();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 320);
    EXPECT_EQ(picture->height(), 441);
    EXPECT_EQ(picture->pixel(5, 5), 0xFF112233u) << "drawn by the native side";
    EXPECT_DOUBLE_EQ(wrapper->viewPort().width, 320.6);

    std::vector<std::string> names;
    // Eight calls on the wrapper must give eight names in the same order. Reading the stage and
    // the view port adds none, so both getters are answered without the extension.
    for (const auto& c : context->calls) names.push_back(c.function);
    const std::vector<std::string> expected = {"initWebView",    "setWebViewViewPort",
                                               "addToSuperView", "removeFromSuperView",
                                               "loadURL",        "evalJs",
                                               "getLocation",    "drawWebViewToBitmapData"};
    EXPECT_EQ(names, expected);
    // The JSON library compares numbers by value, so an integer 50 would match 50.0 as well. What
    // this pins is the argument order x, y, width, height and the uncut fractions.
    EXPECT_EQ(context->callsOf("setWebViewViewPort")[0].args,
              (std::vector<nlohmann::json>{0.0, 50.0, 320.6, 441.9}));
    EXPECT_EQ(context->callsOf("loadURL")[0].args, (std::vector<nlohmann::json>{"http://h/page"}));
    EXPECT_EQ(context->callsOf("evalJs")[0].args, (std::vector<nlohmann::json>{"1+41"}));
    EXPECT_EQ(context->callsOf("drawWebViewToBitmapData")[0].args,
              (std::vector<nlohmann::json>{320, 441}));
}

TEST_F(NativeFixture, StatusReportsBecomeEvents) {
    makeWrapper();
    // The fields are copied out during dispatch, since the event is only a reference there. The
    // last one takes the wrapper's public responseValue as it stood while the listener ran.
    struct Seen {
        std::string type;
        std::optional<std::string> functionName, url;
        std::string responseValueAtDispatch;
    };
    std::vector<Seen> events;
    // The type "other" is listened for on purpose: the report UNKNOWN carries it as its level, and
    // without this listener a wrongly sent event would go unnoticed.
    for (const char* type :
         {"FINISH_LOAD", "LOCATION_CHANGE", "JS_TRIGGER_AS3", "complete", "other"})
        wrapper->addEventListener(type, [&](rt::Event& e) {
            // A cast to a reference throws when the event is of another class, so a plain event
            // would fail the test. The type is filled from the event's responseValue(), which
            // makes the later type checks cover that method too.
            auto& w = dynamic_cast<UIWebViewEvent&>(e);
            events.push_back({w.responseValue(), w.functionName, w.url, wrapper->responseValue});
        });
    context->emitStatus("FINISH_LOAD", "ignored");
    context->emitStatus("LOCATION_CHANGE", "https://www.google.com/terms");
    context->emitStatus("JS_TRIGGER_AS3", "marker_click_event");
    // For this code the level itself becomes the event type. The listener still sees the old
    // responseValue, and the wrapper takes over "complete" once the dispatch is done.
    context->emitStatus("RESPONSE_RETURN", "complete");
    context->emitStatus("UNKNOWN", "other");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, "FINISH_LOAD");
    EXPECT_FALSE(events[0].url);
    EXPECT_EQ(events[1].url, "https://www.google.com/terms");
    EXPECT_FALSE(events[1].functionName);
    EXPECT_EQ(events[2].functionName, "marker_click_event");
    EXPECT_EQ(events[3].type, "complete");
    EXPECT_EQ(events[3].responseValueAtDispatch, "") << "the level is kept after the event";
    EXPECT_EQ(wrapper->responseValue, "complete");

    // The three constructor arguments are type, function name and address. A copy has to carry all
    // of them, so that a redispatched event loses nothing.
    UIWebViewEvent original("JS_TRIGGER_AS3", std::string("f"), std::string("u"));
    UIWebViewEvent copy = original;
    EXPECT_EQ(copy.type, "JS_TRIGGER_AS3");
    EXPECT_EQ(copy.functionName, "f");
    EXPECT_EQ(copy.url, "u");

    // After disposal both directions are cut: a report adds no fifth event, and loadURL does not
    // reach the context. The empty call list proves the second point because this test loaded no
    // page before.
    wrapper->dispose();
    EXPECT_TRUE(context->disposed);
    context->emitStatus("FINISH_LOAD");
    EXPECT_EQ(events.size(), 4u) << "no longer listening";
    wrapper->loadURL("http://h/x");
    EXPECT_TRUE(context->callsOf("loadURL").empty());
}

// The extension is not made available here, so the wrapper has nothing to call. Each method must
// then return quietly with an empty text instead of failing, and the fixture's context stays null.
TEST_F(NativeFixture, WithoutTheExtensionEverythingIsEmpty) {
    wrapper = std::make_shared<UIWebView>();
    EXPECT_FALSE(wrapper->hasExtension());
    wrapper->initWebView();
    EXPECT_EQ(wrapper->evalJs("1"), "");
    EXPECT_EQ(wrapper->location(), "");
}

// ---- the map variant ---------------------------------------------------------

TEST_F(NativeFixture, LoadsThePageWithItsPrefix) {
    // The province is set before the map is made because the address is built during loadMapHTML.
    // The clock does not move between that load and the check, so both read the same nc value.
    Globals::provinciaSelectedId = 2;
    makeMap();
    EXPECT_EQ(map->eventPrefix, "as3:");
    const auto loads = context->callsOf("loadURL");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].args[0],
              Globals::mapUrl + "?idprov=2&nc=" + std::to_string(rt::Runtime::clock().wallNowMs()));
    EXPECT_EQ(map->uiWebView(), wrapper);
}

TEST_F(NativeFixture, EveryFinishedLoadIsReadyWithoutOptionChecks) {
    // This map is given no options at all and still reports ready, once per finished load. The
    // standard map, by contrast, checks its options and reports ready a single time.
    makeMap();
    context->emitStatus("FINISH_LOAD");
    map->loadMapHTML();
    context->emitStatus("FINISH_LOAD");
    EXPECT_EQ(seen, (std::vector<std::string>{"mapReady", "mapReady"}));
}

TEST_F(NativeFixture, PageEventTranslation) {
    makeMap();
    struct Case {
        const char* code;
        const char* level;
        const char* event;  // null: none
    };
    // The layer click is matched as a prefix at the very start of the level, so a leading "x"
    // spoils it. The marker click needs the exact name, so a trailing "2" spoils that. A location
    // change counts for the Google addresses but not for the local event name.
    const Case cases[] = {
        {"JS_TRIGGER_AS3", "layer_clicked_event_12|ROMA|x|1.5|VIA|3",
         MapsEvents::FUSION_LAYER_CLICKED},
        {"JS_TRIGGER_AS3", "center_changed_event", MapsEvents::CENTER_CHANGED_BY_HAND},
        {"JS_TRIGGER_AS3", "marker_click_event", MapsEvents::MARKER_CLICKED},
        // Not among the names this variant hears.
        {"JS_TRIGGER_AS3", "map_js_loaded_event", nullptr},
        {"JS_TRIGGER_AS3", "map_fullyloaded_event", nullptr},
        {"JS_TRIGGER_AS3", "xlayer_clicked_event_1", nullptr},
        {"JS_TRIGGER_AS3", "marker_click_event2", nullptr},
        {"LOCATION_CHANGE", "https://www.google.com/intl/it_it/help/terms_maps.html",
         MapsEvents::URL_CHANGED_OUTSIDE_MAP},
        {"LOCATION_CHANGE", "https://maps.google.com/maps?ll=1,2",
         MapsEvents::URL_CHANGED_OUTSIDE_MAP},
        {"LOCATION_CHANGE", "http://127.0.0.1:8112/app-services/center_changed_event", nullptr},
    };
    for (const auto& c : cases) {
        seen.clear();
        context->emitStatus(c.code, c.level);
        EXPECT_EQ(seen, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{})
            << c.level;
    }
    // The table ends with location changes, so the click is sent once more before its data is
    // read. The data is what follows "layer_clicked_event_", with its separators unescaped.
    context->emitStatus("JS_TRIGGER_AS3", "layer_clicked_event_12|ROMA|x|1.5|VIA|3");
    EXPECT_EQ(map->currentClickedLayerData, "12|ROMA|x|1.5|VIA|3");
}

TEST_F(NativeFixture, StatementsLoseOnlyTheSchemeWithItsBlank) {
    makeMap();
    // Drops whatever was evaluated during start-up, so that each pass of the loop below finds
    // exactly one statement.
    evaluated();
    // What is removed is "javascript:" with exactly one blank. Two blanks leave one behind, as in
    // " two();", and a scheme without a blank stays whole, which is the form clearMap sends.
    const std::pair<const char*, const char*> cases[] = {
        {"javascript: mapinstance.panTo(x);", "mapinstance.panTo(x);"},
        {"javascript:clearMap();", "javascript:clearMap();"},
        {"javascript:  two();", " two();"},
        {"plain();", "plain();"},
    };
    for (const auto& [sent, got] : cases) {
        map->sendToWebView(sent);
        EXPECT_EQ(evaluated(), std::vector<std::string>{got}) << sent;
    }
}

TEST_F(NativeFixture, LayersWithTheNativeWeightsAndNoListener) {
    makeMap();
    evaluated();
    map->showFusionOverlay();
    EXPECT_TRUE(map->isShowingFullCiclabili);
    EXPECT_FALSE(map->isListeningToPage()) << "the overlay registers no listener here";
    auto s = evaluated();
    ASSERT_EQ(s.size(), 1u);
    // Searching backwards from position 0 can match at the start alone, so this is a starts-with
    // test. The old layer must be taken off before the new one is built.
    EXPECT_EQ(s[0].rfind("if(fusionlayer){fusionlayer.setMap(null);fusionlayer=null;};", 0), 0u);
    // Each rule is looked up by itself, so this checks the texts but not their order. Here the
    // network lines are 2.5 wide, and the click address carries the as3: prefix that the wrapper's
    // page uses.
    for (const char* rule :
         {"{polylineOptions: {strokeColor: \"#9C3995\", strokeWeight: 2.5, strokeOpacity: 0.7}}",
          "{where: \"frequency = '0'\", polylineOptions: {strokeColor: \"#82CEF2\", strokeWeight: "
          "2.5, strokeOpacity: 0.7}}",
          "{where: \"frequency = '1.5'\", polylineOptions: {strokeColor: \"#9C3995\", "
          "strokeWeight: 2.5, strokeOpacity: 0.7}}",
          "{where: \"frequency = '7'\", polylineOptions: {strokeColor: \"#0D76BD\", strokeWeight: "
          "2.5, strokeOpacity: 0.7}}",
          "window.location.href = 'as3:layer_clicked_event_' + event.row.trunk_code.value"})
        EXPECT_NE(s[0].find(rule), std::string::npos) << rule;

    map->showStreetByName("Roma");
    EXPECT_FALSE(map->isShowingFullCiclabili);
    s = evaluated();
    ASSERT_EQ(s.size(), 1u);
    // With a street highlighted, the frequency rules fade to an opacity of 0.3 while the rule for
    // the named street is drawn at 3.8 and 0.7, so it stands out from the rest.
    for (const char* rule :
         {"{polylineOptions: {strokeColor: \"#ff00ff\", strokeWeight: 3, strokeOpacity: 0.8}}",
          "{where: \"frequency = '0'\", polylineOptions: {strokeColor: \"#82CEF2\", strokeWeight: "
          "2.5, strokeOpacity: 0.3}}",
          "{where: \"frequency = '1.5'\", polylineOptions: {strokeColor: \"#9C3995\", "
          "strokeWeight: 2.5, strokeOpacity: 0.3}}",
          "{where: \"street like 'Roma'\", polylineOptions: {strokeColor: \"#ff00ff\", "
          "strokeWeight: 3.8, strokeOpacity: 0.7}}"})
        EXPECT_NE(s[0].find(rule), std::string::npos) << rule;
}

TEST_F(NativeFixture, ListeningStatementsHearOnlyACompleteResponse) {
    makeMap();
    // The address is preset before the first report, so the silence that follows comes from the
    // missing listener and not from a missing location.
    const std::string legacyDrag = Globals::hostUrl + "mappa.html#center_changed_event";
    context->setResult("getLocation", legacyDrag);
    context->emitStatus("RESPONSE_RETURN", "complete");
    EXPECT_TRUE(seen.empty()) << "no listener yet";
    evaluated();
    map->enableListenDragMap();
    map->checkPageLoaded();
    map->enableListenMapFullyLoaded();
    EXPECT_EQ(evaluated(),
              (std::vector<std::string>{"google.maps.event.addListener(mapinstance, 'dragstart', "
                                        "function() { window.location.href = "
                                        "'as3:center_changed_event'; });",
                                        "if(mapinstance && fusionlayer){ window.location.href = "
                                        "'as3:map_js_loaded_event'; } else "
                                        "{window.location.href = 'as3:map_js_not_loaded_event';};",
                                        "google.maps.event.addListenerOnce(mapinstance, "
                                        "'tilesloaded', function() { window.location.href "
                                        "= 'as3:map_fullyloaded_event'; });"}));
    context->emitStatus("RESPONSE_RETURN", "other");
    EXPECT_TRUE(seen.empty());
    // Three enabling calls were made, yet one report gives one event: registering again must not
    // add a second handler. The event's name comes from getLocation, not from the report's level.
    context->emitStatus("RESPONSE_RETURN", "complete");
    EXPECT_EQ(seen, std::vector<std::string>{"center_changed_hand"})
        << "one handler, read at the legacy address";
}

TEST_F(NativeFixture, PictureFromTheWrapper) {
    makeWrapper();
    wrapper->setViewPort({0, 50, 320, 400});
    map = std::make_shared<MapNative>();
    map->setUiWebView(wrapper);
    stage().addChild(map);
    // Each pass ends by leaving bitmap mode, so the next one takes a fresh picture under the new
    // display setting. The bitmap stays 320 wide in both; on a retina display it is scaled by 2
    // instead.
    for (bool retina : {false, true}) {
        Globals::isIOSRetinaDisplay = retina;
        context->calls.clear();
        map->showMapBitmap();
        // The repeated call must do nothing while the picture is up, which the counts of one
        // drawing and one removal below confirm.
        map->showMapBitmap();
        EXPECT_EQ(context->callsOf("drawWebViewToBitmapData").size(), 1u);
        EXPECT_EQ(context->callsOf("removeFromSuperView").size(), 1u);
        ASSERT_TRUE(map->webViewBitmap);
        EXPECT_EQ(map->webViewBitmap->bitmapData->width(), 320);
        EXPECT_DOUBLE_EQ(map->webViewBitmap->scaleX, retina ? 2 : 1);
        EXPECT_DOUBLE_EQ(map->webViewBitmap->scaleY, retina ? 2 : 1);
        EXPECT_TRUE(map->isBitmapMode());
        map->hideMapBitmap();
        EXPECT_FALSE(map->webViewBitmap);
        EXPECT_EQ(context->callsOf("addToSuperView").size(), 1u);
        EXPECT_TRUE(context->callsOf("loadURL").empty()) << "hidden and shown without a reload";
    }
    // This enters bitmap mode by detaching the view alone. The record was last cleared at the
    // start of the second pass, so the single drawing counted here is the one from that pass.
    map->hideStageWebView();
    EXPECT_TRUE(map->isBitmapMode());
    EXPECT_EQ(context->callsOf("drawWebViewToBitmapData").size(), 1u) << "no picture taken";
}

}  // namespace
