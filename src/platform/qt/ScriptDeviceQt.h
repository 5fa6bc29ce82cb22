#pragma once
// The script's device in the window, on the real clock: `wait` lets real
// time pass while the event loop runs (the window's own ticks move the
// app's clock), the pointer over a web view that is shown becomes a real
// mouse press and release in the page, and the map page's events are real
// navigations of the page. A `position` is reported by the window's own
// source, a `native` report by the emulated iOS extension, and `opened`
// reads the stand-in the window hands addresses to while it is scripted.
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/ScriptDevice.h"

class QWidget;

namespace qtfront {

class ExtensionFactoryQt;
class GeolocationQt;
class StageWidget;
class WebSurfaceQt;
class WebViewQtFactory;

class ScriptDeviceQt : public common::ScriptDevice {
  public:
    // None owned; opened may be null (addresses went to the desktop).
    ScriptDeviceQt(rt::Stage& stage, rt::Clock& clock, StageWidget& widget,
                   WebViewQtFactory& webViews, ExtensionFactoryQt& extensions,
                   GeolocationQt& geolocation, common::UrlOpenerRecorder* opened);

    rt::Stage& stage() override { return stage_; }
    rt::Clock& clock() override { return clock_; }
    void passTime(double ms) override;
    void settle() override;
    void pointerDown(double x, double y) override;
    void pointerMove(double x, double y) override;
    void pointerUp(double x, double y) override;
    std::vector<rt::Rect> areasAboveStage() override;
    PageReply pageNavigate(const std::string& url) override;
    std::vector<std::string> takeStatements() override;
    bool nativeReport(const std::string& code, const std::string& level,
                      std::string& error) override;
    // Takes the picture on the event thread and writes it on a thread of
    // its own: the event thread pays for the picture, not its PNG.
    bool writeScreenshot(const std::string& file, std::string& error) override;
    // The screenshot still being written, if any (its value: the error, or
    // empty once written); the script holds its reply until it is ready.
    std::shared_future<std::string> takePendingWrite() { return std::exchange(pendingWrite_, {}); }

    // How long a page navigation may take to be decided.
    static constexpr int NAVIGATION_WAIT_MS = 5000;

  protected:
    common::ScriptedPositionSource* positionSource() override;
    common::UrlOpenerRecorder* openedRecord() override { return opened_; }

  private:
    // The web views shown above the stage, topmost last.
    std::vector<WebSurfaceQt*> shownSurfaces() const;
    // The page the map lives in: a shown view, else any live one.
    WebSurfaceQt* mapSurface() const;
    WebSurfaceQt* surfaceAt(double x, double y) const;
    void mouse(WebSurfaceQt& surface, int type, double x, double y);

    rt::Stage& stage_;
    rt::Clock& clock_;
    StageWidget& widget_;
    WebViewQtFactory& webViews_;
    ExtensionFactoryQt& extensions_;
    GeolocationQt& geolocation_;
    common::UrlOpenerRecorder* opened_;
    WebSurfaceQt* pressedIn_ = nullptr;
    bool pressedOnStage_ = false;
    std::shared_future<std::string> pendingWrite_;
};

}  // namespace qtfront
