/*
 * Plays a web view by recording what is loaded and raising page events on request. A load lands in
 * the view's own list and, through onLoad, in the factory's journal, where takeStatements looks
 * for new "javascript:" entries. Page addresses also move the location and may post a completion
 * to the clock. Views enter a process-wide registry when built and leave it when destroyed, so
 * disposed ones stay listed until then.
 */
#include "platform/headless/WebViewFake.h"

#include <algorithm>

#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace headless {

namespace {

constexpr std::string_view JS_SCHEME = "javascript:";

bool isStatement(const std::string& url) {
    return url.rfind(JS_SCHEME, 0) == 0;
}

std::vector<WebViewFake*>& registry() {
    static std::vector<WebViewFake*> views;
    return views;
}

}  // namespace

WebViewFake::WebViewFake() {
    registry().push_back(this);
}

WebViewFake::~WebViewFake() {
    *alive_ = false;
    auto& views = registry();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void WebViewFake::loadURL(const std::string& url) {
    // Recorded before any check, so statements and loads after dispose() are still logged although
    // they leave the location alone.
    loads_.push_back(url);
    if (onLoad) onLoad(url);
    if (isStatement(url) || disposed_) return;
    location_ = url;
    if (autoCompleteClock) {
        // The view may be gone when the posted work runs; the flag is tested first, so `this` is
        // touched only while the view exists.
        std::weak_ptr<bool> alive = alive_;
        autoCompleteClock->post([this, alive] {
            if (auto a = alive.lock(); a && *a && !disposed_) complete();
        });
    }
}

void WebViewFake::drawViewPortToBitmapData(rt::BitmapData& bitmap) {
    ++snapshots_;
    int w = static_cast<int>(viewPort_.width), h = static_cast<int>(viewPort_.height);
    if (w > 0 && h > 0) bitmap.resize(w, h, pictureArgb);
}

void WebViewFake::dispose() {
    disposed_ = true;
    stage_ = nullptr;
}

bool WebViewFake::navigate(const std::string& url) {
    rt::LocationChangeEvent changing(rt::EventType::LOCATION_CHANGING, url, true);
    dispatchEvent(changing);
    if (changing.isDefaultPrevented()) return false;
    // Moved between the two events: LOCATION_CHANGING listeners still read the old address,
    // LOCATION_CHANGE listeners the new one.
    location_ = url;
    rt::LocationChangeEvent changed(rt::EventType::LOCATION_CHANGE, url, false);
    dispatchEvent(changed);
    return true;
}

void WebViewFake::complete() {
    dispatchEvent(rt::EventType::COMPLETE);
}

std::vector<std::string> WebViewFake::statements() const {
    std::vector<std::string> out;
    for (const auto& u : loads_)
        if (isStatement(u)) out.push_back(u);
    return out;
}

const std::vector<WebViewFake*>& WebViewFake::live() {
    return registry();
}

WebViewFake* WebViewFake::attached() {
    const auto& views = registry();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->stage() && !(*it)->disposed()) return *it;
    return nullptr;
}

std::shared_ptr<rt::WebView> WebViewFakeFactory::createWebView() {
    auto view = std::make_shared<WebViewFake>();
    view->autoCompleteClock = autoCompleteClock;
    view->onLoad = [journal = journal_](const std::string& url) { journal->push_back(url); };
    created_.push_back(view);
    return view;
}

std::vector<std::string> WebViewFakeFactory::takeStatements() {
    std::vector<std::string> out;
    const auto& all = *journal_;
    // The cursor passes page addresses too: with a page and then a statement in the journal, the
    // first call returns one entry and leaves taken_ at 2.
    for (; taken_ < all.size(); ++taken_)
        if (isStatement(all[taken_])) out.push_back(all[taken_]);
    return out;
}

std::shared_ptr<WebViewFake> WebViewFakeFactory::last() const {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        if (auto v = it->lock()) return v;
    return nullptr;
}

}  // namespace headless
