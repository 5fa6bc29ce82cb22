#pragma once
// The window's web view until the real page view lands: it keeps its
// location and view port, finishes every page load at once with an empty
// page, and ignores statements. The window paints its view port as a plain
// map-coloured area.
#include <memory>
#include <vector>

#include "runtime/services/WebView.h"

namespace rt {
class Clock;
}

namespace qtfront {

class WebViewNull : public rt::WebView {
  public:
    explicit WebViewNull(rt::Clock& clock);
    ~WebViewNull() override;
    void loadURL(const std::string& url) override;
    std::string location() const override { return location_; }
    void setViewPort(const rt::Rect& r) override { viewPort_ = r; }
    rt::Rect viewPort() const override { return viewPort_; }
    void setStage(rt::Stage* stage) override { stage_ = stage; }
    rt::Stage* stage() const override { return stage_; }
    void drawViewPortToBitmapData(rt::BitmapData& bitmap) override;
    void dispose() override {
        disposed_ = true;
        stage_ = nullptr;
    }
    bool disposed() const { return disposed_; }

    static constexpr std::uint32_t PICTURE_ARGB = 0xFFE8E4DC;

  private:
    rt::Clock& clock_;
    std::string location_;
    rt::Rect viewPort_;
    rt::Stage* stage_ = nullptr;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class WebViewNullFactory : public rt::WebViewFactory {
  public:
    explicit WebViewNullFactory(rt::Clock& clock) : clock_(clock) {}
    std::shared_ptr<rt::WebView> createWebView() override;
    // Views attached to the stage, for the window to paint.
    std::vector<std::shared_ptr<WebViewNull>> attached() const;

  private:
    rt::Clock& clock_;
    std::vector<std::weak_ptr<WebViewNull>> created_;
};

}  // namespace qtfront
