#include "gmaps/Map.h"

#include <cstdio>

#include "Tormello.h"
#include "gmaps/events/MapsEvents.h"
#include "runtime/display/BitmapData.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "runtime/services/WebView.h"
#include "runtime/time/Clock.h"
#include "zz/Globals.h"

Map::Map(std::shared_ptr<MapOptions> options) : gopts(std::move(options)) { name = "mapinstance"; }

Map::~Map() {
    if (swv_) swv_->removeAllEventListeners();
}

void Map::setViewport(const rt::Rect& r) {
    vport_ = r;
    if (swv_) swv_->setViewPort(r);
}

void Map::stageChanged(rt::Stage* before, rt::Stage* after) {
    rt::Sprite::stageChanged(before, after);
    if (after && !before && !addedOnce_) {
        addedOnce_ = true;
        onAddedToStage();
    }
}

void Map::onAddedToStage() {
    eventPrefix = Globals::useLegacyMapEvent ? "#" : "";
    if (Globals::userOS == "ios") return;  // the native variant brings its own view
    auto* factory = rt::Runtime::services().webViews;
    if (!factory) return;
    swv_ = factory->createWebView();
    if (!swv_) return;
    swv_->setStage(nullptr);
    swv_->setViewPort(vport_);
    // Page events come as locations the page sets; the listener stays for
    // the map's lifetime.
    locationListening_ = true;
    swv_->addEventListener(rt::EventType::LOCATION_CHANGING, [this](rt::Event& e) {
        if (auto* change = dynamic_cast<rt::LocationChangeEvent*>(&e)) handleLocation(change->location, e);
    });
    completeListener_ = swv_->addEventListener(rt::EventType::COMPLETE, [this](rt::Event&) {
        if (swv_ && completeListener_) swv_->removeEventListener(completeListener_);
        completeListener_ = 0;
        dispatchReadyOnce();
    });
    loadMapHTML();
}

void Map::dispatchReadyOnce() {
    if (readyDispatched_) return;
    optionsError.clear();
    if (!gopts) optionsError = "You must to define a MapsOptions object for the Maps";
    else if (!gopts->center) optionsError = "You must to define a center property for the Maps";
    else if (std::isnan(gopts->zoom) || gopts->zoom == 0)
        optionsError = "You must to define a zoom property for the Maps";
    else if (!gopts->mapTypeId) optionsError = "You must to define a GMapsType object for the Maps";
    if (!optionsError.empty()) {
        std::fprintf(stderr, "Map: %s\n", optionsError.c_str());
        return;
    }
    readyDispatched_ = true;
    dispatchEvent(MapsEvents::MAP_READY);
}

bool Map::handleLocation(const std::string& location, rt::Event& event) {
    if ((!Globals::googleSiteFragment.empty() &&
         location.find(Globals::googleSiteFragment) != std::string::npos) ||
        (!Globals::googleMapsSiteFragment.empty() &&
         location.find(Globals::googleMapsSiteFragment) != std::string::npos)) {
        dispatchEvent(MapsEvents::URL_CHANGED_OUTSIDE_MAP);
        return false;
    }
    const std::string marker = LAYER_CLICKED_EVENT;
    if (auto at = location.find(marker); at != std::string::npos) {
        event.preventDefault();
        currentClickedLayerData = location.substr(at + marker.size());
        dispatchEvent(MapsEvents::FUSION_LAYER_CLICKED);
        return true;
    }
    static const std::pair<const char*, const char*> named[] = {
        {"center_changed_event", MapsEvents::CENTER_CHANGED_BY_HAND},
        {"map_fullyloaded_event", MapsEvents::TILES_LOADED},
        {"map_js_loaded_event", MapsEvents::MAP_JS_LOADED},
        {"map_js_not_loaded_event", MapsEvents::MAP_JS_NOT_LOADED},
        {"marker_click_event", MapsEvents::MARKER_CLICKED},
    };
    for (const auto& [page, type] : named) {
        if (location == Globals::hostUrl + page) {
            event.preventDefault();
            dispatchEvent(type);
            return true;
        }
    }
    return false;
}

