#pragma once
// The script side of the native iOS web view extension: calls become
// extension function calls, the extension's status reports become
// UIWebViewEvents. Without the extension (any device but an iPhone with it
// installed) every call does nothing and returns empty values.
//
// The map's native variant (MapNative) drives it. A "RESPONSE_RETURN"
// report becomes an event whose type is the report's level.
#include <memory>
#include <string>

#include "UIWebView/INativeWebView.h"
#include "UIWebView/UIWebViewEvent.h"
#include "runtime/display/Geometry.h"
#include "runtime/events/EventDispatcher.h"

namespace rt {
class BitmapData;
class ExtensionContext;
class Stage;
}  // namespace rt

class UIWebView : public rt::EventDispatcher, public INativeWebView {
public:
    UIWebView();
    ~UIWebView() override;

    void initWebView();
    void setViewPort(const rt::Rect& r);
    rt::Rect viewPort() const { return viewPort_; }
    // Given a stage: shown above the app; given none: hidden.
    void setStage(rt::Stage* stage);
    rt::Stage* stage() const { return nullptr; }
    void loadURL(const std::string& url) override;
    std::string evalJs(const std::string& statement);
    std::string location();
    std::shared_ptr<rt::BitmapData> captureScreenShotAsBitmapData(bool flag = false);
    void dispose();

    std::string responseValue;
    bool hasExtension() const { return context_ != nullptr; }

private:
    void onStatus(rt::Event& event);
    std::shared_ptr<rt::ExtensionContext> context_;
    rt::ListenerId statusListener_ = 0;
    rt::Rect viewPort_;
};
