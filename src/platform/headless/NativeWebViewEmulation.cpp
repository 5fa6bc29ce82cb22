/*
 * Plays the native side of a web view extension by hooking the factory's creation callback and
 * putting handlers on the context the app makes. Calls from the app change the state kept here,
 * and status events go back through the context, after a load or when the script acts as the page.
 * The context is held weakly, and the alive_ token guards the callbacks that can outlast this
 * object.
 */
#include "platform/headless/NativeWebViewEmulation.h"

#include "platform/headless/ExtensionFake.h"
#include "runtime/display/BitmapData.h"
#include "runtime/time/Clock.h"

namespace headless {

namespace {

// A missing argument or one of another type reads as 0, so a short viewport call does not throw;
// textAt does the same with an empty text.
double numberAt(const std::vector<nlohmann::json>& args, size_t i) {
    return i < args.size() && args[i].is_number() ? args[i].get<double>() : 0;
}

std::string textAt(const std::vector<nlohmann::json>& args, size_t i) {
    return i < args.size() && args[i].is_string() ? args[i].get<std::string>() : std::string();
}

}  // namespace

NativeWebViewEmulation::NativeWebViewEmulation(ExtensionFactoryFake& factory,
                                               std::string extensionId, rt::Clock& clock)
    : factory_(factory), extensionId_(std::move(extensionId)), clock_(clock) {
    factory.makeAvailable(extensionId_);
    auto before = factory.onCreate;
    std::weak_ptr<bool> alive = alive_;
    // The earlier callback is kept and runs first, so several users can share the factory. This
    // one stays in the chain after the emulation is destroyed, when the expired token keeps it
    // from touching this.
    factory.onCreate = [this, alive, before](ExtensionContextFake& context) {
        if (before) before(context);
        if (!alive.expired() && context.extensionId == extensionId_) attach(context);
    };
}

NativeWebViewEmulation::~NativeWebViewEmulation() {
    // The context may outlive the emulation (the factory keeps it): it goes
    // back to answering nothing.
    if (auto ctx = context_.lock()) {
        // Handlers that attach installs with a captured this must be in this list, or the app
        // could call into a destroyed emulation.
        for (const char* f : {"initWebView", "setWebViewViewPort", "addToSuperView",
                              "removeFromSuperView", "loadURL", "evalJs", "getLocation"})
            ctx->setHandler(f, [](const std::vector<nlohmann::json>&) { return nlohmann::json(); });
        ctx->onPicture = nullptr;
    }
}

void NativeWebViewEmulation::attach(ExtensionContextFake& context) {
    // The factory owns the context and has just listed it.
    context_ = factory_.last(extensionId_);
    using Args = std::vector<nlohmann::json>;
    context.setHandler("initWebView", [](const Args&) { return nlohmann::json(); });
    context.setHandler("setWebViewViewPort", [this](const Args& a) {
        viewPort_ = {numberAt(a, 0), numberAt(a, 1), numberAt(a, 2), numberAt(a, 3)};
        return nlohmann::json();
    });
    context.setHandler("addToSuperView", [this](const Args&) {
        shown_ = true;
        return nlohmann::json();
    });
    context.setHandler("removeFromSuperView", [this](const Args&) {
        shown_ = false;
        return nlohmann::json();
    });
    // Used just for comparison in the posted task: if the app has made a new context in the
    // meantime, the old load must not report to it.
    ExtensionContextFake* raw = &context;
    context.setHandler("loadURL", [this, raw](const Args& a) {
        location_ = textAt(a, 0);
        // A quick page: loaded at the next step of the clock.
        std::weak_ptr<bool> alive = alive_;
        clock_.post([this, alive, raw] {
            if (alive.expired()) return;
            if (auto ctx = context_.lock(); ctx && ctx.get() == raw && !ctx->disposed)
                ctx->emitStatus("FINISH_LOAD", "");
        });
        return nlohmann::json();
    });
    context.setHandler("evalJs", [this](const Args& a) {
        // The statement is recorded, not run, so the app gets no real result from it.
        statements_.push_back(textAt(a, 0));
        return nlohmann::json("");
    });
    context.setHandler("getLocation", [this](const Args&) { return nlohmann::json(location_); });
    context.onPicture = [this](const std::string&, rt::BitmapData& picture) {
        // The colour is read when the picture is asked for, so a change to pictureArgb shows in
        // later pictures.
        picture.resize(picture.width(), picture.height(), pictureArgb);
    };
}

bool NativeWebViewEmulation::live() const {
    auto ctx = context_.lock();
    return ctx && !ctx->disposed;
}

std::shared_ptr<ExtensionContextFake> NativeWebViewEmulation::context() const {
    return context_.lock();
}

bool NativeWebViewEmulation::pageSets(const std::string& url) {
    const std::string scheme = NATIVE_SCHEME;
    // For example "as3:move" is reported with level "move" and returns false, while location_
    // keeps the old address.
    if (url.compare(0, scheme.size(), scheme) == 0) {
        report("JS_TRIGGER_AS3", url.substr(scheme.size()));
        return false;
    }
    // Set before the report, so an app that asks for getLocation while handling the event reads
    // the new address. The move counts even if no live context could be told of it.
    location_ = url;
    report("LOCATION_CHANGE", url);
    return true;
}

bool NativeWebViewEmulation::report(const std::string& code, const std::string& level) {
    auto ctx = context_.lock();
    if (!ctx || ctx->disposed) return false;
    ctx->emitStatus(code, level);
    return true;
}

std::vector<std::string> NativeWebViewEmulation::takeStatements() {
    // The whole history stays in statements_, and taken_ marks how much was handed out. With 3
    // recorded and taken_ at 1, this returns the last 2 and sets taken_ to 3.
    std::vector<std::string> out(statements_.begin() + static_cast<long>(taken_),
                                 statements_.end());
    taken_ = statements_.size();
    return out;
}

}  // namespace headless
