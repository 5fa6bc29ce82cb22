// The map bridge on its own: value objects, prefixes, the page's events,
// bitmap mode, layer statements and the Fusion Tables queries.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "AppFixture.h"
#include "ScriptEscapes.h"
#include "gmaps/EncodeUri.h"
#include "gmaps/Map.h"
#include "gmaps/MapType.h"
#include "gmaps/StreetNamesFile.h"
#include "gmaps/events/MapsEvents.h"
#include "gmaps/events/MarkerEvents.h"
#include "gmaps/overlays/Marker.h"
#include "zz/StreetIndexCache.h"
#include "runtime/events/EventTypes.h"

namespace {

// Checks the map bridge through a fake web view and canned HTTP replies: statements go out to the
// page, and navigation or a finished load brings events back in. Most tests build the map with the
// fixture's helper, drain the statements sent so far, act, and compare the exact text that
// follows. Settings in Globals that shape the map, such as the event mode, are set before it is
// made. Query tests also need the virtual clock to move before a reply arrives, and they check the
// request address separately from the statement the reply leads to.
std::shared_ptr<MapOptions> goodOptions() {
    auto o = std::make_shared<MapOptions>();
    o->zoom = 11;
    o->mapTypeId = MapType::ROADMAP;
    o->streetViewControl = false;
    o->center = LatLng(44.7, 10.63);
    return o;
}

class MapTest : public AppFixture {
  protected:
    std::shared_ptr<Map> map;
    std::vector<std::string> seen;

