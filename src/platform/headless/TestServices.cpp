#include "platform/headless/TestServices.h"

#include <cstdlib>
#include <filesystem>

namespace headless {

namespace fs = std::filesystem;

std::string TestServices::defaultAppDir() {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("TORMELLO_ASSETS"); env && *env) return env;
    return std::string(TORMELLO_SOURCE_DIR) + "/assets";
}

TestServices::TestServices(TestServicesOptions options)
    : clock_(options.wallStartMs ? options.wallStartMs : DEFAULT_WALL_START_MS),
      previous_(rt::Runtime::services()),
      device_(options.device) {
    std::string storage = options.storageDir;
    if (storage.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "tormello-test-XXXXXX").string();
        // mkdtemp writes the final name into the buffer. tempStorage_ is set just on success and
        // marks the folder for removal at the end; a folder named by the caller is left in place.
        if (::mkdtemp(tmpl.data())) tempStorage_ = storage = tmpl;
    } else {
        std::error_code ec;
        fs::create_directories(storage, ec);
    }
    files_ = std::make_unique<common::FilesDir>(
        options.appDir.empty() ? defaultAppDir() : options.appDir, storage);
    if (options.http) http_ = options.http;
    stage_ = std::make_shared<rt::Stage>(device_.screenResolutionX, device_.screenResolutionY);
    // Comes after files_ and stage_ are made, as install hands out their raw pointers, and before
    // frames start.
    install();
    if (options.startFrames) stage_->startFrames();
}

TestServices::~TestServices() {
    // The stage goes first, while the services its objects may call remain.
    stage_->removeChildren();
    stage_.reset();
    rt::Runtime::install(previous_);
    if (!tempStorage_.empty()) {
        std::error_code ec;
        fs::remove_all(tempStorage_, ec);
    }
}

void TestServices::setHttp(rt::HttpClient* http) {
    // The installed set holds its own pointer, so both it and http_ must change; null brings back
    // the failing client.
    http_ = http ? http : &failing_;
    rt::Runtime::services().http = http_;
}

void TestServices::setPrefs(rt::KeyValueStore* prefs) {
    prefsInUse_ = prefs ? prefs : &prefs_;
    rt::Runtime::services().prefs = prefsInUse_;
}

void TestServices::install() {
    rt::Services s;
    s.clock = &clock_;
    s.http = http_;
    s.files = files_.get();
    s.prefs = prefsInUse_;
    s.geolocation = &geolocation_;
    s.urls = &urls_;
    s.notifier = &notifications_;
    s.webViews = &webViews_;
    s.extensions = &extensions_;
    s.images = &images_;
    s.textMeasure = &textMeasure_;
    s.stage = stage_.get();
    s.device = device_;
    rt::Runtime::install(s);
}

}  // namespace headless