void Map::loadMapHTML() {
    if (!swv_) return;
    const long long nowMs =
        rt::Runtime::services().clock ? static_cast<long long>(rt::Runtime::clock().wallNowMs()) : 0;
    swv_->loadURL(Globals::mapUrl + "?idprov=" + std::to_string(Globals::provinciaSelectedId) +
                  "&nc=" + std::to_string(nowMs));
}

void Map::setUiWebView(const std::shared_ptr<UIWebView>&) {}

void Map::sendToWebView(const std::string& statement) {
    if (swv_) swv_->loadURL(statement);
}

void Map::panTo(const LatLng& point) {
    sendToWebView("javascript: mapinstance.panTo(" + point.toString() + ");");
}

void Map::setZoom(double) { dispatchEvent(MapsEvents::ZOOM_CHANGED); }

void Map::clearMap() { sendToWebView("javascript:clearMap();"); }

void Map::checkPageLoaded() {
    const std::string p = eventPrefix;
    sendToWebView("javascript: if(mapinstance && fusionlayer){ window.location.href = '" + p +
                  "map_js_loaded_event'; } else {window.location.href = '" + p +
                  "map_js_not_loaded_event';};");
}

void Map::enableListenDragMap() {
    sendToWebView(
        "javascript: google.maps.event.addListener(mapinstance, 'dragstart', function() { "
        "window.location.href = '" +
        eventPrefix + "center_changed_event'; });");
}

void Map::enableListenMapFullyLoaded() {
    sendToWebView(
        "javascript: google.maps.event.addListenerOnce(mapinstance, 'tilesloaded', function() { "
        "window.location.href = '" +
        eventPrefix + "map_fullyloaded_event'; });");
}

void Map::drawPlainArea() {
    graphics().clear();
    graphics().beginFill(MAP_AREA_COLOUR);
    graphics().drawRect(0, vport_.y, vport_.width, vport_.height);
    graphics().endFill();
}

void Map::showMapBitmap() {
    if (isOnBitmapMode) return;
    if (Globals::myRoot) Globals::myRoot->myPosMarkerSetVisible(true);
    if (webViewBitmap) {
        webViewBitmap->visible = true;
    } else if (swv_ && vport_.width >= 1 && vport_.height >= 1) {
        auto pixels = std::make_shared<rt::BitmapData>(static_cast<int>(vport_.width),
                                                       static_cast<int>(vport_.height));
        swv_->drawViewPortToBitmapData(*pixels);
        webViewBitmap = std::make_shared<rt::Bitmap>(pixels, true);
        webViewBitmap->y = vport_.y;
        addChild(webViewBitmap);
    } else {
        drawPlainArea();
    }
    if (swv_) swv_->setStage(nullptr);
    isOnBitmapMode = true;
}

void Map::hideMapBitmap() {
    if (!isOnBitmapMode) return;
    if (webViewBitmap) {
        removeChild(webViewBitmap);
        webViewBitmap.reset();
    }
    graphics().clear();
    if (swv_) {
        rt::Stage* on = stage() ? stage() : rt::Runtime::services().stage;
        swv_->setStage(on);
    }
    isOnBitmapMode = false;
}

void Map::hideMap() {
    if (webViewBitmap) webViewBitmap->visible = false;
    graphics().clear();
}

void Map::hideStageWebView() {
    if (swv_) swv_->setStage(nullptr);
    isOnBitmapMode = true;
}

void Map::showFusionOverlay() {}
void Map::showStreetByName(const std::string&, const std::string&) {}
void Map::showTormelloOnMap(const std::string&, const std::string&, const std::string&) {}
void Map::readUniqueStreetNamesFromFile() {}
void Map::getUniqueStreetNames() {}
void Map::mapPanToStreetName(const std::string&) {}
