/*
 * Relays calls to a native web view extension and turns its status reports into UIWebViewEvents.
 * The constructor creates the context and subscribes onStatus; from then on calls go out through
 * context_->call and reports come back through that listener. Each use of context_ is guarded,
 * because it is null when no extension could be created and again after dispose.
 */
#include "UIWebView/UIWebView.h"

#include "runtime/display/BitmapData.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/NativeExtension.h"
#include "runtime/services/Runtime.h"
#include "zz/Globals.h"

namespace {
std::string asText(const nlohmann::json& v) {
    // get<std::string> throws on a value that is not a string, so a null or numeric reply is
    // turned into empty text first.
    return v.is_string() ? v.get<std::string>() : std::string();
}
}  // namespace

UIWebView::UIWebView() {
    if (auto* factory = rt::Runtime::services().extensions)
        context_ = factory->createExtensionContext(Globals::uiWebViewExtensionId, "");
    if (context_)
        statusListener_ = context_->addEventListener(rt::EventType::STATUS,
                                                     [this](rt::Event& e) { onStatus(e); });
}

UIWebView::~UIWebView() {
    dispose();
}

void UIWebView::onStatus(rt::Event& event) {
    auto* status = dynamic_cast<rt::StatusEvent*>(&event);
    if (!status) return;
    // The report's code picks the event, and its level carries the payload: the new address for
    // LOCATION_CHANGE, the function name for JS_TRIGGER_AS3.
    if (status->code == UIWebViewEvent::FINISH_LOAD) {
        UIWebViewEvent e(UIWebViewEvent::FINISH_LOAD);
        dispatchEvent(e);
    } else if (status->code == UIWebViewEvent::LOCATION_CHANGE) {
        UIWebViewEvent e(UIWebViewEvent::LOCATION_CHANGE, std::nullopt, status->level);
        dispatchEvent(e);
    } else if (status->code == UIWebViewEvent::JS_TRIGGER_AS3) {
        UIWebViewEvent e(UIWebViewEvent::JS_TRIGGER_AS3, status->level);
        dispatchEvent(e);
    } else if (status->code == UIWebViewEvent::NATIVE_VIEW_RESPONSE_EVENT) {
        UIWebViewEvent e(status->level);
        dispatchEvent(e);
        // Set after the dispatch, so a listener takes the value from the event's responseValue(),
        // not from this field.
        responseValue = status->level;
    }
}

void UIWebView::initWebView() {
    if (context_) context_->call("initWebView");
}

void UIWebView::setViewPort(const rt::Rect& r) {
    // Kept even without a context, since captureScreenShotAsBitmapData sizes its picture from it.
    viewPort_ = r;
    if (context_) context_->call("setWebViewViewPort", {r.x, r.y, r.width, r.height});
}

void UIWebView::setStage(rt::Stage* stage) {
    if (context_) context_->call(stage ? "addToSuperView" : "removeFromSuperView");
}

void UIWebView::loadURL(const std::string& url) {
    if (context_) context_->call("loadURL", {url});
}

std::string UIWebView::evalJs(const std::string& statement) {
    return context_ ? asText(context_->call("evalJs", {statement})) : std::string();
}

std::string UIWebView::location() {
    return context_ ? asText(context_->call("getLocation")) : std::string();
}

std::shared_ptr<rt::BitmapData> UIWebView::captureScreenShotAsBitmapData(bool) {
    // Whole pixels of the last viewport set; the native side draws into it.
    auto picture = std::make_shared<rt::BitmapData>(static_cast<int>(viewPort_.width),
                                                    static_cast<int>(viewPort_.height));
    if (context_) context_->callWithPicture("drawWebViewToBitmapData", *picture);
    return picture;
}

void UIWebView::dispose() {
    if (!context_) return;
    // The listener captures this, so it is removed before the context goes. A second call, such as
    // the destructor's after an explicit one, stops at the null check.
    if (statusListener_) context_->removeEventListener(statusListener_);
    statusListener_ = 0;
    context_->dispose();
    context_.reset();
}