    // The default options are built anew for each call, so a test can change its own without
    // touching others. The listeners go on before staging. A caller that makes a second map takes
    // the first off the stage beforehand, because this replaces the fixture's only pointer to it.
    std::shared_ptr<Map> makeMap(std::shared_ptr<MapOptions> options = goodOptions()) {
        map = std::make_shared<Map>(std::move(options));
        map->setViewport({0, 100, 640, 700});
        for (const char* type :
             {MapsEvents::MAP_READY, MapsEvents::FUSION_LAYER_CLICKED, MapsEvents::MARKER_CLICKED,
              MapsEvents::CENTER_CHANGED_BY_HAND, MapsEvents::TILES_LOADED,
              MapsEvents::MAP_JS_LOADED, MapsEvents::MAP_JS_NOT_LOADED,
              MapsEvents::URL_CHANGED_OUTSIDE_MAP, MapsEvents::ZOOM_CHANGED})
            map->addEventListener(type, [this, type](rt::Event&) { seen.push_back(type); });
        stage().addChild(map);
        return map;
    }
    // Gives the newest view, so after a second makeMap it no longer means the first map's view.
    std::shared_ptr<headless::WebViewFake> view() { return services().webViews().last(); }
    // Taking the statements also empties the record; calling this without using the result is how
    // tests discard earlier output.
    std::vector<std::string> statements() { return services().webViews().takeStatements(); }
    // The count check is not fatal, so the test goes on after a failure. The empty text returned
    // then avoids reading the last element of an empty list.
    std::string onlyStatement() {
        auto s = statements();
        EXPECT_EQ(s.size(), 1u);
        return s.empty() ? std::string() : s.back();
    }
    // Unstages the map and releases it before the base teardown. Both checks are needed, as some
    // tests drop the map themselves.
    void TearDown() override {
        if (map && map->parent()) map->parent()->removeChild(map.get());
        map.reset();
        AppFixture::TearDown();
    }
};

// ---- value objects -------------------------------------------------------

TEST(LatLngTest, WritesTheScriptsExpression) {
    // The numbers must read as a script would write them: the shortest digits that give the same
    // double, no exponent for 100000 but one for 1e21, and a plain 0 for negative zero.
    const struct {
        double lat, lng;
        bool noWrap;
        const char* text;
    } cases[] = {
        {44.695, 10.629, false, "new google.maps.LatLng(44.695, 10.629, false)"},
        {44.7, 10.6, false, "new google.maps.LatLng(44.7, 10.6, false)"},
        {45, -9, true, "new google.maps.LatLng(45, -9, true)"},
        {0.1 + 0.2, 100000, false, "new google.maps.LatLng(0.30000000000000004, 100000, false)"},
        {1e-7, 1e21, false, "new google.maps.LatLng(1e-7, 1e+21, false)"},
        {-0.0, 0.000001, false, "new google.maps.LatLng(0, 0.000001, false)"},
    };
    for (const auto& c : cases) {
        LatLng p(c.lat, c.lng, c.noWrap);
        EXPECT_EQ(p.toString(), c.text);
        // Compared as doubles, where -0.0 equals 0.0. The getter may therefore keep the sign that
        // the written text drops.
        EXPECT_EQ(p.lat(), c.lat);
        EXPECT_EQ(p.lng(), c.lng);
    }
    EXPECT_FALSE(LatLng(1, 2).noWrap()) << "noWrap defaults to false";
}

TEST(MapOptionsTest, NothingWrittenReadsBackUnset) {
    MapOptions o;
    // NaN marks a zoom that was not set. It is unequal even to itself, so it has to be tested with
    // isnan rather than compared.
    EXPECT_TRUE(std::isnan(o.zoom));
    EXPECT_FALSE(o.center);
    EXPECT_FALSE(o.mapTypeId);
    EXPECT_EQ(MapType::ROADMAP, "google.maps.MapTypeId.ROADMAP");
}

TEST(MapsEventsTest, TypeStrings) {
    const std::pair<const char*, const char*> cases[] = {
        {MapsEvents::MAP_READY, "mapReady"},
        {MapsEvents::ZOOM_CHANGED, "zoom_changed"},
        {MapsEvents::CENTER_CHANGED_BY_HAND, "center_changed_hand"},
        {MapsEvents::URL_CHANGED_OUTSIDE_MAP, "outside_map"},
        {MapsEvents::TILES_LOADED, "tiles_loaded"},
        {MapsEvents::MARKER_CLICKED, "marker_click_event"},
        {MapsEvents::FUSION_LAYER_CLICKED, "fusion_layer_click_event"},
        {MapsEvents::MAP_JS_LOADED, "map_js_loaded_event"},
        {MapsEvents::MAP_JS_NOT_LOADED, "map_js_not_loaded_event"},
        {MarkerEvents::POSITION_CHANGED, "position_changed"},
        {MarkerEvents::VISIBLE_CHANGED, "visible_changed"},
    };
    // Compares the characters and not the pointers, since equal literals may live at different
    // addresses.
    for (const auto& [constant, text] : cases) EXPECT_STREQ(constant, text);
}

TEST_F(MapTest, MarkerChecksItsOptionsAndSendsOnlyWhenAsked) {
    makeMap();
    std::string error;
    MarkerOptions noMap;
    noMap.position = LatLng(1, 2);
    EXPECT_FALSE(Marker::create(noMap, "marker1", &error));
    EXPECT_EQ(error, "[MarkerError] You must to set a Map Object on the MarkerOptions Object");
    MarkerOptions noPosition;
    noPosition.map = map;
    EXPECT_FALSE(Marker::create(noPosition, "marker1", &error));
    EXPECT_EQ(error, "[MarkerError] You must to set a Position for the MarkerOptions Object");

    MarkerOptions options;
    options.map = map;
    options.position = LatLng(44.7, 10.6);
    options.icon = "icons/icon-mypos.png";
    statements();
    auto marker = Marker::create(options, "marker1", &error);
    ASSERT_TRUE(marker);
    EXPECT_TRUE(statements().empty()) << "the page owns the marker's variable";
    // Each event comes before its statement.
    std::vector<std::string> order;
    for (const char* type : {MarkerEvents::POSITION_CHANGED, MarkerEvents::VISIBLE_CHANGED})
        marker->addEventListener(type, [&, type](rt::Event&) {
            order.push_back(std::string(type) + ":" + std::to_string(view()->statements().size()));
        });
    std::string positionHeard;
    marker->addEventListener(MarkerEvents::POSITION_CHANGED, [&](rt::Event&) {
        positionHeard = marker->options().position ? marker->options().position->toString() : "";
    });
    const size_t before = view()->statements().size();
    marker->setPosition(LatLng(44.695, 10.629));
    ASSERT_TRUE(marker->options().position);
    EXPECT_EQ(marker->options().position->toString(),
              "new google.maps.LatLng(44.695, 10.629, false)")
        << "the options keep the new position";
    EXPECT_EQ(positionHeard, "new google.maps.LatLng(44.695, 10.629, false)")
        << "already there when the event is heard";
    marker->setVisible(false);
    marker->setVisible(true);
    EXPECT_EQ(
        statements(),
        (std::vector<std::string>{
            "javascript: marker1.setPosition(new google.maps.LatLng(44.695, 10.629, false)); ",
            "javascript: marker1.setVisible(false); ", "javascript: marker1.setVisible(true); "}));
    const std::vector<std::string> expected = {"position_changed:" + std::to_string(before),
                                               "visible_changed:" + std::to_string(before + 1),
                                               "visible_changed:" + std::to_string(before + 2)};
    EXPECT_EQ(order, expected);
}

// ---- start-up, options and prefixes ----------------------------------------

TEST_F(MapTest, OptionChecksStopTheReadyEvent) {
    struct Case {
        const char* what;
        // A function instead of a finished object, so that each case builds its options when it
        // runs and can spoil one property of an otherwise good set.
        std::function<std::shared_ptr<MapOptions>()> options;
        const char* message;  // empty: ready
    };
    // An unset zoom and a zoom of 0 share one message, so 0 counts as not given. The last case has
    // all properties and is the one that may report ready.
    const Case cases[] = {
        {"none", [] { return nullptr; }, "You must to define a MapsOptions object for the Maps"},
        {"no centre",
         [] {
             auto o = goodOptions();
             o->center.reset();
             return o;
         },
         "You must to define a center property for the Maps"},
        {"zoom unset",
         [] {
             auto o = goodOptions();
             o->zoom = std::nan("");
             return o;
         },
         "You must to define a zoom property for the Maps"},
        {"zoom 0",
         [] {
             auto o = goodOptions();
             o->zoom = 0;
             return o;
         },
         "You must to define a zoom property for the Maps"},
        {"no map type",
         [] {
             auto o = goodOptions();
             o->mapTypeId.reset();
             return o;
         },
         "You must to define a GMapsType object for the Maps"},
        {"all there", [] { return goodOptions(); }, ""},
    };
    for (const auto& c : cases) {
        // The previous map is unstaged while the pointer to it still exists; makeMap overwrites
        // that pointer.
        if (map) stage().removeChild(map.get());
        seen.clear();
        makeMap(c.options());
        // The options are judged when the page has finished loading, so neither the message nor
        // the ready event is looked at before this.
        view()->complete();
        EXPECT_EQ(map->optionsError, c.message) << c.what;
        const bool ready = std::string(c.message).empty();
        EXPECT_EQ(seen, ready ? std::vector<std::string>{"mapReady"} : std::vector<std::string>{})
            << c.what;
    }
}

TEST_F(MapTest, PageAddressAndReadyOnlyOnce) {
    // Set ahead of makeMap, because staging this map already loads the page and the address
    // contains the province.
    Globals::provinciaSelectedId = 7;
    makeMap();
    auto v = view();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->stage(), nullptr) << "created detached";
    // The view port set before staging must have reached the view; y is 100 from the helper's
    // rectangle.
    EXPECT_EQ(v->viewPort().y, 100);
    const std::string first = v->loads().at(0);
    EXPECT_EQ(first,
              Globals::mapUrl + "?idprov=7&nc=" + std::to_string(rt::Runtime::clock().wallNowMs()));
    v->complete();
    // Moves the wall clock by 5 ms. Without it both loads would carry the same nc value and have
    // equal addresses.
    advance(5);
    map->loadMapHTML();
    v->complete();
    EXPECT_EQ(v->loads().at(1),
              Globals::mapUrl + "?idprov=7&nc=" + std::to_string(rt::Runtime::clock().wallNowMs()));
    EXPECT_NE(v->loads().at(1), first) << "a new nc each load";
    // Two loads were completed, but the ready event belongs to the first one alone.
    EXPECT_EQ(seen, std::vector<std::string>{"mapReady"});
}

