#pragma once
// A web view without a page. It records every loadURL (the "javascript:"
// ones are the statements the app sends to the map page), keeps a location,
// and lets a test or the runner act as the page: navigate() raises the
// cancelable LOCATION_CHANGING and, when nobody prevents it, moves and
// raises LOCATION_CHANGE; complete() raises COMPLETE.
//
// Live instances are kept in a registry so that the runner can find the one
// attached to the stage.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/display/BitmapData.h"
#include "runtime/services/WebView.h"

namespace rt {
class Clock;
}

namespace headless {

class WebViewFake : public rt::WebView {
  public:
    WebViewFake();
    ~WebViewFake() override;

    void loadURL(const std::string& url) override;
    std::string location() const override { return location_; }
    void setViewPort(const rt::Rect& r) override { viewPort_ = r; }
    rt::Rect viewPort() const override { return viewPort_; }
    void setStage(rt::Stage* stage) override { stage_ = stage; }
    rt::Stage* stage() const override { return stage_; }
    void drawViewPortToBitmapData(rt::BitmapData& bitmap) override;
    void dispose() override;

    // Acting as the page. Returns true when the location changed.
    bool navigate(const std::string& url);
    void complete();

    const std::vector<std::string>& loads() const { return loads_; }
    std::vector<std::string> statements() const;  // the "javascript:" loads
    bool disposed() const { return disposed_; }
    int snapshots() const { return snapshots_; }

    // With a clock, a page address (not "javascript:") completes on its own
    // at the next clock step, as a quick page would.
    rt::Clock* autoCompleteClock = nullptr;
    // Called for every loadURL, for journals kept outside the view.
    std::function<void(const std::string&)> onLoad;
    // What drawViewPortToBitmapData paints (ARGB).
    std::uint32_t pictureArgb = 0xFFE8E4DC;

    static const std::vector<WebViewFake*>& live();
    // The most recently created live view attached to a stage, or null.
    static WebViewFake* attached();

  private:
    std::vector<std::string> loads_;
    std::string location_;
    rt::Rect viewPort_;
    rt::Stage* stage_ = nullptr;
    bool disposed_ = false;
    int snapshots_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Creates WebViewFakes and keeps one journal of all their loads.
class WebViewFakeFactory : public rt::WebViewFactory {
  public:
    std::shared_ptr<rt::WebView> createWebView() override;

    // Statements (whole "javascript:" addresses) sent since the last call.
    std::vector<std::string> takeStatements();
    const std::vector<std::string>& journal() const { return *journal_; }
    const std::vector<std::weak_ptr<WebViewFake>>& created() const { return created_; }
    std::shared_ptr<WebViewFake> last() const;

    rt::Clock* autoCompleteClock = nullptr;

  private:
    // Shared with the views, which may outlive the factory.
    std::shared_ptr<std::vector<std::string>> journal_ =
        std::make_shared<std::vector<std::string>>();
    size_t taken_ = 0;
    std::vector<std::weak_ptr<WebViewFake>> created_;
};

}  // namespace headless
