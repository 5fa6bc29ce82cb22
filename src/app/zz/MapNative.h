#pragma once
// The map on iOS, where the page runs in the native web view reached through
// the UIWebView wrapper. For now it loads the page and sends statements
// through the wrapper and keeps the bitmap-mode flag over a plain area; the
// translation of the native view's page events and its pictures come with
// the native variant.
#include <memory>

#include "gmaps/Map.h"

class UIWebView;

class MapNative : public Map {
public:
    explicit MapNative(std::shared_ptr<MapOptions> options = nullptr) : Map(std::move(options)) {}

    void setUiWebView(const std::shared_ptr<UIWebView>& view) override;
    void loadMapHTML() override;
    void sendToWebView(const std::string& statement) override;
    void showMapBitmap() override;
    void hideMapBitmap() override;
    std::shared_ptr<UIWebView> uiWebView() const { return native_; }

private:
    std::shared_ptr<UIWebView> native_;
};