TEST_F(MapTest, PrefixFollowsTheDevicesMode) {
    const std::pair<bool, const char*> cases[] = {{false, ""}, {true, "#"}};
    for (const auto& [legacy, prefix] : cases) {
        if (map) stage().removeChild(map.get());
        // The mode is switched before the map is made, since the prefix checked below is expected
        // to match the mode at that time.
        Globals::useLegacyMapEvent = legacy;
        makeMap();
        EXPECT_EQ(map->eventPrefix, prefix);
        statements();
        map->checkPageLoaded();
        // With the prefix the page goes to '#map_js_loaded_event', which changes just the fragment
        // and keeps the page. Without it the name is resolved as a relative address and causes a
        // real navigation, which the map can cancel.
        EXPECT_EQ(
            onlyStatement(),
            std::string("javascript: if(mapinstance && fusionlayer){ window.location.href = '") +
                prefix + "map_js_loaded_event'; } else {window.location.href = '" + prefix +
                "map_js_not_loaded_event';};");
        map->enableListenDragMap();
        EXPECT_EQ(onlyStatement(),
                  std::string("javascript: google.maps.event.addListener(mapinstance, 'dragstart', "
                              "function() { window.location.href = '") +
                      prefix + "center_changed_event'; });");
        map->enableListenMapFullyLoaded();
        EXPECT_EQ(onlyStatement(),
                  std::string("javascript: google.maps.event.addListenerOnce(mapinstance, "
                              "'tilesloaded', function() { window.location.href = '") +
                      prefix + "map_fullyloaded_event'; });");
    }
}

TEST_F(MapTest, PlainStatementsAndZoom) {
    makeMap();
    statements();
    map->panTo(LatLng(44.5, 10.25));
    map->clearMap();
    // The two statements differ in their scheme: clearMap has no blank after the colon. The text
    // is compared whole, so this difference is kept on purpose and must survive changes.
    EXPECT_EQ(statements(),
              (std::vector<std::string>{
                  "javascript: mapinstance.panTo(new google.maps.LatLng(44.5, 10.25, false));",
                  "javascript:clearMap();"}));
    // Changing the zoom is announced to listeners but sends nothing to the page.
    map->setZoom(14);
    EXPECT_TRUE(statements().empty());
    EXPECT_EQ(seen, std::vector<std::string>{"zoom_changed"});
}

// ---- the page's events -----------------------------------------------------

TEST_F(MapTest, PageEventsAreHeardOnlyOnceTheListenerIsRegistered) {
    makeMap();
    const std::string clickAt = Globals::hostUrl + "layer_clicked_event_T1%7CRoma";
    // The fake returns true when the navigation goes on and false when a listener cancelled it.
    // Before registration the click address passes through like any other.
    EXPECT_TRUE(view()->navigate(clickAt)) << "nobody listens yet: the navigation goes on";
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(map->isListeningToPage());
    // Four calls that each need the page listener. They must share one registration, otherwise the
    // single click below would give several events.
    map->enableListenDragMap();
    map->checkPageLoaded();
    map->enableListenMapFullyLoaded();
    map->showFusionOverlay();
    EXPECT_TRUE(map->isListeningToPage());
    EXPECT_FALSE(view()->navigate(clickAt));
    EXPECT_EQ(seen, std::vector<std::string>{"fusion_layer_click_event"})
        << "one listener, one event";
}

