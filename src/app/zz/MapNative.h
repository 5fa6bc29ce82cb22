#pragma once
// The map on iOS, where the page runs in the native web view reached through
// the UIWebView wrapper. Statements are evaluated by the wrapper, page events
// arrive as the wrapper's "JS_TRIGGER_AS3" reports (the page sets "as3:"
// addresses, which the native side does not follow) and its location
// changes, and the still picture is the wrapper's capture.
//
// Unlike the runtime's web view, every finished load of the page is a new
// MAP_READY, and the options are not checked.
#include <memory>

#include "gmaps/Map.h"

class UIWebView;
class UIWebViewEvent;

class MapNative : public Map {
  public:
    static inline const std::string NATIVE_PREFIX = "as3:";
    static inline const std::string JAVASCRIPT_SCHEME = "javascript: ";

    explicit MapNative(std::shared_ptr<MapOptions> options = nullptr) : Map(std::move(options)) {}
    ~MapNative() override;

    void setUiWebView(const std::shared_ptr<UIWebView>& view) override;
    void loadMapHTML() override;
    // In pixels, like the web view's; the native view takes points.
    void setViewport(const rt::Rect& r) override;
    void sendToWebView(const std::string& statement) override;
    void showFusionOverlay() override;
    std::vector<LayerStyle> overlayStyles() const override;
    std::vector<LayerStyle> streetStyles(const std::string& name,
                                         const std::string& colour) const override;
    void showMapBitmap() override;
    void hideMapBitmap() override;
    void hideMap() override;
    void hideStageWebView() override;
    std::shared_ptr<UIWebView> uiWebView() const { return native_; }

  protected:
    // The wrapper is the view: no runtime web view, no load on its own.
    void onAddedToStage() override {}
    void registerLocationListener() override;

  private:
    void onNativeEvent(rt::Event& event);
    std::shared_ptr<UIWebView> native_;
    std::vector<rt::ListenerId> nativeListeners_;
    rt::ListenerId legacyListener_ = 0;
};
