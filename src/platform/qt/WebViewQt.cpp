/*
 * Presents a surface as the runtime's web view: calls go down to the surface, and its callbacks
 * come back as runtime events. A navigation first raises LOCATION_CHANGING, which listeners can
 * prevent; address changes raise LOCATION_CHANGE, and the end of a load COMPLETE or ERROR. After
 * dispose() the surface pointer is null, which the other methods check. The factory gathers the
 * statements of its views in one journal.
 */
#include "platform/qt/WebViewQt.h"

#include "runtime/display/BitmapData.h"
#include "runtime/events/EventTypes.h"

namespace qtfront {

namespace {
constexpr std::string_view JS_SCHEME = "javascript:";
}

WebViewQt::WebViewQt(WebSurfaceQt::Placement placement)
    : surface_(std::make_unique<WebSurfaceQt>(placement)) {
    surface_->onNavigation = [this](const QUrl& url) { return navigationAllowed(url); };
    surface_->onUrlChanged = [this](const QUrl& url) {
        rt::LocationChangeEvent changed(rt::EventType::LOCATION_CHANGE, WebSurfaceQt::encoded(url),
                                        false);
        dispatchEvent(changed);
    };
    surface_->onLoadFinished = [this](bool ok) { loadFinished(ok); };
}

WebViewQt::~WebViewQt() = default;

void WebViewQt::loadURL(const std::string& url) {
    if (!surface_) return;
    // "javascript:f(1)" runs f(1) in the current page and leaves the address alone; onStatement
    // gets the full text, prefix included.
    if (url.rfind(JS_SCHEME, 0) == 0) {
        if (onStatement) onStatement(url);
        surface_->runJavaScript(QString::fromStdString(url.substr(JS_SCHEME.size())));
        return;
    }
    surface_->load(QUrl(QString::fromStdString(url)));
}

std::string WebViewQt::location() const {
    return surface_ ? surface_->location() : std::string();
}

void WebViewQt::setViewPort(const rt::Rect& r) {
    viewPort_ = r;
    if (surface_) surface_->setRect(QRectF(r.x, r.y, r.width, r.height));
}

void WebViewQt::setStage(rt::Stage* stage) {
    stage_ = stage;
    if (surface_) surface_->setShown(stage != nullptr);
}

void WebViewQt::drawViewPortToBitmapData(rt::BitmapData& bitmap) {
    int w = static_cast<int>(viewPort_.width), h = static_cast<int>(viewPort_.height);
    if (w <= 0 || h <= 0) return;
    if (bitmap.width() != w || bitmap.height() != h) bitmap.resize(w, h);
    if (surface_) surface_->grabInto(bitmap);
}

void WebViewQt::dispose() {
    stage_ = nullptr;
    if (!surface_) return;
    // A listener may dispose the view from inside one of the engine's own
    // signals: the engine's objects go when that signal has returned.
    surface_->onNavigation = nullptr;
    surface_->onUrlChanged = nullptr;
    surface_->onLoadFinished = nullptr;
    // Hidden now, because the deletion below waits for the event loop. Releasing the pointer also
    // makes a second dispose() return early.
    surface_->setShown(false);
    surface_.release()->deleteLater();
}

bool WebViewQt::navigationAllowed(const QUrl& url) {
    rt::LocationChangeEvent changing(rt::EventType::LOCATION_CHANGING, WebSurfaceQt::encoded(url),
                                     true);
    dispatchEvent(changing);
    if (!changing.isDefaultPrevented()) return true;
    // Remembered because the engine may report a cancelled navigation as a failed load, which
    // loadFinished() then keeps from becoming an ERROR event.
    cancelledSinceLoad_ = true;
    return false;
}

void WebViewQt::loadFinished(bool ok) {
    // Read and cleared before dispatching, so that a navigation cancelled during a listener's call
    // counts for the next load.
    bool cancelled = cancelledSinceLoad_;
    cancelledSinceLoad_ = false;
    if (ok) {
        dispatchEvent(rt::EventType::COMPLETE);
    } else if (!cancelled) {
        rt::ErrorEvent error(rt::EventType::ERROR, "the page could not be loaded");
        dispatchEvent(error);
    }
}

std::shared_ptr<rt::WebView> WebViewQtFactory::createWebView() {
    auto view = std::make_shared<WebViewQt>(placement_);
    // The callback holds the journal pointer rather than the factory, so a view records its
    // statements without reaching back to the factory.
    view->onStatement = [journal = journal_](const std::string& s) { journal->push_back(s); };
    created_.push_back(view);
    return view;
}

std::vector<std::shared_ptr<WebViewQt>> WebViewQtFactory::live() const {
    std::vector<std::shared_ptr<WebViewQt>> out;
    for (const auto& w : created_)
        if (auto v = w.lock(); v && v->surface()) out.push_back(v);
    return out;
}

}  // namespace qtfront

namespace qtfront {

// Hands out only what was added since the last call: with five entries and taken_ at 3, it answers
// the last two and sets taken_ to 5. The journal itself keeps its entries.
std::vector<std::string> WebViewQtFactory::takeStatements() {
    std::vector<std::string> out(journal_->begin() + static_cast<std::ptrdiff_t>(taken_),
                                 journal_->end());
    taken_ = journal_->size();
    return out;
}

}  // namespace qtfront
