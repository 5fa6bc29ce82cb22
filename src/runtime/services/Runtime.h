#pragma once
// The services the runtime offers the application, set once by a front end
// (the Qt window, the headless runner or a test fixture) before the
// application starts. Accessors assert that the service was provided.
#include <cassert>

#include "runtime/services/DeviceInfo.h"

namespace rt {

class Clock;
class HttpClient;
class Files;
class KeyValueStore;
class Geolocation;
class UrlOpener;
class WebViewFactory;
class ExtensionFactory;
class ImageLoader;
class TextMeasure;
class Stage;
class Notifier;

struct Services {
    Clock* clock = nullptr;
    HttpClient* http = nullptr;
    Files* files = nullptr;
    KeyValueStore* prefs = nullptr;  // the "local_prefs" store
    Geolocation* geolocation = nullptr;
    UrlOpener* urls = nullptr;
    WebViewFactory* webViews = nullptr;
    ExtensionFactory* extensions = nullptr;
    ImageLoader* images = nullptr;
    TextMeasure* textMeasure = nullptr;
    Stage* stage = nullptr;
    Notifier* notifier = nullptr;  // optional: the desktop's notifications
    DeviceFacts device;
};

class Runtime {
public:
    // Copies the whole struct, so a second call replaces the pointers and the device facts
    // together. No lock guards the table.
    static void install(const Services& services) { services_ = services; }
    static Services& services() { return services_; }

    // With NDEBUG defined the asserts vanish; code that can do without a service tests its pointer
    // through services() first.
    static Clock& clock() { assert(services_.clock); return *services_.clock; }
    static HttpClient& http() { assert(services_.http); return *services_.http; }
    static Files& files() { assert(services_.files); return *services_.files; }
    static KeyValueStore& prefs() { assert(services_.prefs); return *services_.prefs; }
    static Geolocation& geolocation() { assert(services_.geolocation); return *services_.geolocation; }
    static UrlOpener& urls() { assert(services_.urls); return *services_.urls; }
    static WebViewFactory& webViews() { assert(services_.webViews); return *services_.webViews; }
    static ExtensionFactory& extensions() { assert(services_.extensions); return *services_.extensions; }
    static ImageLoader& images() { assert(services_.images); return *services_.images; }
    static TextMeasure& textMeasure() { assert(services_.textMeasure); return *services_.textMeasure; }
    static Stage& stage() { assert(services_.stage); return *services_.stage; }
    // Needs no assert: the facts are held by value and have defaults before install.
    static const DeviceFacts& device() { return services_.device; }

private:
    static inline Services services_{};
};

}  // namespace rt
