#pragma once
// What a front end needs of the application it runs: start it on a stage,
// point it at a service host, and tell its state. The real one wraps the
// document class; runner tests use a small stand-in.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace rt {
class Stage;
}

namespace common {

class HostedApp {
  public:
    virtual ~HostedApp() = default;
    // Before start(): the service root given on the command line.
    virtual void setHostRoot(const std::string& url) = 0;
    // Before start(): one of the app's settings (--set NAME=VALUE). False,
    // with a reason, for a name the app does not know or a value it cannot
    // take.
    virtual bool setSetting(const std::string& name, const std::string& value, std::string& error) {
        error = "this app takes no setting " + name + " (" + value + ")";
        return false;
    }
    // Creates the application and adds it to the stage.
    virtual void start(rt::Stage& stage) = 0;
    virtual nlohmann::json describeState() const = 0;
    // Base of the map page's event addresses.
    virtual std::string hostUrl() const = 0;
    // True while work of the app's own worker threads (the database's bulk
    // load) is under way and its answer not yet posted; the runner waits for
    // it as it waits for the network, so runs stay deterministic.
    virtual bool busyInBackground() const { return false; }
    // The identifier the app asks for when it wants the native iOS web view
    // extension; empty when it never does.
    virtual std::string webViewExtensionId() const { return {}; }
    // The id under which the app asks for the Android device information.
    virtual std::string deviceInfoExtensionId() const { return {}; }
};

struct RunnerOptions;

// Before start: the host and the settings the options name. False, with the
// app's reason, when it refuses a setting.
bool applyStartOptions(const RunnerOptions& options, HostedApp& app, std::string& error);

// The file of the preference store in the storage folder.
inline constexpr const char* PREFS_FILE = "local_prefs.json";

// The document class Tormello.
std::unique_ptr<HostedApp> makeTormelloApp();

}  // namespace common
