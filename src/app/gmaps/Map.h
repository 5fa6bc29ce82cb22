#pragma once
// The app's handle on the map page running in the web view.
//
// For now it carries the page's load, the page events announced through
// location changes, the statements of this class and the bitmap mode; the
// road-network layer, the street queries and the snowplow track come with
// the Fusion Tables queries, and are no-ops meanwhile.
//
// The web view is drawn above everything the app draws, so while the app
// must draw over the map the web view is detached and a still picture (or,
// without a web view, a plain map-coloured area) stands in for it.
#include <memory>
#include <string>

#include "gmaps/LatLng.h"
#include "gmaps/MapOptions.h"
#include "runtime/display/Bitmap.h"
#include "runtime/display/Geometry.h"
#include "runtime/display/Sprite.h"
#include "runtime/events/EventDispatcher.h"

namespace rt {
class WebView;
}
class UIWebView;

class Map : public rt::Sprite {
public:
    static inline const std::string strokeColor_red = "#9C3995";
    static inline const std::string strokeColor_blue = "#0D76BD";
    static inline const std::string strokeColor_cyan = "#82CEF2";
    static inline const std::string frequency_alta_priority = "1.5";
    static inline const std::string frequency_bassa_priority = "7";
    static inline const std::string frequency_zero_priority = "0";
    static inline const std::string strokeColor1weight = "2.5";
    static inline const std::string strokeColor2weight = "1.4";
    static inline const std::string strokeColor3weight = "3.8";
    static constexpr const char* LAYER_CLICKED_EVENT = "layer_clicked_event_";
    // Drawn in bitmap mode when there is no picture of the page.
    static constexpr std::uint32_t MAP_AREA_COLOUR = 0xE8E4DC;

    explicit Map(std::shared_ptr<MapOptions> options = nullptr);
    ~Map() override;

    std::shared_ptr<MapOptions> gopts;
    std::string eventPrefix;
    bool isOnBitmapMode = false;
    bool isShowingFullCiclabili = false;
    std::string currentClickedLayerData;  // still percent-encoded
    std::shared_ptr<rt::Bitmap> webViewBitmap;

    // The web view's area on the screen; give it before adding the map.
    void setViewport(const rt::Rect& r);
    rt::Rect viewport() const { return vport_; }
    std::shared_ptr<rt::WebView> swview() const { return swv_; }

    virtual void loadMapHTML();
    virtual void setUiWebView(const std::shared_ptr<UIWebView>& view);
    virtual void sendToWebView(const std::string& statement);

    void panTo(const LatLng& point);
    void setZoom(double zoom);
    void clearMap();
    void checkPageLoaded();
    void enableListenDragMap();
    void enableListenMapFullyLoaded();

    virtual void showMapBitmap();
    virtual void hideMapBitmap();
    void hideMap();
    void hideStageWebView();
    bool isBitmapMode() const { return isOnBitmapMode; }

    // Road-network layer and street queries: not drawn yet.
    void showFusionOverlay();
    void showStreetByName(const std::string& name, const std::string& colour = "#ff00ff");
    void showTormelloOnMap(const std::string& street, const std::string& streetType,
                           const std::string& trunkCode);
    void readUniqueStreetNamesFromFile();
    void getUniqueStreetNames();
    void mapPanToStreetName(const std::string& name);

    // Why the options were refused when the page loaded; empty when they were fine.
    std::string optionsError;
    // MAP_READY is dispatched once, after the first load.
    bool readyDispatched() const { return readyDispatched_; }

protected:
    void stageChanged(rt::Stage* before, rt::Stage* after) override;
    virtual void onAddedToStage();
    // The page's event names, in the standard scheme; true when consumed.
    bool handleLocation(const std::string& location, rt::Event& event);
    void dispatchReadyOnce();
    void drawPlainArea();

    std::shared_ptr<rt::WebView> swv_;
    rt::Rect vport_;
    bool locationListening_ = false;
    bool readyDispatched_ = false;
    bool addedOnce_ = false;
    rt::ListenerId completeListener_ = 0;
};
