#pragma once
// The script commands: one line in, one JSON object out. It drives the
// hosted app through a ScriptDevice, so the same script runs in the
// headless runner and in the window.
//
// Commands:
//   wait MS             let MS of the device's time pass
//   tap PATH            tap the centre of the object at PATH
//   tap "TEXT"          tap the topmost tappable text containing TEXT
//   tap X Y             tap the point (stage pixels), also over a web view
//   type PATH TEXT      focus the field and type TEXT over its text
//   page EVENT [DATA]   the map page sets its location to hostUrl+EVENT+DATA
//                       (an EVENT with a scheme, "https://..." or "as3:...",
//                       stands for itself)
//   native CODE [LEVEL] the native iOS web view sends a status report
//   texts               the texts a person sees (not hidden, clipped, off the
//                       screen or under something opaque), top to bottom,
//                       then left to right
//   tree [PATH]         the display tree (names, frames, texts, stage bounds)
//   statements          JavaScript sent to web views since the last call (as
//                       the page gets it: the native variant evaluates it
//                       without its leading "javascript: ")
//   requests            HTTP requests since the last call
//   state               the app's state fields
//   screenshot FILE     a PNG of the screen
//   activate            the app comes back to the foreground
//   deactivate          the app goes to the background
//   press PATH|"TEXT"   the pointer goes down on the object (as tap finds it)
//   move X Y            the pressed pointer moves to X Y (stage pixels)
//   release             the pressed pointer comes up where it is
//   key TEXT            keys typed into the focused field, one a letter;
//                       \b is a backspace, \n Enter, \t Tab, \\ a backslash
//   position LAT LNG [SPEED]
//                       the position source reports one update (SPEED in
//                       m/s, 0 by default); NaN is allowed for LAT or LNG
//   hold on|off         keep network answers back (also across wait) / let
//                       the kept ones in, in the order they came
//   opened              addresses handed to the desktop since the last call
//   prefs               the preference store as stored
//   resize WxH          the stage takes the size and says so (RESIZE)
// Empty lines and lines starting with "#" are skipped.
//
// PATH is child names joined by "/", from the stage. The app's root is the
// stage's child named "root" (an unnamed root is named "tormello"); a path
// may leave that first step out: "popupContainer/..." is enough.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace rt {
class DisplayObject;
}

namespace common {

class HostedApp;
class HttpClientRecorder;
class ScriptDevice;

class ScriptInterpreter {
  public:
    // app and recorder may be null (no app, no network record); none owned.
    ScriptInterpreter(ScriptDevice& device, HostedApp* app, HttpClientRecorder* recorder);

    // One command line; null for a line that is skipped.
    nlohmann::json execute(const std::string& line);

    // One line of JSON, invalid UTF-8 replaced rather than thrown on.
    static std::string dumpLine(const nlohmann::json& j);

  private:
    nlohmann::json dispatch(const std::string& line);
    nlohmann::json wait(const std::string& args);
    nlohmann::json tap(const std::string& args);
    nlohmann::json type(const std::string& args);
    nlohmann::json page(const std::string& args);
    nlohmann::json native(const std::string& args);
    nlohmann::json texts();
    nlohmann::json tree(const std::string& args);
    nlohmann::json statements();
    nlohmann::json requests();
    nlohmann::json screenshot(const std::string& args);

    nlohmann::json press(const std::string& args);
    nlohmann::json move(const std::string& args);
    nlohmann::json release();
    nlohmann::json key(const std::string& args);
    nlohmann::json position(const std::string& args);
    nlohmann::json hold(const std::string& args);
    nlohmann::json opened();
    nlohmann::json notifications();
    nlohmann::json prefs();
    nlohmann::json resize(const std::string& args);

    std::shared_ptr<rt::DisplayObject> find(const std::string& path) const;
    static std::optional<std::pair<double, double>> stagePoint(const std::string& args);
    // The object a tap or a press given PATH or "TEXT" goes to; null, with
    // the reply to give, when there is none.
    std::shared_ptr<rt::DisplayObject> pointerTarget(const std::string& args,
                                                     nlohmann::json& refusal);
    // Aims the pointer at the centre of target: the reply naming what takes
    // it there, or a refusal ("ok" false) when nothing does.
    nlohmann::json aim(const rt::DisplayObject& target, const char* gesture, double& x, double& y);

    ScriptDevice& device_;
    HostedApp* app_;
    HttpClientRecorder* recorder_;
    bool pressed_ = false;
    double pointerX_ = 0, pointerY_ = 0;
};

}  // namespace common
