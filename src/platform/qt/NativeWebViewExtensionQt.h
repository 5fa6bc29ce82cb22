#pragma once
// The native iOS web view extension, emulated over the web engine, so that
// the map's native variant runs for real in the window.
//
// Functions (arguments as the script side sends them):
//   initWebView                      makes the view (hidden, no page)
//   setWebViewViewPort x y w h       places it; the rectangle is in points
//   addToSuperView                   shows it above the app
//   removeFromSuperView              hides it; the page keeps running
//   loadURL url                      loads a page
//   evalJs statement                 runs it and answers its value as text
//   getLocation                      answers the page's address
//   drawWebViewToBitmapData          draws the view into the caller's picture
// Status reports, on the event thread after the engine's signal:
//   FINISH_LOAD                      a page finished loading
//   RESPONSE_RETURN "complete"       follows each FINISH_LOAD;
//                   "error"          a page failed to load
//   JS_TRIGGER_AS3 name              the page set its location to "as3:name"
//                                    (not navigated to)
//   LOCATION_CHANGE address          the page is going to another address
//                                    (its own navigations; loadURL is not one)
// A point is `pointScale` stage pixels and one CSS pixel of the page, as on
// the phone.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/WebSurfaceQt.h"
#include "runtime/services/NativeExtension.h"

namespace rt {
class BitmapData;
class Clock;
}  // namespace rt

namespace qtfront {

class NativeWebViewExtensionQt : public rt::ExtensionContext {
  public:
    // placement.density is ignored: a CSS pixel is a point.
    NativeWebViewExtensionQt(rt::Clock& clock, WebSurfaceQt::Placement placement,
                             double pointScale);
    ~NativeWebViewExtensionQt() override;

    nlohmann::json call(const std::string& function,
                        const std::vector<nlohmann::json>& args = {}) override;
    nlohmann::json callWithPicture(const std::string& function, rt::BitmapData& picture,
                                   const std::vector<nlohmann::json>& args = {}) override;
    void dispose() override;

    // Called with every statement given to evalJs.
    std::function<void(const std::string&)> onStatement;

    // Null before initWebView and after dispose.
    WebSurfaceQt* surface() const { return surface_.get(); }
    bool disposed() const { return disposed_; }

    // Sends a status report to the app as the native side does: on the
    // event thread, after what is running now. False once disposed.
    bool report(const std::string& code, const std::string& level);

    // How long evalJs waits for the page's answer before it answers "".
    static constexpr int EVAL_TIMEOUT_MS = 5000;

    // A statement's value as iOS hands it over: text, numbers in their
    // shortest form, "true"/"false", "" for nothing.
    static std::string textOf(const QVariant& value);

  private:
    bool navigationAllowed(const QUrl& url);

    rt::Clock& clock_;
    WebSurfaceQt::Placement placement_;
    double pointScale_;
    std::unique_ptr<WebSurfaceQt> surface_;
    QRectF points_;
    bool disposed_ = false;
    bool cancelledSinceLoad_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qtfront