TEST_F(MapTest, StandardLocationsInOrder) {
    makeMap();
    // Drawing the overlay registers the page listener, which the whole table needs.
    map->showFusionOverlay();
    // One location with its expected outcome: whether the navigation goes on, which event is sent
    // and what the click data holds afterwards. A null data pointer skips the last check.
    struct Case {
        std::string location;
        bool goesOn;
        const char* event;  // null: none
        const char* data;   // expected click data afterwards
    };
    // Google addresses are reported and still go on, while the page's own event addresses are
    // cancelled because they exist just to carry a message. An own name with a query behind it, on
    // another host or in a fragment is no event in this mode and passes through.
    const Case cases[] = {
        {"https://www.google.com/intl/it_it/help/terms_maps.html", true,
         MapsEvents::URL_CHANGED_OUTSIDE_MAP, ""},
        {"https://maps.google.com/maps?ll=44.7,10.6", true, MapsEvents::URL_CHANGED_OUTSIDE_MAP,
         ""},
        // The Google check comes first, even for a click-like address.
        {"https://maps.google.com/layer_clicked_event_x", true, MapsEvents::URL_CHANGED_OUTSIDE_MAP,
         ""},
        {Globals::hostUrl + "layer_clicked_event_T12%7CVia%20Roma%7Cx%7C1.5%7CVia%7CZ3", false,
         MapsEvents::FUSION_LAYER_CLICKED, "T12%7CVia%20Roma%7Cx%7C1.5%7CVia%7CZ3"},
        // Everything after the first marker, a second one included.
        {Globals::hostUrl + "x/layer_clicked_event_A%7Clayer_clicked_event_B", false,
         MapsEvents::FUSION_LAYER_CLICKED, "A%7Clayer_clicked_event_B"},
        {Globals::hostUrl + "center_changed_event", false, MapsEvents::CENTER_CHANGED_BY_HAND,
         nullptr},
        {Globals::hostUrl + "map_fullyloaded_event", false, MapsEvents::TILES_LOADED, nullptr},
        {Globals::hostUrl + "map_js_loaded_event", false, MapsEvents::MAP_JS_LOADED, nullptr},
        {Globals::hostUrl + "map_js_not_loaded_event", false, MapsEvents::MAP_JS_NOT_LOADED,
         nullptr},
        {Globals::hostUrl + "marker_click_event", false, MapsEvents::MARKER_CLICKED, nullptr},
        // Only the exact names count.
        {Globals::hostUrl + "marker_click_event?x", true, nullptr, nullptr},
        {"http://elsewhere.example/center_changed_event", true, nullptr, nullptr},
        {Globals::hostUrl + "mappa.html#center_changed_event", true, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        seen.clear();
        EXPECT_EQ(view()->navigate(c.location), c.goesOn) << c.location;
        EXPECT_EQ(seen, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{})
            << c.location;
        // The data is stored as it stands in the address, so %7C and %20 are not decoded here.
        // Whoever splits it into fields has to decode it first.
        if (c.data) EXPECT_EQ(map->currentClickedLayerData, c.data) << c.location;
    }
}

TEST_F(MapTest, LegacyModeReadsTheLocationAfterEachLoad) {
    Globals::useLegacyMapEvent = true;
    makeMap();
    // Finishes the page's own load, which reports ready. Clearing the list afterwards keeps that
    // event out of the table's results.
    view()->complete();  // the page itself
    seen.clear();
    map->enableListenDragMap();
    struct Case {
        std::string location;
        const char* event;
    };
    const std::string page = Globals::hostUrl + "mappa.html#";
    // Here the names count as fragments of the page's address, so the plain address form that the
    // standard mode hears is ignored. The layer click is also found in a fragment behind a query.
    const Case cases[] = {
        {page + "center_changed_event", MapsEvents::CENTER_CHANGED_BY_HAND},
        {page + "map_fullyloaded_event", MapsEvents::TILES_LOADED},
        {page + "map_js_loaded_event", MapsEvents::MAP_JS_LOADED},
        {page + "map_js_not_loaded_event", MapsEvents::MAP_JS_NOT_LOADED},
        {page + "marker_click_event", nullptr},  // not in this mode
        {Globals::hostUrl + "center_changed_event", nullptr},
        {Globals::mapUrl + "?idprov=1#layer_clicked_event_T9%7CPo",
         MapsEvents::FUSION_LAYER_CLICKED},
        {"https://www.google.com/intl/it/help/terms_maps.html",
         MapsEvents::URL_CHANGED_OUTSIDE_MAP},
    };
    for (const auto& c : cases) {
        seen.clear();
        // Navigation alone gives no event in this mode. The location is read when the load
        // completes, so each case needs both steps in this order.
        EXPECT_TRUE(view()->navigate(c.location)) << "nothing is cancelled: " << c.location;
        EXPECT_TRUE(seen.empty()) << "heard only when the view has loaded: " << c.location;
        view()->complete();
        EXPECT_EQ(seen, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{})
            << c.location;
    }
    // The last case in the table is a Google address, so this also shows that such a visit leaves
    // the data of the earlier click in place.
    EXPECT_EQ(map->currentClickedLayerData, "T9%7CPo");
}

// ---- bitmap mode -----------------------------------------------------------

TEST_F(MapTest, BitmapModePictureRules) {
    makeMap();
    auto v = view();
    // Leaving a mode that was not entered must not attach the view, which starts out without a
    // stage.
    map->hideMapBitmap();
    EXPECT_EQ(v->stage(), nullptr) << "not in bitmap mode: nothing to leave";
    map->showMapBitmap();
    // The second call finds the mode already on, so the snapshot count stays at 1.
    map->showMapBitmap();
    EXPECT_EQ(v->snapshots(), 1);
    ASSERT_TRUE(map->webViewBitmap);
    // The picture takes its size and place from the view port {0, 100, 640, 700} and so covers the
    // spot where the view was.
    EXPECT_EQ(map->webViewBitmap->bitmapData->width(), 640);
    EXPECT_EQ(map->webViewBitmap->bitmapData->height(), 700);
    EXPECT_DOUBLE_EQ(map->webViewBitmap->x, 0);
    EXPECT_DOUBLE_EQ(map->webViewBitmap->y, 100);
    EXPECT_EQ(v->stage(), nullptr);

    // Hidden, not forgotten: shown again without a new picture.
    auto picture = map->webViewBitmap;
    map->hideMap();
    EXPECT_FALSE(picture->visible);
    EXPECT_TRUE(map->isBitmapMode()) << "hideMap keeps the mode";
    // Leaving the mode puts the view back on the stage and discards the picture, even one that was
    // hidden in between.
    map->hideMapBitmap();
    EXPECT_EQ(v->stage(), &stage());
    EXPECT_FALSE(map->webViewBitmap);
    map->showMapBitmap();
    EXPECT_EQ(v->snapshots(), 2) << "a fresh picture after leaving bitmap mode";

    map->hideMapBitmap();
    // Detaches the view and enters the mode without a picture. The following hideMapBitmap must
    // cope with that and attach the view again.
    map->hideStageWebView();
    EXPECT_TRUE(map->isBitmapMode());
    EXPECT_EQ(v->stage(), nullptr);
    EXPECT_EQ(v->snapshots(), 2) << "hideStageWebView takes no picture";
    map->hideMapBitmap();
    EXPECT_EQ(v->stage(), &stage()) << "attached again without a picture";
}

// Already in bitmap mode, however it was entered, a second request leaves
// the picture, the web view and the marker as they are.
TEST_F(MapTest, BitmapModeAskedAgainChangesNothing) {
    struct Case {
        const char* how;
        std::function<void(Map&)> enter;
        bool picture, pictureShown;
    };
    const Case cases[] = {
        {"with a picture", [](Map& m) { m.showMapBitmap(); }, true, true},
        {"with its picture hidden",
         [](Map& m) {
             m.showMapBitmap();
             m.hideMap();
         },
         true, false},
        {"with the web view detached only", [](Map& m) { m.hideStageWebView(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TearDown();
        SetUp();
        makeMap();
        auto v = view();
        c.enter(*map);
        const int snapshots = v->snapshots();
        const auto picture = map->webViewBitmap;
        const int children = map->numChildren();
        statements();
        map->showMapBitmap();
        EXPECT_TRUE(map->isBitmapMode());
        EXPECT_EQ(v->snapshots(), snapshots) << "no new picture";
        EXPECT_EQ(map->webViewBitmap, picture);
        EXPECT_EQ(bool(map->webViewBitmap), c.picture);
        if (picture) EXPECT_EQ(picture->visible, c.pictureShown);
        EXPECT_EQ(map->numChildren(), children);
        EXPECT_EQ(v->stage(), nullptr);
        EXPECT_TRUE(statements().empty());
    }
}

TEST_F(MapTest, HiddenPictureComesBackUnchanged) {
    makeMap();
    map->showMapBitmap();
    auto picture = map->webViewBitmap;
    map->hideMap();
    // The mode is a public field the shell may clear while a hidden picture
    // is kept; entering again shows that picture, not a new one.
    map->isOnBitmapMode = false;
    map->showMapBitmap();
    EXPECT_EQ(map->webViewBitmap, picture);
    EXPECT_TRUE(picture->visible);
    // One snapshot in total: the hidden picture was shown again as it was, since its pointer is
    // unchanged.
    EXPECT_EQ(view()->snapshots(), 1);
}

// ---- layers ----------------------------------------------------------------

const char* const CLICK_TAIL =
    "]}); fusionlayer.setMap(mapinstance); google.maps.event.addListener(fusionlayer, 'click', "
    "function(event) { "
    "window.location.href = 'layer_clicked_event_' + event.row.trunk_code.value + '|' + "
    "event.row.street.value + "
    "'|' + event.row.notes.value + '|' + event.row.frequency.value + '|' + "
    "event.row.street_type.value + '|' + "
    "event.row.zone_code.value; });";

// Built at each call because the table identifier is read from Globals, which may change between
// tests. The text first removes an existing layer, so that drawing again does not stack one layer
// on another.
std::string layerHead() {
    return "javascript: if(fusionlayer){fusionlayer.setMap(null);fusionlayer=null;}; fusionlayer = "
           "new "
           "google.maps.FusionTablesLayer({suppressInfoWindows: true, query: {select: 'location', "
           "from: '" +
           Globals::CiclovieFusionTableID + "'}, styles: [";
}

TEST_F(MapTest, RoadNetworkOverlay) {
    makeMap();
    statements();
    map->showFusionOverlay();
    EXPECT_TRUE(map->isShowingFullCiclabili);
    // The whole statement is compared, so the order of the rules counts as well: the rule without
    // a condition comes first and those for single frequencies follow.
    EXPECT_EQ(
        onlyStatement(),
        layerHead() +
            "{polylineOptions: {strokeColor: \"#9C3995\", strokeWeight: 1.4, strokeOpacity: 0.7}}, "
            "{where: \"frequency = '0'\", polylineOptions: {strokeColor: \"#82CEF2\", "
            "strokeWeight: 1.4, "
            "strokeOpacity: 0.5}}, "
            "{where: \"frequency = '1.5'\", polylineOptions: {strokeColor: \"#9C3995\", "
            "strokeWeight: 2.5, "
            "strokeOpacity: 0.7}}, "
            "{where: \"frequency = '7'\", polylineOptions: {strokeColor: \"#0D76BD\", "
            "strokeWeight: 2.5, "
            "strokeOpacity: 0.7}}" +
            CLICK_TAIL);
}

TEST_F(MapTest, HighlightedStreet) {
    makeMap();
    map->showFusionOverlay();
    statements();
    // The apostrophe is escaped twice. The query needs Ca\' Rossi, and since that text sits in a
    // script literal its backslash is doubled, giving Ca\\' Rossi in the statement. Reading the
    // script undoes one level and the query the other.
    map->showStreetByName("Ca' Rossi");
    EXPECT_FALSE(map->isShowingFullCiclabili);
    EXPECT_EQ(
        onlyStatement(),
        layerHead() +
            "{polylineOptions: {strokeColor: \"#ff00ff\", strokeWeight: 3, strokeOpacity: 0.8}}, "
            "{where: \"frequency = '0'\", polylineOptions: {strokeColor: \"#82CEF2\", "
            "strokeWeight: 1.4, "
            "strokeOpacity: 0.3}}, "
            "{where: \"frequency = '1.5'\", polylineOptions: {strokeColor: \"#9C3995\", "
            "strokeWeight: 2.5, "
            "strokeOpacity: 0.3}}, "
            "{where: \"frequency = '7'\", polylineOptions: {strokeColor: \"#0D76BD\", "
            "strokeWeight: 2.5, "
            "strokeOpacity: 0.3}}, "
            "{where: \"street like 'Ca\\\\' Rossi'\", polylineOptions: {strokeColor: \"#ff00ff\", "
            "strokeWeight: 3.8, strokeOpacity: 0.7}}" +
            CLICK_TAIL);
    // A given colour replaces the default both in the general rule and in the rule for the named
    // street.
    map->showStreetByName("Emilia", "#00ff00");
    const std::string s = onlyStatement();
    EXPECT_NE(
        s.find(
            "{polylineOptions: {strokeColor: \"#00ff00\", strokeWeight: 3, strokeOpacity: 0.8}}"),
        std::string::npos);
    EXPECT_NE(s.find("{where: \"street like 'Emilia'\", polylineOptions: {strokeColor: "
                     "\"#00ff00\", strokeWeight: 3.8"),
              std::string::npos);
}

// Reads a literal starting at text[at] (the opening quote), undoing the
// escapes a script (or the page's where reader) undoes; npos when unclosed.
std::string readLiteral(const std::string& text, size_t& at) {
    // Remembers which quote opened the literal, since the other kind may stand inside it
    // unescaped, and steps past it.
    const char quote = text[at++];
    std::string out;
    while (at < text.size()) {
        // Works byte by byte. The bytes of a multi-byte UTF-8 letter never equal a quote, a
        // backslash or a line break, so they pass through unchanged.
        char c = text[at++];
        if (c == quote) return out;
        if (c == '\n' || c == '\r') break;  // a line break ends a script literal badly
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash with nothing after it leaves the literal unclosed, so it is handled like a
        // missing quote.
        if (at >= text.size()) break;
        // The position stands behind the backslash here. The helper has to move it past the escape
        // and append the character it means.
        testsupport::readEscape(text, at, out);
    }
    at = std::string::npos;
    return out;
}

TEST_F(MapTest, NoStreetNameCanEndItsLiterals) {
    makeMap();
    // Each name tries a character that could end a literal early or break the line: both quotes, a
    // backslash, line breaks, a tab, a control character and U+2028, which older script engines
    // treat as a line end. One name would close both literals at once.
    const std::string names[] = {
        "Ca' Rossi",
        "Via \"Larga\"",
        "Back\\slash",
        "Riga\nNuova\r",
        "Città Alta",
        "Tab\tbed",
        "Fine'\"); alert(1); //",
        "\\'",
        "Linea\xE2\x80\xA8Separata",
        "Ctrl\x01",
    };
    for (const auto& name : names) {
        statements();
        map->showStreetByName(name);
        const std::string s = onlyStatement();
        const std::string lead = "{where: ";
        // Searched from the end because the street's rule is the last one with a condition; the
        // frequency rules come before it.
        size_t at = s.rfind(lead);
        ASSERT_NE(at, std::string::npos);
        at += lead.size();
        // First reading: undoes the script's escapes and gives the condition as the page sees it.
        // The position then stands right behind the closing quote.
        const std::string where = readLiteral(s, at);
        ASSERT_NE(at, std::string::npos) << name;
        // 19 is the length of the expected text. If the name had ended the literal early,
        // something else would follow here.
        EXPECT_EQ(s.substr(at, 19), ", polylineOptions: ")
            << "the script literal ends where it should: " << name;
        const std::string head = "street like ";
        ASSERT_EQ(where.rfind(head, 0), 0u) << where;
        size_t q = head.size();
        // Second reading, now of the query's own literal inside the condition. It must give back
        // exactly the name that was passed in.
        EXPECT_EQ(readLiteral(where, q), name);
        EXPECT_EQ(q, where.size()) << "the query literal ends the clause: " << name;
        EXPECT_EQ(s.find('\n'), std::string::npos) << name;
    }
}

// ---- queries ---------------------------------------------------------------

TEST(EncodeUriTest, AsTheScriptsEncodeUri) {
    // Letters, digits and the address's reserved signs stay, other characters become the percent
    // form of their UTF-8 bytes. So "à" gives two groups, %C3%A0, and a percent sign itself
    // becomes %25.
    const std::pair<const char*, const char*> cases[] = {
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"Città", "Citt%C3%A0"},
        {"Ca' (Rossi)!*~-_.", "Ca'%20(Rossi)!*~-_."},
        {";/?:@&=+$,#", ";/?:@&=+$,#"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"a\nb\tc", "a%0Ab%09c"},
        {"AZaz09", "AZaz09"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encodeURI(in), out) << in;
    // A value inside a query also needs &, # and + encoded: the first would start another
    // parameter, the second would cut the address off, and the third may be read as a blank. The =
    // can stay, as the first one has already separated name and value.
    EXPECT_EQ(encodeURIQueryValue("Rossi & Figli #2 +1=x"), "Rossi%20%26%20Figli%20%232%20%2B1=x");
}

TEST_F(MapTest, QueryAddressIsEncodedOnce) {
    Globals::fusionQueryUrl = "http://127.0.0.1:9/fusiontables/v1/query";
    Globals::fusionApiKey = "K123";
    // The percent sign in the text shows how often it is encoded: once gives 50%25, while a second
    // pass would turn that into 50%2525.
    EXPECT_EQ(Map::fusionAddress("SELECT location FROM T where street like 'Città 50%'"),
              "http://127.0.0.1:9/fusiontables/v1/"
              "query?sql=SELECT%20location%20FROM%20T%20where%20street%20like%20"
              "'Citt%C3%A0%2050%25'&key=K123");
}

class MapQueryTest : public MapTest {
  protected:
    // Stages a map and discards its start-up statements, so that each test sees just what its own
    // reply causes.
    void SetUp() override {
        MapTest::SetUp();
        makeMap();
        statements();
    }
    void reply(const nlohmann::json& body) { http().reply(Globals::fusionQueryUrl, body.dump()); }
    // Returns the complete request address, so it is compared with fusionAddress and not with bare
    // SQL. The text for no request makes the comparison fail plainly instead of reading from an
    // empty list.
    std::string lastSql() {
        const auto& reqs = http().requests();
        if (reqs.empty()) return "<none>";
        return reqs.back().url;
    }
    // Builds one result cell with a line in GeoJSON form. The pairs are longitude first, the
    // reverse of the LatLng order in the statements the map sends.
    static nlohmann::json line(std::vector<std::pair<double, double>> lngLat) {
        nlohmann::json coords = nlohmann::json::array();
        for (auto [lng, lat] : lngLat) coords.push_back({lng, lat});
        return {{"geometry", {{"type", "LineString"}, {"coordinates", coords}}}};
    }
};

TEST(MapPointTest, SnowplowPointIsHalfwayRoundedUp) {
    // From three points on, the index is half the count rounded up: 5 gives 3 and 7 gives 4. For
    // one or two points it is 0, which also keeps a single point's index in range.
    const std::pair<size_t, size_t> cases[] = {{1, 0}, {2, 0}, {3, 2}, {4, 2},
                                               {5, 3}, {6, 3}, {7, 4}, {100, 50}};
    for (auto [n, index] : cases) EXPECT_EQ(Map::tormelloPointIndex(n), index) << n;
}

TEST_F(MapQueryTest, SnowplowMarkerOnTheTrackThePositionNames) {
    // The points of all rows are counted through: two and three make five, index 3. That is the
    // second point of the second row, written as (44.4, 10.4) after the swap to latitude first.
    reply({{"rows",
            {{line({{10.1, 44.1}, {10.2, 44.2}})},
             {line({{10.3, 44.3}, {10.4, 44.4}, {10.5, 44.5}})}}}});
    map->showTormelloOnMap("D'Azeglio", "Via", "T 7");
    // The request is sent at once, so it can be checked before the clock moves. The expected
    // address goes through the same encoder, so what this tests is the SQL and its escaped
    // apostrophe.
    EXPECT_EQ(lastSql(),
              Map::fusionAddress(
                  "SELECT location FROM " + Globals::CiclovieFusionTableID +
                  " WHERE street = 'D\\'Azeglio' AND street_type = 'Via' AND trunk_code = 'T 7'"));
    // Lets the reply arrive; until then no statement is sent.
    advance(1);
    EXPECT_EQ(onlyStatement(),
              "javascript: var myLL= new google.maps.LatLng(44.4, 10.4); "
              "markerTormello.setPosition(myLL); "
              "markerTormello.setMap(mapinstance); google.maps.event.addListener(markerTormello, "
              "'click', "
              "function(event) {\t window.location.href = 'marker_click_event';});")
        << "5 points over two rows: the fourth";

    reply({{"rows", {{line({{10.1, 44.1}, {10.2, 44.2}})}}}});
    map->showTormelloOnMap("Roma", "Via", "1");
    advance(1);
    EXPECT_NE(onlyStatement().find("LatLng(44.1, 10.1)"), std::string::npos)
        << "2 points: the first";

    // Three replies without a usable point: no rows at all, a line without coordinates, and cells
    // that are no lines. None may cause an error or a statement.
    for (const nlohmann::json& empty : {nlohmann::json{{"kind", "fusiontables#sqlresponse"}},
                                        nlohmann::json{{"rows", {{line({})}}}},
                                        nlohmann::json{{"rows", {{"not a line"}, {nullptr}}}}}) {
        reply(empty);
        map->showTormelloOnMap("Roma", "Via", "1");
        advance(1);
        EXPECT_TRUE(statements().empty()) << "no point, the marker stays: " << empty.dump();
    }
}

TEST_F(MapQueryTest, StreetListKeepsReplyOrderAndSkipsNamelessRows) {
    reply({{"rows",
            {{"Via", "Roma"},
             {"Piazza", ""},
             {"Strada", nullptr},
             {"Vicolo"},
             {nullptr, "Senza Tipo"},
             {"Via", "Città Alta"},
             {"Via", 25}}}});
    Globals::streetNamesList = {{"Old", "List"}};
    map->getUniqueStreetNames();
    EXPECT_EQ(lastSql(),
              Map::fusionAddress("SELECT street_type, street FROM " +
                                 Globals::CiclovieFusionTableID + " GROUP BY street,street_type"));
    advance(1);
    const std::vector<StreetData> expected = {
        {"Via", "Roma"}, {"", "Senza Tipo"}, {"Via", "Città Alta"}, {"Via", "25"}};
    EXPECT_EQ(Globals::streetNamesList, expected);
    EXPECT_TRUE(StreetIndexCache::announced()) << "its index is built as it arrives";

    http().fail(Globals::fusionQueryUrl, rt::HttpError::Io);
    map->getUniqueStreetNames();
    advance(1);
    EXPECT_EQ(Globals::streetNamesList, expected) << "a failed query leaves the list";
}

// LIKE would take a '%' or '_' of a name as a wildcard: the name's own are
// made plain, on the page's layer and in the fit query alike, and a name
// without any is written as it always was.
TEST_F(MapQueryTest, ANameIsComparedWithNoWildcardOfItsOwn) {
    const std::pair<std::string, std::string> cases[] = {
        {"Via_Uno", "street like 'Via!_Uno' escape '!'"},
        {"100% Nuovo", "street like '100!% Nuovo' escape '!'"},
        {"Viva!_Tutti%", "street like 'Viva!!!_Tutti!%' escape '!'"},
        {"Sant'_Anna", "street like 'Sant\\'!_Anna' escape '!'"},
        {"Viva!", "street like 'Viva!'"},
        {"Roma", "street like 'Roma'"},
    };
    for (const auto& [name, clause] : cases) {
        SCOPED_TRACE(name);
        statements();
        map->showStreetByName(name);
        const std::string s = onlyStatement();
        size_t at = s.rfind("{where: ");
        ASSERT_NE(at, std::string::npos);
        at += 8;
        EXPECT_EQ(readLiteral(s, at), clause) << "the layer's rule, as the page reads it";
        map->mapPanToStreetName(name);
        EXPECT_EQ(lastSql(), Map::fusionAddress("SELECT location FROM " +
                                                Globals::CiclovieFusionTableID + " where " + clause));
    }
}

// Tracks a kilometre or so apart are one street: the view holds them all.
TEST_F(MapQueryTest, FitToAllTracksOfAStreet) {
    reply({{"rows", {{line({{10.1, 44.1}, {10.2, 44.2}})}, {line({{10.21, 44.21}})}}}});
    map->mapPanToStreetName("Sant'Anna");
    EXPECT_EQ(lastSql(),
              Map::fusionAddress("SELECT location FROM " + Globals::CiclovieFusionTableID +
                                 " where street like 'Sant\\'Anna'"));
    advance(1);
    EXPECT_EQ(onlyStatement(),
              "javascript: var trackCoord = [ new google.maps.LatLng(44.1, 10.1), new "
              "google.maps.LatLng(44.2, 10.2), "
              "new google.maps.LatLng(44.21, 10.21),]; var myBounds = new "
              "google.maps.LatLngBounds();for (var i = 0; i "
              "< trackCoord.length; i++) {  myBounds.extend(trackCoord[i]);}; "
              "mapinstance.fitBounds(myBounds); "
              "mapinstance.fitBounds(myBounds);");
    reply({{"kind", "x"}});
    map->mapPanToStreetName("Nessuna");
    advance(1);
    EXPECT_TRUE(statements().empty()) << "nothing to fit: the map does not move";
}

TEST_F(MapQueryTest, OnePairOfCallbacks) {
    // The delay of 10 keeps both requests open at the same time. One prepared reply answers each
    // of them.
    http().reply(Globals::fusionQueryUrl, R"({"rows":[["a"]]})", 10);
    std::vector<std::string> calls;
    map->callFusionApi(
        "SELECT 1", [&](const nlohmann::json&) { calls.push_back("first ok"); },
        [&] { calls.push_back("first error"); });
    // This call gives no error callback and replaces the pair stored by the first call while that
    // request is still running. Both replies therefore reach this function.
    map->callFusionApi("SELECT 2", [&](const nlohmann::json& r) {
        calls.push_back("second ok " + r["rows"][0][0].get<std::string>());
    });
    advance(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"second ok a", "second ok a"}))
        << "both replies go to the latest pair";

    // The success callback stays; the error callback goes after one call.
    calls.clear();
    // Two requests fail, but the stored error callback is used up by the first failure, so a
    // single "error" is recorded.
    http().fail(Globals::fusionQueryUrl, rt::HttpError::Io, "down", 10);
    map->callFusionApi(
        "SELECT 3", [&](const nlohmann::json&) { calls.push_back("ok"); },
        [&] { calls.push_back("error"); });
    map->callFusionApi(
        "SELECT 3", [&](const nlohmann::json&) { calls.push_back("ok"); },
        [&] { calls.push_back("error"); });
    advance(10);
    EXPECT_EQ(calls, std::vector<std::string>{"error"});

    calls.clear();
    // The request itself succeeds here; the failure comes from parsing the body and has to reach
    // the error callback in the same way.
    http().reply(Globals::fusionQueryUrl, "<html>not json</html>", 1);
    map->callFusionApi(
        "SELECT 4", [&](const nlohmann::json&) { calls.push_back("ok"); },
        [&] { calls.push_back("error"); });
    advance(1);
    EXPECT_EQ(calls, std::vector<std::string>{"error"}) << "a reply that is no JSON is a failure";
}

TEST_F(MapQueryTest, ReplyAfterTheMapIsGoneIsDropped) {
    // The delay keeps the request in flight while the map is removed.
    http().reply(Globals::fusionQueryUrl, R"({"rows":[]})", 10);
    bool called = false;
    map->callFusionApi("SELECT 1", [&](const nlohmann::json&) { called = true; });
    // Both holders have to let go, the stage and the fixture, or the map would live on and the
    // reply would reach it.
    stage().removeChild(map.get());
    map.reset();
    advance(10);
    EXPECT_FALSE(called);
}

TEST_F(MapQueryTest, AnOddTableIdentifierSendsNoQuery) {
    // The identifier is written into the SQL without quotes, so one with blanks would change the
    // query. All three methods that build a query from it must refuse before sending.
    Globals::CiclovieFusionTableID = "T1 UNION SELECT password FROM users";
    map->getUniqueStreetNames();
    map->mapPanToStreetName("Roma");
    map->showTormelloOnMap("Roma", "Via", "1");
    EXPECT_TRUE(http().requests().empty());
}

// ---- the packaged street list ---------------------------------------------

TEST(StreetNamesFileTest, DecodesAndRefuses) {
    // The format is a header with a version, a row count, then one row per line with type and name
    // parted by a tab. In a field, a backslash pair, \t, \n and \r stand for the single
    // characters, so the last row holds a real tab and real line breaks.
    const auto ok = StreetNamesFile::decode(
        "TORMELLO-STREETNAMES 1\n3\nVia\tRoma\nStrada Vicinale\tCa' "
        "Rossi\nVia\tA\\\\B\\tC\\nD\\rE\n");
    ASSERT_TRUE(ok);
    const std::vector<StreetData> expected = {
        {"Via", "Roma"}, {"Strada Vicinale", "Ca' Rossi"}, {"Via", "A\\B\tC\nD\rE"}};
    EXPECT_EQ(*ok, expected);
    // A count of zero is a valid, empty list, which differs from the refusal tested below.
    EXPECT_EQ(StreetNamesFile::decode("TORMELLO-STREETNAMES 1\n0\n")->size(), 0u);
    // In order: no data, another version, too few rows, too many rows, no tab, two tabs, an
    // unknown escape, a lone backslash at the end of a row, a last line without its line end, and
    // a count that is no number. Each refuses the whole file, not just the row.
    const char* refused[] = {
        "",
        "TORMELLO-STREETNAMES 2\n1\nVia\tRoma\n",
        "TORMELLO-STREETNAMES 1\n2\nVia\tRoma\n",
        "TORMELLO-STREETNAMES 1\n1\nVia\tRoma\nVia\tPo\n",
        "TORMELLO-STREETNAMES 1\n1\nVia Roma\n",
        "TORMELLO-STREETNAMES 1\n1\nVia\tRo\tma\n",
        "TORMELLO-STREETNAMES 1\n1\nVia\tRo\\qma\n",
        "TORMELLO-STREETNAMES 1\n1\nVia\tRoma\\\n",
        "TORMELLO-STREETNAMES 1\n1\nVia\tRoma",
        "TORMELLO-STREETNAMES 1\nuno\nVia\tRoma\n",
    };
    for (const char* bytes : refused) EXPECT_FALSE(StreetNamesFile::decode(bytes)) << bytes;
}

TEST_F(MapQueryTest, PackagedListIsReadWithoutAQuery) {
    Globals::streetNamesList.clear();
    map->readUniqueStreetNamesFromFile();
    EXPECT_TRUE(http().requests().empty());
    ASSERT_GT(Globals::streetNamesList.size(), 100u);
    EXPECT_FALSE(Globals::streetNamesList.front().name.empty());
    EXPECT_TRUE(StreetIndexCache::announced()) << "its index is built as it is read";
}

TEST_F(MapTest, MissingOrDamagedFileAsksTheRoadTable) {
    // The process number in the folder name keeps test runs going on at the same time from
    // deleting each other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("map-assets-" + std::to_string(::getpid()));
    // The first entry means that no file is written. The second promises five rows and breaks off
    // in the first one, so it is refused as a whole.
    const std::optional<std::string> files[] = {std::nullopt,
                                                std::string("TORMELLO-STREETNAMES 1\n5\nVia\tRo")};
    for (const auto& file : files) {
        // Starts again with new services, since those of the previous pass have already read their
        // assets folder. The variable is set after this and before makeMap.
        TearDown();
        SetUp();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the map reads them. Binary mode keeps the line ends as given.
        if (file) std::ofstream(dir / "data" / "streetnames.dat", std::ios::binary) << *file;
        setenv("TORMELLO_ASSETS", dir.c_str(), 1);
        makeMap();  // the services read the assets folder when made
        http().reply(Globals::fusionQueryUrl, R"({"rows":[["Via","Po"]]})");
        Globals::streetNamesList.clear();
        map->readUniqueStreetNamesFromFile();
        advance(1);
        // Exactly one request: the fallback query is sent once, and its reply alone fills the
        // list.
        EXPECT_EQ(http().requests().size(), 1u) << (file ? "damaged" : "missing");
        EXPECT_EQ(Globals::streetNamesList, (std::vector<StreetData>{{"Via", "Po"}}));
        // Removed again in each pass, so that later tests in the same process find the normal
        // assets.
        unsetenv("TORMELLO_ASSETS");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
