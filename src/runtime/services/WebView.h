#pragma once
// A web view laid over the application's surface.
//
// Events: LocationChangeEvent LOCATION_CHANGING (cancelable: preventDefault
// keeps the page where it is) before the page navigates, LOCATION_CHANGE
// after; Event COMPLETE when a load finished; ErrorEvent ERROR.
// loadURL("javascript:...") evaluates the statement in the page.
#include <memory>
#include <string>

#include "runtime/display/Geometry.h"
#include "runtime/events/EventDispatcher.h"

namespace rt {

class BitmapData;
class Stage;

class WebView : public EventDispatcher {
public:
    virtual void loadURL(const std::string& url) = 0;
    virtual std::string location() const = 0;
    virtual void setViewPort(const Rect& r) = 0;
    virtual Rect viewPort() const = 0;
    // Attached to a stage, it is drawn above everything else.
    virtual void setStage(Stage* stage) = 0;
    virtual Stage* stage() const = 0;
    // Draws the view port's current picture into bitmap (sized to the port).
    virtual void drawViewPortToBitmapData(BitmapData& bitmap) = 0;
    virtual void dispose() = 0;
};

class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    virtual std::shared_ptr<WebView> createWebView() = 0;
};

}  // namespace rt
