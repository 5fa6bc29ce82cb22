/*
 * Imitates a web view without an engine: loading stores the address and posts a COMPLETE event to
 * the clock, and drawing gives one flat colour. The factory holds its views weakly, so listing
 * them does not keep them alive.
 */
#include "platform/qt/WebViewNull.h"

#include "runtime/display/BitmapData.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace qtfront {

WebViewNull::WebViewNull(rt::Clock& clock) : clock_(clock) {}

WebViewNull::~WebViewNull() {
    *alive_ = false;
}

void WebViewNull::loadURL(const std::string& url) {
    if (disposed_ || url.rfind("javascript:", 0) == 0) return;
    location_ = url;
    std::weak_ptr<bool> alive = alive_;
    // The view may be gone or disposed when this runs; the weak flag tells so before any member is
    // touched.
    clock_.post([this, alive] {
        if (auto a = alive.lock(); a && *a && !disposed_) dispatchEvent(rt::EventType::COMPLETE);
    });
}

void WebViewNull::drawViewPortToBitmapData(rt::BitmapData& bitmap) {
    int w = static_cast<int>(viewPort_.width), h = static_cast<int>(viewPort_.height);
    if (w > 0 && h > 0) bitmap.resize(w, h, PICTURE_ARGB);
}

std::shared_ptr<rt::WebView> WebViewNullFactory::createWebView() {
    auto v = std::make_shared<WebViewNull>(clock_);
    created_.push_back(v);
    return v;
}

std::vector<std::shared_ptr<WebViewNull>> WebViewNullFactory::attached() const {
    std::vector<std::shared_ptr<WebViewNull>> out;
    for (const auto& w : created_)
        if (auto v = w.lock(); v && v->stage() && !v->disposed()) out.push_back(v);
    return out;
}

}  // namespace qtfront
