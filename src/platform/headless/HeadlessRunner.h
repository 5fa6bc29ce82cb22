#pragma once
// The headless front end: the app on the virtual clock, driven by a script
// of one command a line, answering one JSON object a line.
//
//   tormello --headless [--host URL] [--storage DIR] [--device TEXT]
//            [--arch ARCH] [--screen WxH] [--dpi N] [--now ISO-DATETIME]
//            [--script FILE|-] [--assets DIR]
//
// Without --storage the run starts on a fresh, temporary storage folder (a
// first start) that is removed at the end. --now is local time; without it
// the clock starts at the real time. --device "iPhone OS ..." or
// "Android ..." presents a phone (ARM) unless --arch says otherwise.
//
// Commands:
//   wait MS             advance the clock by MS in frame steps
//   tap PATH            tap the centre of the object at PATH
//   tap "TEXT"          tap the topmost tappable text containing TEXT
//   type PATH TEXT      focus the field and type TEXT over its text
//   page EVENT [DATA]   the map page sets its location to hostUrl+EVENT+DATA
//   texts               the texts a person sees (not hidden, clipped, off the
//                       screen or under something opaque), top to bottom,
//                       then left to right
//   tree [PATH]         the display tree (names, frames, texts, stage bounds)
//   statements          JavaScript sent to web views since the last call
//   requests            HTTP requests since the last call
//   state               the app's state fields
//   screenshot FILE     a PNG of the screen
//   activate            the app comes back to the foreground
//   deactivate          the app goes to the background
// Empty lines and lines starting with "#" are skipped.
//
// PATH is child names joined by "/", from the stage. The app's root is the
// stage's child named "root" (the runner names an unnamed root "tormello");
// a path may leave that first step out: "popupContainer/..." is enough.
//
// Network costs no virtual time: while requests are out, the runner waits in
// real time for their answers before each frame step (at most
// networkWaitMs for any one request), so runs are repeatable.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/headless/HeadlessApp.h"
#include "platform/headless/HttpClientRecorder.h"
#include "platform/headless/ImageLoaderFake.h"
#include "platform/headless/ScreenshotRenderer.h"
#include "platform/headless/TestServices.h"
#include "runtime/services/DeviceInfo.h"

namespace rt {
class KeyValueStore;
class DisplayObject;
}  // namespace rt

namespace headless {

struct RunnerOptions {
    std::string host;        // empty: the app's own setting
    std::string storageDir;  // empty: a fresh temporary folder
    std::string appDir;      // empty: the packaged assets
    rt::DeviceFacts device;
    std::int64_t wallStartMs = 0;  // 0: the real time
    std::string script = "-";

    // Parses the command line (without the program name and --headless).
    // nullopt, with a reason, for an unknown option or a bad value.
    static std::optional<RunnerOptions> parse(const std::vector<std::string>& args,
                                              std::string& error);
};

// "2015-02-05T10:30" or "2015-02-05T10:30:00" in local time (TZ), or with a
// trailing "Z" in UTC; also "2015-02-05 10:30:00". nullopt when malformed.
std::optional<std::int64_t> parseIsoDateTime(const std::string& text);

// Device facts from the command line's description: "iPhone OS ..." and
// "Android ..." present a phone with an ARM processor unless arch says
// otherwise; anything else is a desktop ("x86").
rt::DeviceFacts deviceFacts(const std::string& os, const std::string& arch, int width, int height,
                            int dpi);

class HeadlessRunner {
  public:
    using HttpFactory = std::function<std::unique_ptr<rt::HttpClient>(rt::Clock&)>;

    struct Parts {
        std::unique_ptr<HeadlessApp> app;
        HttpFactory http;                           // null: no network at all
        ScreenshotRenderer* screenshots = nullptr;  // not owned
        ImageLoaderFake::Decoder decoder;           // pictures of the app directory
        long networkWaitMs = 10000;
    };

    HeadlessRunner(RunnerOptions options, Parts parts);
    ~HeadlessRunner();

    // Starts the app (once).
    void start();
    // One command line; null for a line that is skipped.
    nlohmann::json execute(const std::string& line);
    // Reads commands to the end of in, writing one reply a line to out.
    void run(std::istream& in, std::ostream& out);

    TestServices& services() { return *services_; }
    HttpClientRecorder& recorder() { return *recorder_; }

    // One line of JSON, invalid UTF-8 replaced rather than thrown on.
    static std::string dumpLine(const nlohmann::json& j);

  private:
    nlohmann::json dispatch(const std::string& line);
    nlohmann::json wait(const std::string& args);
    nlohmann::json tap(const std::string& args);
    nlohmann::json type(const std::string& args);
    nlohmann::json page(const std::string& args);
    nlohmann::json texts();
    nlohmann::json tree(const std::string& args);
    nlohmann::json statements();
    nlohmann::json requests();
    nlohmann::json screenshot(const std::string& args);

    void settleNetwork();
    std::shared_ptr<rt::DisplayObject> find(const std::string& path) const;
    nlohmann::json tapAt(const rt::DisplayObject& target);

    RunnerOptions options_;
    Parts parts_;
    std::unique_ptr<TestServices> services_;
    std::unique_ptr<rt::HttpClient> http_;
    std::unique_ptr<HttpClientRecorder> recorder_;
    std::unique_ptr<rt::KeyValueStore> prefs_;
    bool started_ = false;
};

// The whole headless program: options, script, replies. Returns the exit code.
int runHeadless(const std::vector<std::string>& args, HeadlessRunner::Parts parts);

}  // namespace headless
