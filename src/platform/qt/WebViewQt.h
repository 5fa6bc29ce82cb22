#pragma once
// The runtime's web view over the web engine, laid over the window at its
// view port.
//
// "javascript:" addresses are run in the page as they stand (no percent
// decoding, so a "%" in a street name stays a "%"). A navigation the page
// starts itself is announced as a cancelable LOCATION_CHANGING with the
// percent-encoded address; preventDefault keeps the page where it is.
// LOCATION_CHANGE follows every change of address, COMPLETE every finished
// load, ERROR a failed one (a navigation cancelled here is no failure).
// Detaching only hides the view: the page keeps running and is not
// reloaded when it is attached again.
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/WebSurfaceQt.h"
#include "runtime/services/WebView.h"

namespace qtfront {

class WebViewQt : public rt::WebView {
  public:
    explicit WebViewQt(WebSurfaceQt::Placement placement);

    // Called with every statement the page is given, as it is given.
    std::function<void(const std::string&)> onStatement;
    ~WebViewQt() override;

    void loadURL(const std::string& url) override;
    std::string location() const override;
    void setViewPort(const rt::Rect& r) override;
    rt::Rect viewPort() const override { return viewPort_; }
    void setStage(rt::Stage* stage) override;
    rt::Stage* stage() const override { return stage_; }
    void drawViewPortToBitmapData(rt::BitmapData& bitmap) override;
    void dispose() override;

    // Null once disposed.
    WebSurfaceQt* surface() const { return surface_.get(); }

  private:
    bool navigationAllowed(const QUrl& url);
    void loadFinished(bool ok);

    std::unique_ptr<WebSurfaceQt> surface_;
    rt::Rect viewPort_;
    rt::Stage* stage_ = nullptr;
    bool cancelledSinceLoad_ = false;
};

class WebViewQtFactory : public rt::WebViewFactory {
  public:
    explicit WebViewQtFactory(WebSurfaceQt::Placement placement) : placement_(placement) {}
    std::shared_ptr<rt::WebView> createWebView() override;
    // The views made so far that still live.
    std::vector<std::shared_ptr<WebViewQt>> live() const;
    // Statements given to the views since the last call.
    std::vector<std::string> takeStatements();

  private:
    WebSurfaceQt::Placement placement_;
    // Shared with the views, which may outlive the factory.
    std::shared_ptr<std::vector<std::string>> journal_ =
        std::make_shared<std::vector<std::string>>();
    size_t taken_ = 0;
    std::vector<std::weak_ptr<WebViewQt>> created_;
};

}  // namespace qtfront
