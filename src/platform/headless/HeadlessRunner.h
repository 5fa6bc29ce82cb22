#pragma once
// The headless front end: the app on the virtual clock, driven by a script
// of one command a line (see ScriptInterpreter), answering one JSON object
// a line.
//
//   tormello --headless [--host URL] [--storage DIR] [--device TEXT]
//            [--arch ARCH] [--screen WxH] [--dpi N] [--now ISO-DATETIME]
//            [--script FILE|-] [--assets DIR]
//
// Without --storage the run starts on a fresh, temporary storage folder (a
// first start) that is removed at the end.
//
// Network costs no virtual time: while requests are out, the runner waits in
// real time for their answers before each frame step (at most
// networkWaitMs for any one request), so runs are repeatable.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/common/HostedApp.h"
#include "platform/common/HttpClientRecorder.h"
#include "platform/common/RunnerOptions.h"
#include "platform/common/ScreenshotRenderer.h"
#include "platform/headless/ImageLoaderFake.h"
#include "platform/headless/TestServices.h"

namespace rt {
class KeyValueStore;
}

namespace common {
class ExtensionFactoryEmulated;
class ScriptInterpreter;
}  // namespace common

namespace headless {

class ScriptDeviceHeadless;

class HeadlessRunner {
  public:
    using HttpFactory = std::function<std::unique_ptr<rt::HttpClient>(rt::Clock&)>;

    struct Parts {
        std::unique_ptr<common::HostedApp> app;
        HttpFactory http;                                   // null: no network at all
        common::ScreenshotRenderer* screenshots = nullptr;  // not owned
        ImageLoaderFake::Decoder decoder;                   // pictures of the app directory
        long networkWaitMs = 10000;
    };

    HeadlessRunner(common::RunnerOptions options, Parts parts);
    ~HeadlessRunner();

    // Starts the app (once), with the settings the options name. False,
    // with a reason, when the app refuses one of them (it is not started).
    bool start(std::string* error = nullptr);
    // One command line; null for a line that is skipped.
    nlohmann::json execute(const std::string& line);
    // Reads commands to the end of in, writing one reply a line to out.
    void run(std::istream& in, std::ostream& out);

    TestServices& services() { return *services_; }
    common::HttpClientRecorder& recorder() { return *recorder_; }

    // One line of JSON, invalid UTF-8 replaced rather than thrown on.
    static std::string dumpLine(const nlohmann::json& j);

  private:
    common::RunnerOptions options_;
    Parts parts_;
    std::unique_ptr<TestServices> services_;
    std::unique_ptr<rt::HttpClient> http_;
    std::unique_ptr<common::HttpClientRecorder> recorder_;
    std::unique_ptr<rt::KeyValueStore> prefs_;
    std::unique_ptr<common::ExtensionFactoryEmulated> extensions_;
    std::unique_ptr<ScriptDeviceHeadless> device_;
    std::unique_ptr<common::ScriptInterpreter> interpreter_;
    bool started_ = false;
};

// The whole headless program: options, script, replies. Returns the exit code.
int runHeadless(const std::vector<std::string>& args, HeadlessRunner::Parts parts);

}  // namespace headless
