#pragma once
// The app's handle on the map page running in the web view.
//
// The page is driven by JavaScript statements loaded as "javascript:"
// addresses; it answers by setting its own location to a short event name,
// which the bridge reads from the web view's pending location (or, in the
// legacy mode of old Android devices, from its location after each load).
// Street geometries and the street list come from Fusion Tables queries
// over HTTP, one pair of callbacks at a time.
//
// The web view is drawn above everything the app draws, so while the app
// must draw over the map the web view is detached and a still picture (or,
// without a web view, a plain map-coloured area) stands in for it.
//
// Everything runs on the event thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gmaps/LatLng.h"
#include "gmaps/MapOptions.h"
#include "gmaps/TrackGroups.h"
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

    // One style rule of a road-network layer; the numbers are written as
    // they stand. An empty condition applies to every track.
    struct LayerStyle {
        std::string where;
        std::string colour;
        std::string weight;
        std::string opacity;
    };

    using QuerySuccess = std::function<void(const nlohmann::json&)>;
    using QueryError = std::function<void()>;

    explicit Map(std::shared_ptr<MapOptions> options = nullptr);
    ~Map() override;

    std::shared_ptr<MapOptions> gopts;
    std::string eventPrefix;
    bool isOnBitmapMode = false;
    bool isShowingFullCiclabili = false;
    // While set the web view stays off the screen and the map in bitmap
    // mode: there is no page to show (the host cannot be reached).
    bool holdOffPage = false;
    std::string currentClickedLayerData;  // still percent-encoded
    std::string pageUrl;                  // the page address loaded last
    // Without the host: a copy of the page from the application directory,
    // and the statement that gives it the stored road rows before its first
    // layer. Empty on the live page.
    std::string localPage;
    std::string storedRowsStatement;
    void useLivePage() { localPage.clear(); storedRowsStatement.clear(); }
    // The statement for the whole road network, as the page's layer asks it;
    // empty without a usable table.
    static std::string roadNetworkQuery();
    std::shared_ptr<rt::Bitmap> webViewBitmap;

    // The web view's area on the screen; give it before adding the map.
    virtual void setViewport(const rt::Rect& r);
    rt::Rect viewport() const { return vport_; }
    std::shared_ptr<rt::WebView> swview() const { return swv_; }

    virtual void loadMapHTML();
    virtual void setUiWebView(const std::shared_ptr<UIWebView>& view);
    virtual void sendToWebView(const std::string& statement);

    void panTo(const LatLng& point);
    void setZoom(double zoom);
    void clearMap();
    virtual void checkPageLoaded();
    virtual void enableListenDragMap();
    virtual void enableListenMapFullyLoaded();

    virtual void showMapBitmap();
    virtual void hideMapBitmap();
    virtual void hideMap();
    virtual void hideStageWebView();
    bool isBitmapMode() const { return isOnBitmapMode; }

    // Road-network layers.
    virtual void showFusionOverlay();
    virtual void showStreetByName(const std::string& name, const std::string& colour = "#ff00ff");
    virtual std::vector<LayerStyle> overlayStyles() const;
    virtual std::vector<LayerStyle> streetStyles(const std::string& name,
                                                 const std::string& colour) const;
    // The whole layer statement for these styles, with this map's prefix.
    std::string layerStatement(const std::vector<LayerStyle>& styles) const;

    // Fusion Tables queries.
    void showTormelloOnMap(const std::string& street, const std::string& streetType,
                           const std::string& trunkCode);
    // Once the next snowplow marker is placed, the view holds this street's
    // tracks nearest the marker and the marker (the zoom is kept when it
    // already does).
    void keepInViewWithTormello(const std::string& street, const std::string& streetType);
    void readUniqueStreetNamesFromFile();
    void getUniqueStreetNames();
    void mapPanToStreetName(const std::string& name);
    // Sends one query; its reply goes to the pair of callbacks stored last.
    void callFusionApi(const std::string& sql, QuerySuccess onSuccess,
                       QueryError onError = nullptr);
    // The query service's address for this statement, encoded once.
    static std::string fusionAddress(const std::string& sql);
    // The lines of the track the snowplow marker was last placed on.
    std::vector<track_groups::Track> tormelloTrack;
    // The query for one track's geometry; empty without a usable table.
    static std::string trackQuery(const std::string& street, const std::string& streetType,
                                  const std::string& trunkCode);
    // The point the snowplow marker goes to among a track's points.
    static size_t tormelloPointIndex(size_t pointCount);

    // Why the options were refused when the page loaded; empty when they were fine.
    std::string optionsError;
    bool isListeningToPage() const { return locationListening_; }

  protected:
    // The stored rows go to each new page once, before its first layer.
    void feedStoredRows();
    bool storedRowsFed_ = false;
    void stageChanged(rt::Stage* before, rt::Stage* after) override;
    virtual void onAddedToStage();
    // Page events come only once one of the listening operations ran.
    virtual void registerLocationListener();
    // The page's event names, in the standard scheme; true when consumed.
    bool handleLocation(const std::string& location, rt::Event& event);
    // The legacy scheme: the location after a load, nothing to cancel.
    void handleLegacyLocation(const std::string& location);
    bool isOutsideMap(const std::string& location) const;
    void dispatchReady();
    void drawPlainArea();
    std::string pageAddress() const;
    void showTormelloOnMapReceived(const nlohmann::json& reply);
    void mapPanToStreetNameReceived(const nlohmann::json& reply);
    void keepInViewReceived(const nlohmann::json& reply, double lat, double lng);

    struct StreetToKeep {
        std::string street, streetType;
    };
    std::optional<StreetToKeep> streetToKeep_;

    std::shared_ptr<rt::WebView> swv_;
    rt::Rect vport_;
    bool locationListening_ = false;
    bool addedOnce_ = false;
    rt::ListenerId completeListener_ = 0;
    QuerySuccess querySuccess_;
    QueryError queryError_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
