#include "zz/MapNative.h"

#include <cmath>

#include "Tormello.h"
#include "UIWebView/UIWebView.h"
#include "gmaps/events/MapsEvents.h"
#include "runtime/display/BitmapData.h"
#include "runtime/services/Runtime.h"
#include "zz/Globals.h"
#include "zz/SearchBar.h"

MapNative::~MapNative() {
    if (!native_) return;
    // The view is shared and may outlive this map, while its listeners capture this; they have to
    // go first.
    for (auto id : nativeListeners_) native_->removeEventListener(id);
    if (legacyListener_) native_->removeEventListener(legacyListener_);
}

void MapNative::setUiWebView(const std::shared_ptr<UIWebView>& view) {
    // The old view loses its listeners before it is replaced. locationListening_ is reset too, or
    // registerLocationListener would refuse to attach to the new view.
    if (native_) {
        for (auto id : nativeListeners_) native_->removeEventListener(id);
        if (legacyListener_) native_->removeEventListener(legacyListener_);
        nativeListeners_.clear();
        legacyListener_ = 0;
        locationListening_ = false;
    }
    native_ = view;
    // Null is accepted and simply unbinds the old view.
    if (!native_) return;
    for (const char* type : {UIWebViewEvent::FINISH_LOAD, UIWebViewEvent::JS_TRIGGER_AS3,
                             UIWebViewEvent::LOCATION_CHANGE})
        nativeListeners_.push_back(
            native_->addEventListener(type, [this](rt::Event& e) { onNativeEvent(e); }));
}

void MapNative::onNativeEvent(rt::Event& event) {
    auto* e = dynamic_cast<UIWebViewEvent*>(&event);
    if (!e) return;
    if (e->type == UIWebViewEvent::FINISH_LOAD) {
        // Each load of the page, the first and every reload.
        dispatchEvent(MapsEvents::MAP_READY);
    } else if (e->type == UIWebViewEvent::LOCATION_CHANGE) {
        if (e->url && isOutsideMap(*e->url)) dispatchEvent(MapsEvents::URL_CHANGED_OUTSIDE_MAP);
    } else if (e->type == UIWebViewEvent::JS_TRIGGER_AS3 && e->functionName) {
        const std::string& name = *e->functionName;
        const std::string marker = LAYER_CLICKED_EVENT;
        // The layer's data follows the marker in the same string, so only the prefix is compared.
        // The rest, which may be empty, is stored before the event goes out so that listeners can
        // read it.
        if (name.compare(0, marker.size(), marker) == 0) {
            currentClickedLayerData = name.substr(marker.size());
            dispatchEvent(MapsEvents::FUSION_LAYER_CLICKED);
        } else if (name == "center_changed_event") {
            dispatchEvent(MapsEvents::CENTER_CHANGED_BY_HAND);
        } else if (name == "marker_click_event") {
            dispatchEvent(MapsEvents::MARKER_CLICKED);
        }
    }
}

void MapNative::registerLocationListener() {
    // One listener for each view: a second call, or a call before a view is set, does nothing.
    if (locationListening_ || !native_) return;
    locationListening_ = true;
    // The wrapper has no "complete" of its own: this runs only when the
    // native side answers "RESPONSE_RETURN" with the level "complete".
    legacyListener_ = native_->addEventListener("complete", [this](rt::Event&) {
        if (native_) handleLegacyLocation(native_->location());
    });
}

void MapNative::loadMapHTML() {
    eventPrefix = NATIVE_PREFIX;
    if (!native_) return;
    pageUrl = pageAddress();
    storedRowsFed_ = false;  // a new page has none
    native_->loadURL(pageUrl);
    dispatchEvent(MapsEvents::TORMELLO_MARKER_GONE);
}

// The scheme is cut only at the very start and only with its blank: "javascript: f()" is evaluated
// as "f()".
void MapNative::sendToWebView(const std::string& statement) {
    if (!native_) return;
    // Without its blank the scheme stays: the page reads it as a label.
    if (statement.compare(0, JAVASCRIPT_SCHEME.size(), JAVASCRIPT_SCHEME) == 0)
        native_->evalJs(statement.substr(JAVASCRIPT_SCHEME.size()));
    else
        native_->evalJs(statement);
}

void MapNative::setViewport(const rt::Rect& r) {
    Map::setViewport(r);
    if (native_)
        native_->setViewPort({std::trunc(r.x / 2), std::trunc(r.y / 2), std::trunc(r.width / 2),
                              std::trunc(r.height / 2)});
}

void MapNative::showFusionOverlay() {
    feedStoredRows();
    sendToWebView(layerStatement(overlayStyles()));
    isShowingFullCiclabili = true;
}

std::vector<Map::LayerStyle> MapNative::overlayStyles() const {
    auto styles = Map::overlayStyles();
    // The native view draws thin lines fainter: every rule at the priority weight.
    for (auto& st : styles) {
        st.weight = strokeColor1weight;
        st.opacity = "0.7";
    }
    return styles;
}

std::vector<Map::LayerStyle> MapNative::streetStyles(const std::string& name,
                                                     const std::string& colour) const {
    auto styles = Map::streetStyles(name, colour);
    // The base list must hold at least two rules, since the index is not checked.
    styles[1].weight = strokeColor1weight;  // the no-GPS rule
    return styles;
}

void MapNative::showMapBitmap() {
    if (isOnBitmapMode) return;
    if (Globals::myRoot) Globals::myRoot->myPosMarkerSetVisible(true);
    if (webViewBitmap) {
        webViewBitmap->visible = true;
    } else if (native_) {
        // Captured while the view still has its stage. A null or empty capture gives no picture,
        // yet the view is still detached and the mode still changes below.
        auto pixels = native_->captureScreenShotAsBitmapData();
        if (pixels && pixels->width() > 0 && pixels->height() > 0) {
            webViewBitmap = std::make_shared<rt::Bitmap>(pixels, true);
            // The capture is in points; a retina screen has two pixels a point.
            if (Globals::isIOSRetinaDisplay) webViewBitmap->setScale(2);
            // The picture starts under the toolbar, or at the top when there is none.
            webViewBitmap->y = Globals::myRoot && Globals::myRoot->toolbar
                                   ? Globals::myRoot->toolbar->height()
                                   : 0;
            addChild(webViewBitmap);
        }
    }
    if (native_) native_->setStage(nullptr);
    isOnBitmapMode = true;
}

void MapNative::hideMapBitmap() {
    if (!isOnBitmapMode || holdOffPage) return;
    if (webViewBitmap) {
        removeChild(webViewBitmap);
        webViewBitmap.reset();
    }
    graphics().clear();
    if (native_) native_->setStage(stage() ? stage() : rt::Runtime::services().stage);
    isOnBitmapMode = false;
}

void MapNative::hideMap() {
    // Only the picture is hidden. It is kept and the mode does not change, so hideMapBitmap can
    // still restore the view.
    if (webViewBitmap) webViewBitmap->visible = false;
}

void MapNative::hideStageWebView() {
    // Enters the same mode as showMapBitmap but takes no picture; hideMapBitmap ends it in the
    // same way.
    if (native_) native_->setStage(nullptr);
    isOnBitmapMode = true;
}
