#pragma once
// Everything the app needs from a device, for tests and the headless runner.
//
// The bundle owns a virtual clock, a stage and a test implementation of each
// service, and installs them into rt::Runtime for its lifetime (the previous
// services come back when it is destroyed). Time moves only through
// advance(). Files are real: the application directory is the packaged
// assets folder (or one the test names) and storage is a fresh temporary
// folder, removed at the end, unless a folder is given.
//
// HTTP comes from outside (a scripted client in tests, the real one in the
// runner); without one every request fails as with no network.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/common/FilesDir.h"
#include "platform/common/GeolocationFake.h"
#include "platform/common/UrlOpenerRecorder.h"
#include "platform/common/NotifierRecorder.h"
#include "platform/headless/ExtensionFake.h"
#include "platform/headless/HttpClientFailing.h"
#include "platform/headless/ImageLoaderFake.h"
#include "platform/headless/KeyValueStoreMemory.h"
#include "platform/headless/WebViewFake.h"
#include "runtime/display/Stage.h"
#include "runtime/services/DeviceInfo.h"
#include "runtime/services/Runtime.h"
#include "runtime/text/TextMeasureFixed.h"
#include "runtime/time/Clock.h"
#include "runtime/time/ClockVirtual.h"

namespace headless {

struct TestServicesOptions {
    std::string appDir;              // empty: the packaged assets of the source tree
    std::string storageDir;          // empty: a temporary folder owned by the bundle
    rt::HttpClient* http = nullptr;  // not owned; null: always an I/O error
    rt::DeviceFacts device;          // its screen size is the stage's size
    std::int64_t wallStartMs = 0;    // Unix ms at clock time 0; 0: 2026-01-15 08:00 UTC
    bool startFrames = true;         // ENTER_FRAME delivery on the clock
};

class TestServices {
  public:
    explicit TestServices(TestServicesOptions options = {});
    ~TestServices();
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    // Moves the virtual clock forward, firing timers and frames on the way.
    void advance(double ms) { clock_.advanceBy(ms); }
    // Runs posted work (completions) without moving the clock.
    void flush() { clock_.runPosted(); }

    rt::Clock& clock() { return clock_; }
    rt::Stage& stage() { return *stage_; }
    std::shared_ptr<rt::Stage> stagePtr() { return stage_; }
    common::FilesDir& files() { return *files_; }
    rt::TextMeasureFixed& textMeasure() { return textMeasure_; }
    ImageLoaderFake& images() { return images_; }
    KeyValueStoreMemory& prefs() { return prefs_; }
    common::UrlOpenerRecorder& urls() { return urls_; }
    common::NotifierRecorder& notifications() { return notifications_; }
    common::GeolocationFake& geolocation() { return geolocation_; }
    WebViewFakeFactory& webViews() { return webViews_; }
    ExtensionFactoryFake& extensions() { return extensions_; }
    rt::HttpClient& http() { return *http_; }
    rt::KeyValueStore& installedPrefs() { return *prefsInUse_; }
    rt::DeviceFacts& device() { return rt::Runtime::services().device; }

    // Swaps the HTTP client (not owned; null: back to the failing one).
    void setHttp(rt::HttpClient* http);
    // Swaps the preference store (not owned; null: back to the memory one).
    void setPrefs(rt::KeyValueStore* prefs);
    // Installs this bundle's services again (after a test replaced one).
    void install();

    static constexpr std::int64_t DEFAULT_WALL_START_MS = 1768464000000;  // 2026-01-15T08:00:00Z
    static std::string defaultAppDir();

  private:
    rt::Clock clock_;
    rt::Services previous_;
    rt::DeviceFacts device_;
    std::string tempStorage_;
    std::unique_ptr<common::FilesDir> files_;
    rt::TextMeasureFixed textMeasure_;
    ImageLoaderFake images_{clock_};
    KeyValueStoreMemory prefs_;
    common::UrlOpenerRecorder urls_;
    common::NotifierRecorder notifications_;
    common::GeolocationFake geolocation_{clock_};
    WebViewFakeFactory webViews_;
    ExtensionFactoryFake extensions_;
    HttpClientFailing failing_{clock_};
    rt::HttpClient* http_ = &failing_;
    rt::KeyValueStore* prefsInUse_ = &prefs_;
    std::shared_ptr<rt::Stage> stage_;
};

}  // namespace headless
