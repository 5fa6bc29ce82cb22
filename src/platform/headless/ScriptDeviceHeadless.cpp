#include "platform/headless/ScriptDeviceHeadless.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/common/HostedApp.h"
#include "platform/common/HttpClientRecorder.h"
#include "platform/common/ScreenshotRenderer.h"
#include "platform/headless/NativeWebViewEmulation.h"
#include "platform/headless/TestServices.h"
#include "platform/headless/WebViewFake.h"

namespace headless {

namespace {

WebViewFake* mapView() {
    if (auto* v = WebViewFake::attached()) return v;
    // In bitmap mode the page is off the stage but still loaded and talking.
    const auto& views = WebViewFake::live();
    // Searched from the back of the list, passing over views that are disposed but still listed.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (!(*it)->disposed()) return *it;
    return nullptr;
}

}  // namespace

ScriptDeviceHeadless::ScriptDeviceHeadless(TestServices& services,
                                           common::HttpClientRecorder& recorder,
                                           common::HostedApp* app,
                                           common::ScreenshotRenderer* screenshots,
                                           long networkWaitMs)
    : services_(services),
      recorder_(recorder),
      app_(app),
      screenshots_(screenshots),
      networkWaitMs_(networkWaitMs) {
    // The emulation attaches as a context is created, so this device must exist before the app
    // makes its web view context; one made earlier would stay without handlers.
    if (app_ && !app_->webViewExtensionId().empty())
        native_ = std::make_unique<NativeWebViewEmulation>(
            services_.extensions(), app_->webViewExtensionId(), services_.clock());
    // Answers come in only while time passes; between waits a fast host
    // would otherwise show through a command that a slow one would not.
    recorder_.closeGate();
}

ScriptDeviceHeadless::~ScriptDeviceHeadless() = default;

namespace {

// The native view is placed in points; the phones it runs on have two
// pixels a point.
constexpr double NATIVE_PIXELS_PER_POINT = 2;

// A viewport of 320 by 480 points covers 640 by 960 stage pixels; the origin is scaled as well.
rt::Rect inPixels(const rt::Rect& points) {
    return {points.x * NATIVE_PIXELS_PER_POINT, points.y * NATIVE_PIXELS_PER_POINT,
            points.width * NATIVE_PIXELS_PER_POINT, points.height * NATIVE_PIXELS_PER_POINT};
}

}  // namespace

rt::Stage& ScriptDeviceHeadless::stage() {
    return services_.stage();
}

rt::Clock& ScriptDeviceHeadless::clock() {
    return services_.clock();
}

void ScriptDeviceHeadless::settle() {
    services_.clock().runPosted();
}

// Returns when no request younger than the bound is pending and no worker is busy. Requests are
// bounded by their own age, workers by one deadline for this whole call, so neither a dead host
// nor a stuck worker can hold the loop for ever. With a wait of 0 or less, posted tasks run once
// and nothing is waited for.
void ScriptDeviceHeadless::settleNetwork() {
    auto& clock = services_.clock();
    auto bound = std::chrono::milliseconds(networkWaitMs_);
    const auto workerDeadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Run on each round, because an answer or a finished worker may have posted tasks, and
        // those may send new requests that must be waited for too.
        clock.runPosted();
        const bool worker =
            app_ && app_->busyInBackground() && std::chrono::steady_clock::now() < workerDeadline;
        if (networkWaitMs_ <= 0 || (recorder_.pendingYoungerThan(bound) == 0 && !worker)) return;
        // Sleeps in real time just when there is nothing to run; the virtual clock stands still
        // meanwhile.
        if (!clock.hasPosted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ScriptDeviceHeadless::passTime(double ms) {
    auto& clock = services_.clock();
    const double target = clock.now() + ms;
    recorder_.openGate();
    // Done before the first step too, so answers to earlier commands land at the current time,
    // even when ms is 0.
    settleNetwork();
    while (clock.now() < target) {
        // Steps to the next whole frame, or to the target if that is nearer: from 2.4 frames to 3.
        // The small addend makes a time a rounding error below frame 3 count as frame 3, so the
        // next step goes to 4 and not over a sliver of time.
        double next = std::min(target, (std::floor(clock.now() / rt::Clock::FRAME_MS + 1e-9) + 1) *
                                           rt::Clock::FRAME_MS);
        // If rounding still gives a time that is not later than now, a full frame is added, or the
        // loop would not end.
        if (next <= clock.now()) next = std::min(target, clock.now() + rt::Clock::FRAME_MS);
        clock.advanceTo(next);
        settleNetwork();
    }
    recorder_.closeGate();
}

std::vector<rt::Rect> ScriptDeviceHeadless::areasAboveStage() {
    // A web view attached to the stage lies above everything it draws.
    if (native_ && native_->live())
        return native_->shown() ? std::vector<rt::Rect>{inPixels(native_->viewPort())}
                                : std::vector<rt::Rect>{};
    // A view attached to another stage does not cover this one.
    if (auto* view = WebViewFake::attached(); view && view->stage() == &services_.stage())
        return {view->viewPort()};
    return {};
}

common::ScriptDevice::PageReply ScriptDeviceHeadless::pageNavigate(const std::string& url) {
    // An address the app intercepts is still a command that worked: the first value stays true and
    // the second says the view did not move.
    if (native_ && native_->live()) return {true, native_->pageSets(url), {}};
    WebViewFake* view = mapView();
    if (!view) return {false, false, "no web view"};
    bool moved = view->navigate(url);
    // A navigation nobody stopped loads its page, and the view says so; the
    // legacy map events are read from the location at that moment.
    if (moved) view->complete();
    return {true, moved, {}};
}

std::vector<std::string> ScriptDeviceHeadless::takeStatements() {
    // Statements of the fake views come first, then those of the native one; the order between the
    // two groups is not kept.
    auto out = services_.webViews().takeStatements();
    if (native_)
        for (auto& s : native_->takeStatements()) out.push_back(std::move(s));
    return out;
}

bool ScriptDeviceHeadless::nativeReport(const std::string& code, const std::string& level,
                                        std::string& error) {
    // Fails when the app names no extension, and also when its context is not yet made or is
    // already disposed.
    if (!native_ || !native_->report(code, level)) {
        error = "no native web view";
        return false;
    }
    return true;
}

bool ScriptDeviceHeadless::writeScreenshot(const std::string& file, std::string& error) {
    if (!screenshots_) {
        error = "screenshots are not available in this build";
        return false;
    }
    std::vector<common::ScreenOverlay> overlays;
    // A live native view that is hidden gives no overlay at all; the fake view is not used in its
    // place.
    if (native_ && native_->live()) {
        if (native_->shown())
            overlays.push_back({inPixels(native_->viewPort()), native_->pictureArgb, "mappa"});
    } else if (auto* view = WebViewFake::attached()) {
        rt::Rect port = view->viewPort();
        if (!port.isEmpty()) overlays.push_back({port, view->pictureArgb, "mappa"});
    }
    return screenshots_->writePng(services_.stage(), overlays, file, error);
}

common::ScriptedPositionSource* ScriptDeviceHeadless::positionSource() {
    return &services_.geolocation();
}

std::vector<std::pair<std::string, std::string>> ScriptDeviceHeadless::takeNotifications() {
    return services_.notifications().take();
}

common::UrlOpenerRecorder* ScriptDeviceHeadless::openedRecord() {
    return &services_.urls();
}

}  // namespace headless
